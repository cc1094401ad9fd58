/*
 * Turns numbers into text and prepares UTF-8 strings for drawing and measuring. Label and
 * AppendCoordinate both format through Fixed into a buffer on their own stack, then adjust the
 * characters: one for readers, the other for compact coordinates. CleanText and TextWidth both
 * walk their input with NextCharacter, which moves the index forward by at least one byte on every
 * call, so the loops end even on malformed input. Nothing here keeps state between calls.
 */
#include "figure/text.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace fig {
namespace {

// std::to_chars in fixed notation; finite values only, and at most about
// 1e308, so the buffer always has room.
std::string_view Fixed(char (&buffer)[400], double value, int decimals) {
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  // The view points into the caller's buffer, so it is valid only while that buffer lives and is
  // not written again.
  std::string_view text(buffer, static_cast<std::size_t>(r.ptr - buffer));
  // A negative value that rounds to zero is written without its sign.
  if (text.starts_with('-') && text.find_first_not_of("-0.") == std::string_view::npos) text.remove_prefix(1);
  return text;
}

// Advance widths of DejaVu Sans, in 1/2048 em, of the characters from the
// space to the tilde, upright and bold.
constexpr std::array<std::uint16_t, 95> kBook = {
    651,  821,  942,  1716, 1303, 1946, 1597, 563,  799,  799,  1024, 1716, 651,  739,  651,  690,  1303, 1303, 1303,
    1303, 1303, 1303, 1303, 1303, 1303, 1303, 690,  690,  1716, 1716, 1716, 1087, 2048, 1401, 1405, 1430, 1577, 1294,
    1178, 1587, 1540, 604,  604,  1343, 1141, 1767, 1532, 1612, 1235, 1612, 1423, 1300, 1251, 1499, 1401, 2025, 1403,
    1251, 1403, 799,  690,  799,  1716, 1024, 1024, 1255, 1300, 1126, 1300, 1260, 721,  1300, 1298, 569,  569,  1186,
    569,  1995, 1298, 1253, 1300, 1300, 842,  1067, 803,  1298, 1212, 1675, 1212, 1212, 1075, 1303, 690,  1303, 1716};
constexpr std::array<std::uint16_t, 95> kBold = {
    713,  934,  1067, 1716, 1425, 2052, 1786, 627,  936,  936,  1071, 1716, 778,  850,  778,  748,  1425, 1425, 1425,
    1425, 1425, 1425, 1425, 1425, 1425, 1425, 819,  819,  1716, 1716, 1716, 1188, 2048, 1585, 1561, 1503, 1700, 1399,
    1399, 1681, 1714, 762,  762,  1587, 1305, 2038, 1714, 1741, 1501, 1741, 1577, 1475, 1397, 1663, 1585, 2259, 1579,
    1483, 1485, 936,  748,  936,  1716, 1024, 1024, 1382, 1466, 1214, 1466, 1389, 891,  1466, 1458, 702,  702,  1362,
    702,  2134, 1458, 1407, 1466, 1466, 1010, 1219, 979,  1458, 1335, 1892, 1321, 1335, 1192, 1458, 748,  1458, 1716};

struct Wide {
  char32_t c;
  std::uint16_t book, bold;
};
// The figure's own characters beyond ASCII.
constexpr Wide kWide[] = {{U'Å', 1401, 1585}, {U'α', 1350, 1407}, {U'β', 1307, 1466}, {U'λ', 1212, 1296},
                          {U'−', 1716, 1716}, {U'±', 1716, 1716}, {U'µ', 1303, 1507}, {U'×', 1716, 1716},
                          {U'°', 1024, 1024}, {U'·', 651, 778},   {U'–', 1024, 1024}, {U'⁰', 821, 897},
                          {U'¹', 821, 897},   {U'²', 821, 897},   {U'³', 821, 897},   {U'⁴', 821, 897},
                          {U'⁵', 821, 897},   {U'⁶', 821, 897},   {U'⁷', 821, 897},   {U'⁸', 821, 897},
                          {U'⁹', 821, 897},   {U'⁻', 1081, 1081}};
constexpr std::uint16_t kUnknownWidth = 2048;  // as wide as the widest, so nothing is crowded

// The next character of `text` at `i`, which is moved past it; false with
// one byte skipped when the bytes there are no valid UTF-8.
bool NextCharacter(std::string_view text, std::size_t& i, char32_t& c) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t n = 0;
  // The smallest code point that needs this many bytes; a smaller result is an overlong form, as
  // E0 80 80 would be for zero.
  char32_t least = 0;
  if (b < 0x80) {
    c = b;
    ++i;
    return true;
  }
  // 80 to BF are continuation bytes, and C0 and C1 could begin only overlong forms, so none of
  // them is accepted as a first byte.
  if (b >= 0xC2 && b <= 0xDF) {
    n = 1, c = b & 0x1Fu, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 2, c = b & 0x0Fu, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 3, c = b & 0x07u, least = 0x10000;
  } else {
    ++i;
    return false;
  }
  // The remaining size counts the first byte too, so a character with n continuation bytes needs n
  // + 1. The caller must pass i below the size.
  if (text.size() - i <= n) {
    ++i;
    return false;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    // Only the first byte is skipped, so the byte that broke the sequence is read again: E2 41
    // gives one failure, then the letter A.
    if ((byte(i + k) & 0xC0u) != 0x80u) {
      ++i;
      return false;
    }
    // Each continuation byte adds six bits: C2 B5 starts as 2 and becomes 2 * 64 + 0x35 = 0xB5.
    c = (c << 6) | (byte(i + k) & 0x3Fu);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++i;
    return false;
  }
  i += n + 1;
  return true;
}

}  // namespace

std::string Label(double value, int decimals) {
  char buffer[400];
  std::string_view text = Fixed(buffer, value, decimals);
  std::string out;
  if (text.starts_with('-')) {
    // Fixed has already dropped the sign of a rounded zero, so -0.04 with one decimal gives 0.0
    // without a minus.
    out = "\u2212";
    text.remove_prefix(1);
  }
  return out.append(text);
}

void AppendCoordinate(std::string& out, double value) {
  char buffer[400];
  std::string_view text = Fixed(buffer, value, 2);
  while (text.ends_with('0')) text.remove_suffix(1);
  // Two decimals are always written, so the stripping of zeros stops at the point at the latest:
  // 100.00 becomes "100." and then 100.
  if (text.ends_with('.')) text.remove_suffix(1);
  if (text == "-0") text = "0";
  out.append(text);
}

std::string CleanText(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    char32_t c;
    if (!NextCharacter(text, i, c)) {
      // One mark for each rejected byte, so a three-byte character cut after two bytes gives two
      // marks.
      out.append("\uFFFD");
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
      out.push_back(' ');
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  return out;
}

double TextWidth(std::string_view utf8, double size, bool bold) {
  long units = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t c;
    std::uint16_t width = kUnknownWidth;
    if (NextCharacter(utf8, i, c)) {
      if (c >= 0x20 && c < 0x7F) {
        // The tables start at the space: A is 0x41 - 0x20 = 33, upright 1401, which at size 12 is
        // about 8.21.
        width = (bold ? kBold : kBook)[c - 0x20];
      } else {
        for (const Wide& w : kWide)
          if (w.c == c) width = bold ? w.bold : w.book;
      }
    }
    units += width;
  }
  return static_cast<double>(units) * size / 2048;
}

}  // namespace fig
