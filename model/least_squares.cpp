#include "model/least_squares.h"

#include <cmath>

namespace lamspec {

namespace {
// A unit-norm column keeps less than this of its diagonal element, times
// √n: its direction is, at the rows, one of the columns before it to within
// rounding.
constexpr long double kDependence = 0x1p-40L;
}  // namespace

QrLeastSquares::QrLeastSquares(int columns) : m_(columns < 0 ? 0 : columns > kMaxColumns ? kMaxColumns : columns) {
  // The m × m corner, not the whole room for kMaxColumns: a factor is made
  // for every fit, several times over.
  for (int i = 0; i < m_; ++i) {
    qty_[i] = 0.0L;
    for (int j = 0; j < m_; ++j) R(i, j) = 0.0L;
  }
}

QrLeastSquares::QrLeastSquares(const QrReflections& kept, const long double* y) : QrLeastSquares(kept.Columns) {
  rows_ = kept.Rows;
  for (int i = 0; i < m_; ++i)
    for (int j = 0; j < m_; ++j) R(i, j) = kept.R[static_cast<std::size_t>(i * m_ + j)];
  std::size_t applied = 0;
  std::size_t reflection = 0;
  std::size_t v = 0;
  for (const int b : kept.BlockRows) {
    for (int k = 0; k < b; ++k) block_y_[k] = *y++;
    // FactorBlock's steps on (qty, y), with its reflections.
    for (int j = 0; j < m_; ++j) {
      if (kept.Applied[applied++] == 0) continue;
      const long double tau = kept.Tau[reflection++];
      const long double* column = kept.V.data() + v;
      v += static_cast<std::size_t>(b);
      long double s = qty_[j];
      for (int k = 0; k < b; ++k) s += column[k] * block_y_[k];
      s *= tau;
      qty_[j] -= s;
      for (int k = 0; k < b; ++k) block_y_[k] -= s * column[k];
    }
    for (int k = 0; k < b; ++k) residual_squares_ += block_y_[k] * block_y_[k];
  }
}

void QrLeastSquares::Keep() {
  Finish();
  if (recording_ == nullptr) return;
  recording_->Columns = m_;
  recording_->Rows = rows_;
  recording_->R.resize(static_cast<std::size_t>(m_ * m_));
  for (int i = 0; i < m_; ++i)
    for (int j = 0; j < m_; ++j) recording_->R[static_cast<std::size_t>(i * m_ + j)] = R(i, j);
}

void QrLeastSquares::AddRow(const long double* a, long double y) {
  for (int j = 0; j < m_; ++j) Block(block_rows_, j) = a[j];
  block_y_[block_rows_] = y;
  ++rows_;
  if (++block_rows_ == kBlockRows) FactorBlock();
}

void QrLeastSquares::Finish() {
  if (block_rows_ > 0) FactorBlock();
}

// The stack of R (m rows, upper triangular) on the block (b rows),
// factorised column by column: for column j the reflection H = I − τ·v·vᵀ
// maps (R[j][j], block[0..b-1][j]) onto (β, 0, …, 0); R's rows other than j
// hold zeros in column j and below the diagonal, so the reflection leaves
// them alone.
void QrLeastSquares::FactorBlock() {
  const int b = block_rows_;
  if (recording_ != nullptr) recording_->BlockRows.push_back(b);
  for (int j = 0; j < m_; ++j) {
    long double below = 0.0L;  // Σ block[k][j]², the part the reflection folds into the diagonal
    for (int k = 0; k < b; ++k) below += Block(k, j) * Block(k, j);
    if (recording_ != nullptr) recording_->Applied.push_back(below != 0.0L);
    if (below == 0.0L) continue;  // nothing to fold: H = I
    const long double alpha = R(j, j);
    const long double norm = std::sqrt(alpha * alpha + below);
    // β takes the sign opposite to α, so that v's first entry α − β never
    // cancels.
    const long double beta = alpha >= 0.0L ? -norm : norm;
    const long double v0 = alpha - beta;
    const long double tau = (beta - alpha) / beta;  // 2 / (vᵀv) with v = (1, block/v0)
    // v = (1, block[k][j] / v0); apply H to columns j+1..m-1 and to (qty, y).
    for (int k = 0; k < b; ++k) Block(k, j) /= v0;
    if (recording_ != nullptr) {
      recording_->Tau.push_back(tau);
      for (int k = 0; k < b; ++k) recording_->V.push_back(Block(k, j));
    }
    for (int c = j + 1; c < m_; ++c) {
      long double s = R(j, c);
      for (int k = 0; k < b; ++k) s += Block(k, j) * Block(k, c);
      s *= tau;
      R(j, c) -= s;
      for (int k = 0; k < b; ++k) Block(k, c) -= s * Block(k, j);
    }
    long double s = qty_[j];
    for (int k = 0; k < b; ++k) s += Block(k, j) * block_y_[k];
    s *= tau;
    qty_[j] -= s;
    for (int k = 0; k < b; ++k) block_y_[k] -= s * Block(k, j);
    R(j, j) = beta;
    for (int k = 0; k < b; ++k) Block(k, j) = 0.0L;
  }
  // What is left of y in the block lies outside the columns' span.
  for (int k = 0; k < b; ++k) residual_squares_ += block_y_[k] * block_y_[k];
  block_rows_ = 0;
}

int QrLeastSquares::DependentColumn(int from) {
  Finish();
  const long double limit = kDependence * std::sqrt(static_cast<long double>(rows_));
  for (int j = from < 0 ? 0 : from; j < m_; ++j) {
    long double norm = 0.0L;
    for (int i = 0; i <= j; ++i) norm += R(i, j) * R(i, j);
    norm = std::sqrt(norm);
    if (!(norm > 0.0L) || !(std::fabs(R(j, j)) >= limit * norm)) return j;
  }
  return -1;
}

bool QrLeastSquares::Solve(long double* x) {
  if (DependentColumn() >= 0) return false;
  for (int i = m_ - 1; i >= 0; --i) {
    long double s = qty_[i];
    for (int c = i + 1; c < m_; ++c) s -= R(i, c) * x[c];
    x[i] = s / R(i, i);
  }
  return true;
}

long double QrLeastSquares::ResidualSquares() {
  Finish();
  return residual_squares_;
}

bool QrLeastSquares::InverseNormal(long double (&inverse)[kMaxColumns][kMaxColumns]) {
  if (DependentColumn() >= 0) return false;
  // R⁻¹, upper triangular, column by column; only its upper triangle is
  // written and read.
  long double inv_r_room[kMaxColumns * kMaxColumns];
  const auto inv_r = [&](int i, int j) -> long double& { return inv_r_room[i * m_ + j]; };
  for (int j = 0; j < m_; ++j) {
    inv_r(j, j) = 1.0L / R(j, j);
    for (int i = j - 1; i >= 0; --i) {
      long double s = 0.0L;
      for (int p = i + 1; p <= j; ++p) s += R(i, p) * inv_r(p, j);
      inv_r(i, j) = -s / R(i, i);
    }
  }
  for (int i = 0; i < m_; ++i) {
    for (int j = 0; j <= i; ++j) {
      long double s = 0.0L;
      for (int p = i; p < m_; ++p) s += inv_r(i, p) * inv_r(j, p);
      inverse[i][j] = inverse[j][i] = s;
    }
  }
  return true;
}

void SandwichCovariance(int m, const long double (&inverse)[kMaxColumns][kMaxColumns],
                        const long double (&meat)[kMaxColumns][kMaxColumns],
                        long double (&covariance)[kMaxColumns][kMaxColumns]) {
  long double left[kMaxColumns][kMaxColumns];
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j < m; ++j) {
      long double s = 0.0L;
      for (int p = 0; p < m; ++p) s += inverse[i][p] * meat[p][j];
      left[i][j] = s;
    }
  }
  for (int i = 0; i < m; ++i) {
    for (int j = 0; j <= i; ++j) {
      long double s = 0.0L;
      for (int p = 0; p < m; ++p) s += left[i][p] * inverse[p][j];
      covariance[i][j] = covariance[j][i] = s;
    }
  }
}

}  // namespace lamspec
