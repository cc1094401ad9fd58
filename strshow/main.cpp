// strshow: runs the functions of TEK_STR over built-in data and writes each
// result to standard output behind a label naming the call, 22 lines in all.
//
// A failed write to standard output ends the run at once: one line naming
// the cause goes to standard error and the exit code is 101, the runtime's
// code for a failed write.
//
// The arguments are looked at first of all: --help and --version are
// answered, and anything else refused, before the runtime starts and meets
// the coprocessor check.
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cmdline/cmdline.h"
#include "runtime/console.h"
#include "runtime/numtext.h"
#include "runtime/reason.h"
#include "runtime/runerror.h"
#include "runtime/runtime.h"
#include "runtime/shortstr.h"
#include "tekstr/tekstr.h"

namespace {

using rt::ShortStr;

[[noreturn]] void StopOnFailedWrite(rt::SystemError cause) {
  ShortStr message = "strshow: cannot write the report to standard output: ";
  message.Append(rt::ReasonOf(cause.number));
  // Standard error is the last place to tell; its own failure changes nothing.
  rt::console::WriteErrorLine(message.View());
  std::exit(rt::kErrorDiskWrite.value);
}

// One line of the report; the parts are joined as they come.
class Line {
 public:
  Line& operator<<(std::string_view text) {
    text_.Append(text);
    return *this;
  }
  Line& operator<<(const char* text) { return *this << std::string_view(text); }
  Line& operator<<(const ShortStr& text) { return *this << text.View(); }
  Line& operator<<(bool value) { return *this << (value ? "TRUE" : "FALSE"); }
  Line& operator<<(std::int32_t value) {
    char digits[12];  // a sign and the ten digits of a 32-bit integer, with room to spare
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return *this << std::string_view(digits, static_cast<std::size_t>(result.ptr - digits));
  }
  Line& operator<<(rt::Real6 value) {
    char text[rt::kScientificWidth];
    rt::FormatScientific(value.Value(), text);
    return *this << std::string_view(text, rt::kScientificWidth);
  }

  // Writes the line with its CR LF.
  void End() {
    rt::SystemError cause;
    if (rt::console::WriteLine(text_.View(), cause)) StopOnFailedWrite(cause);
    text_ = {};
  }

 private:
  ShortStr text_;
};

void WriteLine(std::string_view text) { (Line() << text).End(); }

// What strshow(1) says, in short.
constexpr char kHelp[] = R"(Usage: strshow [--help | --version]

Runs the functions of the string library TEK_STR (trimming, padding, upper
case, character translation, cutting, splitting, number parsing) over
built-in data and writes a fixed report of 22 lines to standard output, each
result behind a label that names the call. The report is ASCII with CR LF
line ends. The program reads no input, no file and no setting of its own,
and writes no file.

Options:
  -h, --help     print this text and exit
  --version      print the name and version and exit
Both are answered before anything else happens; any other argument is
refused with exit status 64.

)"
#ifdef _WIN32
                         R"(Environment:
  87             anything but Y (set 87=N): no numeric coprocessor, exit
                 status 255
The console's code page changes nothing, since the report is ASCII.
)"
#else
                         R"(Environment:
  87             anything but Y: no numeric coprocessor, exit status 255
The locale changes nothing, since the report is ASCII.
)"
#endif
                         R"(
Exit status:
  0              the report was written, or --help or --version answered
  64             an unknown argument
  101            standard output could not be written (the cause goes to
                 standard error)
  255            no numeric coprocessor

Report bugs to <)" SUITE_BUG_ADDRESS R"(>.
)"
#ifdef _WIN32
                         R"(The manual strshow.txt beside strshow.exe tells more.
)";
#else
                         R"(The manual page strshow(1) tells more: man strshow
)";
#endif

}  // namespace

int main(int argc, char** argv) {
  cmdline::Parse(argc, argv, {.name = "strshow", .help = kHelp}, {});
  rt::StartRuntime({.coprocessor_required = true});

  const ShortStr s = "aaBBccDDEEFF";
  const ShortStr s1 = tekstr::transl(s, "BE", "*");
  const ShortStr s2 = tekstr::upper(s1);
  ShortStr s3 = tekstr::transl(s2, s2, "");

  WriteLine("Test unit   <<< TEK_STR >>> ver.1.3");
  (Line() << "s =" << s).End();
  (Line() << "s1=" << s1).End();
  (Line() << "s2=" << s2).End();
  (Line() << "s3=" << s3).End();
  WriteLine("");

  (Line() << "empty(s1)=" << tekstr::empty(s1)).End();
  (Line() << "empty(s2)=" << tekstr::empty(s2)).End();
  (Line() << "empty(s3)=" << tekstr::empty(s3)).End();
  WriteLine("");

  (Line() << "valw('-2')=" << std::int32_t{tekstr::valw("-2")}).End();
  (Line() << "vali('-2')=" << std::int32_t{tekstr::vali("-2")}).End();
  (Line() << "valr('-2')=" << tekstr::valr("-2")).End();
  (Line() << "valw('2')=" << std::int32_t{tekstr::valw("2")}).End();
  (Line() << "vali('2')=" << std::int32_t{tekstr::vali("2")}).End();
  (Line() << "valr('2')=" << tekstr::valr("2")).End();
  WriteLine("");

  s3 = tekstr::padl("123", 10, ' ');
  WriteLine("s3=padl('123',10,' ')");
  (Line() << "s3=" << s3).End();
  s3 = tekstr::alltrim(s3);
  WriteLine("s3=alltrim(s3)");
  (Line() << "s3=" << s3).End();

  const ShortStr split_input = "qwert: asdf";
  ShortStr head;
  ShortStr tail;
  tekstr::split(split_input, ":", tekstr::kSplitCharSet + 1, head, tail);  // 1 is ignored
  (Line() << "Split string : '" << split_input << "'='" << head << "' + '" << tail << "'").End();
  return 0;
}
