/*
 * Formats a study's progress and keeps it on one terminal line. Update drops calls that come too
 * soon, has the text cut to the current width and writes it over the previous line. The width it
 * remembers tells the next Update, and Clear, how much to blank.
 */
#include "study/progress.h"

#include <unistd.h>

#include <cstdio>

#include "runtime/writeall.h"
#include "study/platform.h"

namespace study {
namespace {
constexpr auto kInterval = std::chrono::milliseconds(100);
constexpr unsigned long long kMinute = 60;
constexpr unsigned long long kHour = 60 * kMinute;
}  // namespace

// For example, 1000 of 4000 after 2 seconds is 500/s, and the 3000 left take 6 seconds: "1000/4000
// replicas  500/s  0:06 left". From an hour on the hours are added: 3725 seconds show as 1:02:05.
std::string ProgressText(std::uint64_t done, std::uint64_t total, double seconds) {
  char text[128];
  const double rate = seconds > 0.0 ? static_cast<double>(done) / seconds : 0.0;
  int n = std::snprintf(text, sizeof text, "%llu/%llu replicas  %.0f/s", static_cast<unsigned long long>(done),
                        static_cast<unsigned long long>(total), rate);
  // Without a rate the division has no answer, and with `done` above `total` the unsigned
  // difference would wrap.
  if (rate > 0.0 && done < total) {
    const auto left = static_cast<unsigned long long>(static_cast<double>(total - done) / rate + 0.5);
    const std::size_t room = sizeof text - static_cast<std::size_t>(n);
    n += left >= kHour ? std::snprintf(text + n, room, "  %llu:%02llu:%02llu left", left / kHour,
                                       left % kHour / kMinute, left % kMinute)
                       : std::snprintf(text + n, room, "  %llu:%02llu left", left / kMinute, left % kMinute);
  }
  return {text, static_cast<std::size_t>(n)};
}

std::string ProgressText(std::uint64_t done, std::uint64_t total, double seconds, int columns) {
  std::string text = ProgressText(done, total, seconds);
  if (columns <= 0) return text;
  const auto room = static_cast<std::size_t>(columns - 1);
  // Whole parts go first, each after two blanks; what still does not fit
  // is cut.
  while (text.size() > room) {
    // With 30 columns there is room for 29: the 36 characters of "1000/4000 replicas  500/s  0:06
    // left" lose the time and 25 remain.
    const std::size_t part = text.rfind("  ");
    if (part == std::string::npos) break;
    text.resize(part);
  }
  if (text.size() > room) text.resize(room);
  return text;
}

Progress::Progress(std::uint64_t total, bool shown) : total_(total), shown_(shown) {}

void Progress::Update(std::uint64_t done) {
  if (!shown_) return;
  const Clock::time_point now = Clock::now();
  // A dropped update is not made up for later, so the final count may never appear.
  if (now - last_ < kInterval) return;
  last_ = now;
  // The width asked each time: the terminal may have been resized.
  std::string line =
      "\r" + ProgressText(done, total_, std::chrono::duration<double>(now - start_).count(), TerminalColumns());
  // The "\r" takes no column. A line of 25 after one of 36 gets 11 blanks, and 25 is remembered,
  // as the rest is already blank.
  const std::size_t width = line.size() - 1;
  if (width < width_) line.append(width_ - width, ' ');
  width_ = width;
  // The terminal's own failure changes nothing for the study.
  static_cast<void>(rt::WriteAll(STDERR_FILENO, line));
}

void Progress::Clear() {
  if (!shown_ || width_ == 0) return;
  static_cast<void>(rt::WriteAll(STDERR_FILENO, "\r" + std::string(width_, ' ') + "\r"));
  width_ = 0;
}

}  // namespace study
