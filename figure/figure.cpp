/*
 * Writes a run's figure to a file whose extension picks the format. A request passes the cheap
 * checks first (a known extension, a format this build can write), then is laid out as a display
 * list, which becomes SVG text here or is flattened and handed on to be drawn as PDF or PNG. The
 * output is opened only in the last step, so an earlier refusal leaves an existing file as it was.
 * Failures travel up as a reason in words, and WriteFigure turns that, or the size of an enlarged
 * page, into the caller's one-line note.
 */
#include "figure/figure.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "figure/layout.h"
#include "figure/render.h"
#include "figure/svg.h"
#include "figure/text.h"
#include "runtime/environment.h"
#include "runtime/reason.h"
#include "runtime/writeall.h"

namespace fig {
namespace {

// ASCII letters only, whatever the locale; the bytes of UTF-8 characters pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `text` is folded, so `suffix` must be given in lower case.
bool EndsWithFolded(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  const std::string_view tail = text.substr(text.size() - suffix.size());
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (Lower(tail[i]) != suffix[i]) return false;
  return true;
}

// `width` is a minimum: 7 at width 2 gives "07", and a longer number is not cut. The value must
// not be negative, or the zeros would come before its sign.
void AppendDigits(std::string& out, std::int64_t value, int width) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(static_cast<std::size_t>(width) > static_cast<std::size_t>(r.ptr - buffer)
                 ? static_cast<std::size_t>(width) - static_cast<std::size_t>(r.ptr - buffer)
                 : 0,
             '0');
  out.append(buffer, r.ptr);
}

// The UTC date and time `seconds` after 1970-01-01, "YYYY-MM-DDThh:mm:ssZ"
// (days to the civil calendar as in the proleptic Gregorian calendar).
std::string IsoDate(std::int64_t seconds) {
  // Needs `seconds` of 0 or more, which PdfDate ensures, since division rounds towards zero.
  const std::int64_t days = seconds / 86400, rest = seconds % 86400;
  // Counts days from 0000-03-01, so that a leap day ends its year. Day 0 gives z = 719468, era 4,
  // doe 135080, yoe 369, doy 306 and mp 10, which is 1 January, and the year 369 + 1600 + 1 =
  // 1970.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // The last term matters only on the final day of an era: doe 146096 gives 399, where without it
  // the year would come out as 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year that began the March before, hence the 1.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  std::string out;
  AppendDigits(out, year, 4);
  out.push_back('-');
  AppendDigits(out, month, 2);
  out.push_back('-');
  AppendDigits(out, day, 2);
  out.push_back('T');
  AppendDigits(out, rest / 3600, 2);
  out.push_back(':');
  AppendDigits(out, rest / 60 % 60, 2);
  out.push_back(':');
  AppendDigits(out, rest % 60, 2);
  out.push_back('Z');
  return out;
}

// The PDF's date: SOURCE_DATE_EPOCH, a count of seconds since 1970-01-01
// UTC, when it is set; otherwise that day itself.
bool PdfDate(std::string& date, std::string& why) {
  constexpr std::int64_t kLatest = 253402300799;  // 9999-12-31T23:59:59Z
  std::int64_t seconds = 0;
  if (const char* given = rt::EnvSetting("SOURCE_DATE_EPOCH")) {
    const std::string_view text(given);
    const std::from_chars_result r = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // The end pointer refuses trailing text such as "12x". An empty setting already fails on `ec`,
    // so front() is not reached without a character.
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || seconds < 0 || seconds > kLatest ||
        text.front() == '+') {
      why = "SOURCE_DATE_EPOCH is not a number of seconds from 1970 to 9999";
      return false;
    }
  }
  date = IsoDate(seconds);
  return true;
}

// The page's size in whole mm, rounded up: "85 × 120 mm".
std::string SizeInMillimetres(const Layout& l) {
  // At 96 CSS pixels to 25.4 mm, 384 pixels are 101.6 mm and give 102. The small subtraction keeps
  // a rounding error just above a whole number from adding a millimetre.
  const auto mm = [&l](double units) {
    return std::to_string(static_cast<long>(std::ceil(units * l.scale * 25.4 / 96 - 1e-9)));
  };
  return mm(l.width) + " \u00d7 " + mm(l.height) + " mm";
}

bool Write(const FigureData& data, const std::string& path, std::string& why, std::string& enlarged) {
  const std::optional<Format> format = FormatOf(path);
  if (!format) {
    why = "the name does not end in .svg, .pdf or .png";
    return false;
  }
  if (!CanWrite(*format, why)) return false;
  const Figure figure = LayOut(data);
  if (figure.list.Items().empty()) {
    why = "there is nothing to draw: no grid and no measured points";
    return false;
  }
  // Set before the file is written, so it may be filled even when Write then fails; WriteFigure
  // uses it only on success.
  if (figure.layout.enlarged) enlarged = SizeInMillimetres(figure.layout);
  const std::string title = CleanText(data.title);
  if (*format == Format::kSvg) {
    const rt::SystemError error = rt::WriteOutputFile(path.c_str(), SvgOf(figure.list, title));
    if (error) why = rt::ReasonOf(error.number);
    return !error;
  }
  std::string date;
  if (!PdfDate(date, why)) return false;
  const FileFormat kind = *format == Format::kPdf ? FileFormat::kPdf : FileFormat::kPng;
  return WriteDrawnFile(Flatten(figure.list, kind, date, title), path.c_str(), why);
}

}  // namespace

std::optional<Format> FormatOf(std::string_view path) {
  // A name, not a folder: something before the extension, within the last
  // part of the path.
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // An extension alone is no name: "out/.svg" leaves 4 characters and is refused, while "a.svg"
  // has 5.
  if (name.size() <= 4) return std::nullopt;
  if (EndsWithFolded(name, ".svg")) return Format::kSvg;
  if (EndsWithFolded(name, ".pdf")) return Format::kPdf;
  if (EndsWithFolded(name, ".png")) return Format::kPng;
  return std::nullopt;
}

// SVG is decided first, so CanDraw is not asked and `why` stays untouched.
bool CanWrite(Format format, std::string& why) { return format == Format::kSvg || CanDraw(why); }

bool WriteFigure(const FigureData& data, const std::string& path, std::string& note) {
  std::string why, enlarged;
  if (Write(data, path, why, enlarged)) {
    if (!enlarged.empty())
      note = "the figure " + CleanText(path) + " is " + enlarged + ", the least that holds its text at 7 pt";
    return true;
  }
  note = "cannot write the figure " + CleanText(path) + ": " + why;
  return false;
}

}  // namespace fig
