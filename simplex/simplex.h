// The downhill-simplex (Nelder–Mead) minimiser.
//
// SimplexMinimizer minimises a real function of up to 20 real parameters. A
// problem derives from it and supplies StartVector, Objective and Finish;
// building the simplex, the iteration, the stop test, counting evaluations
// and keeping the result belong to the minimiser. Formulas run in x87
// extended precision and are rounded to double where stored; arrays are
// indexed from 1; nothing is allocated. The method, what this variant does
// differently, and the two safeguards that end the runs the stop test never
// would, are described in README.md beside this header.
#pragma once

#include <cstdint>
#include <limits>

#include "runtime/shortstr.h"

namespace simplex {

inline constexpr int kMaxParams = 20;
inline constexpr int kMaxVertices = kMaxParams + 1;

// A fixed array of N items indexed 1..N.
template <typename T, int N>
struct OneBased {
  T Item[N]{};

  constexpr T& operator[](int i) { return Item[i - 1]; }
  constexpr const T& operator[](int i) const { return Item[i - 1]; }
};

// A point in parameter space, coordinates 1..20; only the first ParamCount
// of them are meaningful.
using ParamVector = OneBased<double, kMaxParams>;

// Coefficients of the simplex moves, held as singles.
inline constexpr float kReflectionCoefficient = 1.0f;
inline constexpr float kContractionCoefficient = 0.5f;
inline constexpr float kExpansionCoefficient = 2.0f;
// A shrunk vertex moves halfway to the best vertex.
inline constexpr float kShrinkDivisor = 2.0f;
// Start values of the searches for the worst and second-worst value, and
// for the best value.
inline constexpr double kSearchLowest = -1.0e20;
inline constexpr double kSearchHighest = 1.0e20;
// The run ends when Spread falls below this extended value (the nearest
// extended to 1e-10).
inline constexpr long double kStopThreshold = 1.0e-10L;
// The evaluation counter is 32-bit signed; no run counts beyond this.
inline constexpr std::int32_t kMaxEvaluations = std::numeric_limits<std::int32_t>::max();

// The most evaluations one iteration can cost: centroid, reflected point,
// contracted point and n + 1 vertices after a shrink.
constexpr int MostEvaluationsPerIteration(int param_count) { return param_count + 4; }

// What ended the last Iterate.
enum class RunEnd : std::uint8_t {
  kNotRun,          // no Iterate since construction
  kStopTest,        // Spread fell below kStopThreshold
  kRepeat,          // the simplex came back to a state it had held before
  kEvaluationCap,   // one more iteration could overflow EvalCount
  kBadParamCount,   // ParamCount outside 1..kMaxParams: nothing was evaluated
};

class SimplexMinimizer {
 public:
  // Binds the object to its type's operations; no field is meaningful until
  // Prepare, BuildSimplex and the problem's StartVector have run. Storage
  // starts zero-filled.
  SimplexMinimizer() = default;
  virtual ~SimplexMinimizer() = default;
  SimplexMinimizer(const SimplexMinimizer&) = default;
  SimplexMinimizer& operator=(const SimplexMinimizer&) = default;

  // The constructor of the object type: the binding is done by construction,
  // so Init does nothing more.
  void Init() {}

  // --- Virtual operations, in their fixed order ---

  // Prepare, then build the initial simplex (vertex k+1 is the start point
  // moved by Step along axis k) and set the three coefficients. Evaluates
  // nothing. With ParamCount outside 1..kMaxParams no vertex is built.
  virtual void BuildSimplex();
  // Problem: set ParamCount (1..kMaxParams), the start point in
  // TrialPoint[1..ParamCount] and InitialStep.
  virtual void StartVector() = 0;
  // Problem: called once after Iterate, while EvalCount still holds the
  // number of evaluations of the run.
  virtual void Finish() = 0;
  // Evaluate the simplex, iterate until the run ends, store BestPoint and
  // BestValue.
  virtual void Iterate();
  // Problem: the function to minimise, at its own copy of the point. Values
  // are expected strictly between -1e20 and 1e20.
  virtual double Objective(ParamVector point) = 0;
  // The whole minimisation: BuildSimplex, Iterate, Finish.
  virtual void Run();
  // "Нелдера-Мида" in code page 866.
  virtual rt::ShortStr MethodName() const;

