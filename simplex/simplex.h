// The downhill-simplex (Nelder–Mead) minimiser.
//
// SimplexMinimizer minimises a real function of up to 20 real parameters.
// The caller describes the function as a Problem (its dimension, start
// point, initial step, the objective as a function with a context pointer,
// and what the objective promises), starts the minimiser on it and drives
// it: one iteration at a time, or to the end of the run. Building the
// simplex, the iteration, the stop test, counting evaluations and keeping
// the result belong to the minimiser; its state is its own and is read
// through its accessors. Formulas run in x87 extended precision and are
// rounded to double where stored; points and vertices are indexed from 1;
// nothing is allocated. The method, what this variant does differently,
// the two safeguards that end the runs the stop test never would, and how a
// caller drives a run are described in README.md beside this header.
#pragma once

#include <cstdint>
#include <limits>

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

// A point in parameter space, coordinates 1..20; only the first n of them
// are meaningful.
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
// The run ends when the spread falls below this extended value (the nearest
// extended to 1e-10).
inline constexpr long double kStopThreshold = 1.0e-10L;
// The evaluation counter is 32-bit signed; no run counts beyond this.
inline constexpr std::int32_t kMaxEvaluations = std::numeric_limits<std::int32_t>::max();

// The most evaluations one iteration can cost: centroid, reflected point,
// contracted point and n + 1 vertices after a shrink.
constexpr int MostEvaluationsPerIteration(int param_count) { return param_count + 4; }

// What ended a run.
enum class RunEnd : std::uint8_t {
  kNotRun,         // not ended: not started, or iterating
  kStopTest,       // the spread fell below kStopThreshold
  kRepeat,         // the simplex came back to a state it had held before
  kEvaluationCap,  // one more iteration could take the count above the cap
  kBadParamCount,  // a parameter count outside 1..kMaxParams: nothing was evaluated
};

// The function to minimise at a point (coordinates 1..n), with the
// problem's context. Its values are expected strictly between -1e20 and
// 1e20.
using ObjectiveFunction = double (*)(const ParamVector& point, void* context);
// What a problem says of one evaluation at a point, with its context.
using EvaluationPredicate = bool (*)(const ParamVector& point, void* context);

// A minimisation as the caller describes it. The minimiser keeps its own
// copy from Start on: changing the value afterwards changes nothing.
struct Problem {
  int ParamCount = 0;        // n, 1..kMaxParams
  ParamVector Start;         // the start point, coordinates 1..n
  double InitialStep = 0.0;  // the edge of the initial simplex along each axis
  ObjectiveFunction Objective = nullptr;
  void* Context = nullptr;  // handed to Objective and EvaluationLeavesNoTrace

  // --- What the objective promises, for shortcuts in runs of up to four
  // parameters. They change no result: a problem that promises nothing
  // takes the general loop, evaluates every point and ends with the same
  // state, bit for bit. ---

  // The objective reads nothing of the minimiser while it runs but the
  // point it is handed: a run of up to four parameters then keeps the
  // simplex in a loop of its own and stores the state when Iterate or Run
  // returns.
  bool ObjectiveIsPlain = false;
  // True when evaluating the objective at the point could not stop the
  // program and leaves nothing that the next evaluation does not overwrite.
  // In the loop for up to four parameters, the evaluation at the centroid,
  // whose value decides nothing, is then counted without being made. None:
  // every evaluation is made.
  EvaluationPredicate EvaluationLeavesNoTrace = nullptr;

  // The run ends after an iteration that leaves fewer than
  // MostEvaluationsPerIteration(n) evaluations below this cap, so that the
  // count never passes it (when it leaves room for the initial simplex and
  // one iteration, 2n + 5 evaluations).
  std::int32_t MaxEvaluations = kMaxEvaluations;
};

class SimplexMinimizer {
 public:
  // Not started: Iterate and Run do nothing until Start.
  SimplexMinimizer() = default;

  // Takes the problem and builds the initial simplex: vertex 1 is the start
  // point, vertex k+1 the start point moved by InitialStep along axis k.
  // Evaluates nothing: the first iteration evaluates the simplex first.
  // Starts over whatever ran before. With ParamCount outside 1..kMaxParams
  // nothing is built and the run has ended (kBadParamCount), the start
  // point as its best point.
  void Start(const Problem& problem);

