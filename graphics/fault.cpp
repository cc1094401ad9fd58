#include "graphics/fault.h"

#include "runtime/console.h"

namespace graph {

void ReportFileFault(std::string_view what, std::string_view path, std::string_view why) {
  constexpr std::size_t kLongestShown = 400;  // a longer path is shown cut
  Message text("cannot write ");
  text.Append(what).Append(" ");
  AppendShown(text, path.substr(0, kLongestShown));
  if (path.size() > kLongestShown) text.Append("...");
  text.Append(": ").Append(why);
  ReportNotice(text.View());
}

void ReportNotice(std::string_view message) {
  // A longer note is cut, well within a Message and a line on standard error.
  constexpr std::size_t kLongestNote = Message::kCapacity - 16;
  Message text("graph: ");
  text.Append(message.substr(0, kLongestNote));
  rt::console::WriteErrorLine(text.View());
}

}  // namespace graph