  // --- Optional operations of a problem, for runs of up to four parameters ---

  // True when the objective reads and writes none of the minimiser's fields
  // and its value depends on the point alone. A run of up to four parameters
  // then keeps the simplex in local storage, stores the fields when the run
  // ends (before Finish), and evaluates through ObjectiveAt. False here.
  virtual bool ObjectiveIsPlain() const { return false; }
  // The objective at a point that it leaves as it is, without the copy that
  // Objective takes. Here: Objective at a copy.
  virtual double ObjectiveAt(const ParamVector& point) { return Objective(point); }
  // True when evaluating the objective at the point could not stop the
  // program and leaves nothing that the next evaluation does not overwrite.
  // In the loop for up to four parameters, the evaluation at the centroid,
  // whose value decides nothing, is then counted without being made. False
  // here.
  virtual bool EvaluationLeavesNoTrace(const ParamVector&) const { return false; }

  // --- Non-virtual operations ---

  // StartVector, then Step := InitialStep and EvalCount := 0.
  void Prepare();
  // Objective at a copy of the point; the value is kept in LastValue and the
  // evaluation counted in EvalCount.
  double Evaluate(ParamVector point);

  // The stop test: the extended threshold against the double Spread. A zero
  // or negative Spread ends the run; a NaN does not.
  static constexpr bool StopTestHolds(double spread) {
    return kStopThreshold > static_cast<long double>(spread);
  }

  // How the last Iterate ended, and how many iterations (passes of the
  // reflect/expand/contract/shrink body) it made.
  RunEnd EndedBy() const { return ended_by_; }
  std::int64_t Iterations() const { return iterations_; }

  // The shortcuts of runs of up to four parameters (the loop of their own,
  // the centroid's evaluation counted without being made, and those a
  // problem takes in its objective). They change no result: with Shortcuts
  // false every run takes the general loop and evaluates every point, and
  // ends with the same fields, bit for bit.
  bool Shortcuts = true;

  // --- Fields, read and written by problems ---

  std::int16_t ParamCount = 0;  // n, set by StartVector
  std::int32_t EvalCount = 0;   // objective evaluations since the last Prepare
  double Step = 0.0;            // edge length of the initial simplex
  double InitialStep = 0.0;     // step asked for by StartVector
  double LastValue = 0.0;       // value of the most recent evaluation
  double BestValue = 0.0;       // result value
  OneBased<double, kMaxVertices> VertexValues;  // value of vertex i, 1..n+1
  ParamVector TrialPoint;       // the point handed to the objective
  ParamVector BestPoint;        // result point
  double Spread = 0.0;          // population variance of the vertex values
  double Expansion = 0.0;       // γ
  double Reflection = 0.0;      // α
  double Contraction = 0.0;     // β
  OneBased<ParamVector, kMaxVertices> Vertices;  // row i is vertex i

 private:
  // Objective at point[1..n], loaded into TrialPoint, counted like any other.
  double EvaluateAt(const ParamVector& point, int n);
  // The worst vertex becomes the point, with its value.
  void Accept(int worst, const ParamVector& point, double value);
  // Every vertex moves halfway to the best one and is evaluated again, in
  // vertex order, the best one included.
  void Shrink(const ParamVector& best, int n);
  // Spread of the values of vertices 1..n+1.
  void ComputeSpread(int n);
  // Spread, then the stop test and the two safeguards; true when the run
  // ends, with ended_by_ saying why. Saves the state for the repeat check.
  bool RunEnds(int n);
  // The loop for N = 1..4 parameters.
  template <int N>
  void IterateSmall();
  void SaveState(int n);
  bool StateIsSaved(int n) const;

  RunEnd ended_by_ = RunEnd::kNotRun;
  std::int64_t iterations_ = 0;
  // The simplex state saved for the repeat check, and the iteration after
  // which it is saved next.
  OneBased<double, kMaxVertices> saved_values_;
  OneBased<ParamVector, kMaxVertices> saved_vertices_;
  std::int64_t next_save_ = 1;
};

}  // namespace simplex