  // One iteration (the first evaluates the initial simplex before it), then
  // the stop test and the safeguards. True while the run goes on; false
  // once it has ended (or was never started), when it does nothing more.
  bool Iterate();
  // Iterates until the run ends; says why it ended. A run iterated by hand
  // before goes on from where it is, to the same end.
  RunEnd Run();

  // --- The state, read at any time between calls ---

  bool Ended() const { return ended_by_ != RunEnd::kNotRun; }
  RunEnd EndedBy() const { return ended_by_; }
  int ParamCount() const { return n_; }
  // The best vertex as the last iteration found it before its move, and
  // that vertex's value after the move; before the first iteration, the
  // start point and 0.
  const ParamVector& BestPoint() const { return best_point_; }
  double BestValue() const { return best_value_; }
  // The point of the most recent evaluation and its value (after Start,
  // the start point and 0). While the objective runs, LastPoint is the
  // point it is evaluating.
  const ParamVector& LastPoint() const { return trial_; }
  double LastValue() const { return last_value_; }
  // Objective evaluations since Start, every one counted (the centroid's
  // too, made or not).
  std::int32_t Evaluations() const { return evaluations_; }
  // Iterations (passes of the reflect/expand/contract/shrink body) since
  // Start.
  std::int64_t Iterations() const { return iterations_; }
  // The population variance of the vertex values after the last iteration.
  double Spread() const { return spread_; }
  // Vertex i (1..n+1) and its value; the values are valid from the first
  // iteration on. Coordinates beyond n are 0.
  const ParamVector& Vertex(int i) const { return vertices_[i]; }
  double VertexValue(int i) const { return values_[i]; }

  // The stop test: the extended threshold against the double spread. A zero
  // or negative spread ends the run; a NaN does not.
  static constexpr bool StopTestHolds(double spread) { return kStopThreshold > static_cast<long double>(spread); }

 private:
  using Values = OneBased<double, kMaxVertices>;
  using Simplex = OneBased<ParamVector, kMaxVertices>;

  // The objective at trial_, counted, its value kept in last_value_.
  double Evaluate();
  // The objective at point[1..n], loaded into trial_.
  double EvaluateAt(const ParamVector& point);
  // The worst vertex becomes the point, with its value.
  void Accept(int worst, const ParamVector& point, double value);
  // Every vertex moves halfway to the best one and is evaluated again, in
  // vertex order, the best one included.
  void Shrink(const ParamVector& best);
  // The spread of the values of vertices 1..n+1.
  void ComputeSpread();
  // The spread, then the stop test and the two safeguards; true when the
  // run ends, with ended_by_ saying why. Saves the state for the repeat
  // check.
  bool RunEnds();
  void SaveState();
  bool StateIsSaved() const;
  // Iterations of the general loop and of the loop for N = 1..4
  // parameters: one, or until the run ends.
  void IterateGeneral(bool to_the_end);
  template <int N>
  void IterateSmall(bool to_the_end);
  void Advance(bool to_the_end);

  // The problem, as Start took it.
  int n_ = 0;
  ObjectiveFunction objective_ = nullptr;
  void* context_ = nullptr;
  bool small_loop_ = false;
  EvaluationPredicate leaves_no_trace_ = nullptr;
  std::int32_t max_evaluations_ = kMaxEvaluations;

  RunEnd ended_by_ = RunEnd::kNotRun;
  std::int32_t evaluations_ = 0;
  std::int64_t iterations_ = 0;
  double last_value_ = 0.0;
  double best_value_ = 0.0;
  double spread_ = 0.0;
  ParamVector trial_;  // the point handed to the objective
  ParamVector best_point_;
  Values values_;     // the value of vertex i, 1..n+1
  Simplex vertices_;  // row i is vertex i
  // The simplex state saved for the repeat check, and the iteration after
  // which it is saved next.
  Values saved_values_;
  Simplex saved_vertices_;
  std::int64_t next_save_ = 1;
};

}  // namespace simplex
