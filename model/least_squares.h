// Linear least squares by a Householder QR factorisation, in extended
// precision: the exact minimum of Σ (y − a·x)² over the coefficients x (the
// line amplitudes, later a background's), without forming the normal
// equations, whose condition is the square of the problem's.
//
// The rows come one block at a time: the triangle R of the rows so far is
// stacked on the next block and the stack factorised again, column by
// column, each reflection touching R's diagonal row and the block only. That
// is the Householder factorisation of all the rows at once, with memory for
// one block, so a spectrum of a million points needs no matrix of a million
// rows. The part of Qᵀy beyond R is the residual, whose squares are summed
// as the blocks pass.
//
// The reflections do not depend on the columns' scales, so the factor of the
// columns scaled to unit norm is R·D⁻¹, D the columns' norms, which are the
// norms of R's columns. A column whose diagonal element of that factor falls
// below 2⁻⁴⁰·√n (n rows) is, at these rows, a combination of the columns
// before it: the coefficients cannot be told apart.
#pragma once

#include <cstdint>
#include <vector>

#include "model/lines.h"

namespace lamspec {

// The lines, up to four background coefficients and four free
// non-linear parameters (in a covariance).
inline constexpr int kMaxColumns = kMaxLines + 4 + 4;

// The reflections of a factorisation of fixed rows, kept for other values
// at the same rows: R, and each block's reflections in order.
struct QrReflections {
  int Columns = 0;
  std::int64_t Rows = 0;
  std::vector<int> BlockRows;          // the rows of each block
  std::vector<unsigned char> Applied;  // per block and column: whether a reflection was applied
  std::vector<long double> Tau;        // per reflection applied
  std::vector<long double> V;          // per reflection applied, its block's rows of v below its 1
  std::vector<long double> R;          // R's m × m corner, row by row
};

class QrLeastSquares {
 public:
  // Rows gathered before each factorisation step.
  static constexpr int kBlockRows = 32;

  explicit QrLeastSquares(int columns);
  // The factor of the kept rows with the values y[0..Rows-1]: R as kept,
  // Qᵀy and the residual from the kept reflections applied to y in the
  // order the factorisation applies them, so the same bits as adding the
  // rows with these values.
  QrLeastSquares(const QrReflections& kept, const long double* y);

  // From now on each factorisation step is kept in `out` (which Keep
  // finishes with R).
  void RecordInto(QrReflections* out) { recording_ = out; }
  // Factorises what is left and completes the record with R.
  void Keep();

  int Columns() const { return m_; }
  std::int64_t Rows() const { return rows_; }

  // Adds the row a[0..m-1] with the value y. Rows are taken in blocks.
  void AddRow(const long double* a, long double y);
  // Factorises what is left of the last block; called by the queries below.
  void Finish();

  // The first column (counted from 0) that is a combination of those before
  // it at these rows, or -1 when there is none; `from` starts the search.
  int DependentColumn(int from = 0);
  // The exact minimum, when no column is dependent; false otherwise.
  [[nodiscard]] bool Solve(long double* x);
  // Σ r² at the minimum.
  long double ResidualSquares();

  // The inverse of AᵀA = RᵀR, (RᵀR)⁻¹ = R⁻¹R⁻ᵀ, into inverse[i][j] for
  // i, j < m; false when a column is dependent.
  [[nodiscard]] bool InverseNormal(long double (&inverse)[kMaxColumns][kMaxColumns]);

 private:
  void FactorBlock();
  // R and the block, rows m long one after another in one room, R first:
  // a factor of few columns touches only the start of it (the pages of a
  // stack).
  long double& R(int i, int j) { return room_[i * m_ + j]; }
  long double R(int i, int j) const { return room_[i * m_ + j]; }
  long double& Block(int k, int j) { return room_[(m_ + k) * m_ + j]; }

  int m_;
  std::int64_t rows_ = 0;
  // The first m entries of Qᵀy, and R (upper triangle) in the room; only
  // their first m rows and columns are ever read, and only those are
  // cleared at first.
  long double qty_[kMaxColumns];
  long double residual_squares_ = 0.0L;
  // The block not yet factorised, its rows in the room after R: each of
  // its rows is written before it is read.
  long double block_y_[kBlockRows];
  int block_rows_ = 0;
  QrReflections* recording_ = nullptr;
  long double room_[(kMaxColumns + kBlockRows) * kMaxColumns];
};

// The covariance of coefficients x̂ = (AᵀA)⁻¹Aᵀy when the values y have the
// variances v: (AᵀA)⁻¹ (Σ v_k a_k a_kᵀ) (AᵀA)⁻¹, from the inverse of AᵀA and
// the middle sum ("meat"), both m × m.
void SandwichCovariance(int m, const long double (&inverse)[kMaxColumns][kMaxColumns],
                        const long double (&meat)[kMaxColumns][kMaxColumns],
                        long double (&covariance)[kMaxColumns][kMaxColumns]);

}  // namespace lamspec
