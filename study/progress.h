// The progress line of a study on a terminal's standard error: replicas
// done of all, the rate, the time left; at most ten updates a second, each
// written over the last ("\r", blanks over what is left of a longer line),
// and taken away again at the end so that the terminal's line is as it was;
// never wider than the terminal, so that it never wraps.
// Nothing at all when standard error is not a terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace study {

// "1234/100000 replicas  4321/s  0:22 left": what the line says after
// `done` of `total` replicas in `seconds`.
std::string ProgressText(std::uint64_t done, std::uint64_t total, double seconds);
// The same within a terminal of `columns` columns (0: not known), one column
// to spare, so that the line never wraps and is always written over: the
// time left goes first, then the rate, then the count's end.
std::string ProgressText(std::uint64_t done, std::uint64_t total, double seconds, int columns);

class Progress {
 public:
  Progress(std::uint64_t total, bool shown);
  // Shows the count when a tenth of a second has passed since the last.
  void Update(std::uint64_t done);
  // Blanks the line and puts the cursor back at its start.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::uint64_t total_;
  bool shown_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point last_{};
  std::size_t width_ = 0;  // of the line on the terminal now
};

}  // namespace study
