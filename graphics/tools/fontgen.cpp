// Builds the glyph table of the graphics screen's font from a console font.
//
//   fontgen FONT.psf.gz OUTPUT.cpp
//
// FONT is a PSF font (version 1 or 2, gzip-compressed or not) of 8 x 8
// glyphs with a Unicode table. For each code page 866 character the glyph
// that the Unicode table lists for its code point is taken; characters
// without one get the glyph of U+FFFD, or an empty glyph when the font has
// none. Printable characters that had no glyph of their own are listed on
// standard output, for the build log.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/cp866.h"
#include "runtime/utf8.h"

namespace {

constexpr int kGlyphBytes = 8;

struct Font {
  std::vector<std::uint8_t> glyphs;  // kGlyphBytes per glyph
  std::size_t count = 0;
  std::map<char32_t, std::size_t> by_code_point;  // first glyph listed wins
};

bool Fail(const std::string& message) {
  std::fprintf(stderr, "fontgen: %s\n", message.c_str());
  return false;
}

bool ReadAll(const char* path, std::vector<std::uint8_t>& out) {
  gzFile in = gzopen(path, "rb");  // reads plain files unchanged too
  if (in == nullptr) return Fail(std::string("cannot open ") + path);
  constexpr std::size_t kChunk = 16384;  // a console font takes a few of these
  std::uint8_t buf[kChunk];
  for (;;) {
    const int n = gzread(in, buf, sizeof buf);
    if (n < 0) {
      int code = 0;
      const std::string why = gzerror(in, &code);
      gzclose(in);
      return Fail(std::string("cannot read ") + path + ": " + why);
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  gzclose(in);
  return true;
}

std::uint32_t Le32(const std::vector<std::uint8_t>& d, std::size_t at) {
  return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
         std::uint32_t{d[at + 3]} << 24;
}

void Map(Font& font, char32_t u, std::size_t glyph) { font.by_code_point.emplace(u, glyph); }

// Version 1: a 4-byte header; the Unicode table lists 16-bit code points per
// glyph, each list ended by 0xFFFF; 0xFFFE starts the glyph's sequences,
// which are skipped.
bool ParsePsf1(const std::vector<std::uint8_t>& d, Font& font) {
  const std::uint8_t mode = d[2], height = d[3];
  if (height != kGlyphBytes) return Fail("glyphs are not 8 pixels high");
  if (!(mode & 0x02)) return Fail("the font has no Unicode table");
  font.count = (mode & 0x01) ? 512 : 256;
  const std::size_t table = 4 + font.count * kGlyphBytes;
  if (d.size() < table) return Fail("the file is cut short");
  font.glyphs.assign(d.begin() + 4, d.begin() + static_cast<std::ptrdiff_t>(table));
  std::size_t glyph = 0;
  bool in_sequences = false;
  for (std::size_t at = table; glyph < font.count; at += 2) {
    if (at + 2 > d.size()) return Fail("the Unicode table is cut short");
    const unsigned u = d[at] | unsigned{d[at + 1]} << 8;
    if (u == 0xFFFF) {
      ++glyph;
      in_sequences = false;
    } else if (u == 0xFFFE) {
      in_sequences = true;
    } else if (!in_sequences) {
      Map(font, u, glyph);
    }
  }
  return true;
}

// Version 2: a 32-byte header; the Unicode table lists UTF-8 characters per
// glyph, each list ended by 0xFF; 0xFE starts the glyph's sequences.
bool ParsePsf2(const std::vector<std::uint8_t>& d, Font& font) {
  if (d.size() < 32) return Fail("the file is cut short");
  const std::uint32_t header = Le32(d, 8), flags = Le32(d, 12), count = Le32(d, 16), bytes = Le32(d, 20),
                      height = Le32(d, 24), width = Le32(d, 28);
  if (width != 8 || height != 8 || bytes != kGlyphBytes) return Fail("glyphs are not 8 x 8 pixels");
  if (!(flags & 0x01)) return Fail("the font has no Unicode table");
  if (count == 0 || count > 65536) return Fail("implausible glyph count");
  font.count = count;
  const std::size_t table = std::size_t{header} + std::size_t{count} * kGlyphBytes;
  if (header < 32 || d.size() < table) return Fail("the file is cut short");
  font.glyphs.assign(d.begin() + header, d.begin() + static_cast<std::ptrdiff_t>(table));
  const std::string_view text(reinterpret_cast<const char*>(d.data()), d.size());
  std::size_t glyph = 0;
  bool in_sequences = false;
  for (std::size_t at = table; glyph < font.count;) {
    if (at >= d.size()) return Fail("the Unicode table is cut short");
    const std::uint8_t b = d[at];
    if (b == 0xFF) {
      ++glyph;
      in_sequences = false;
      ++at;
      continue;
    }
    if (b == 0xFE) {
      in_sequences = true;
      ++at;
      continue;
    }
    const rt::utf8::Decoded c = rt::utf8::Decode(text, at);
    if (c.length == 0) return Fail("bad UTF-8 in the Unicode table");
    if (!in_sequences) Map(font, c.code_point, glyph);
    at += c.length;
  }
  return true;
}

bool Parse(const std::vector<std::uint8_t>& d, Font& font) {
  if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) return ParsePsf1(d, font);
  if (d.size() >= 4 && d[0] == 0x72 && d[1] == 0xB5 && d[2] == 0x4A && d[3] == 0x86) return ParsePsf2(d, font);
  return Fail("not a PSF font");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: fontgen FONT.psf.gz OUTPUT.cpp\n");
    return 2;
  }
  std::vector<std::uint8_t> data;
  Font font;
  if (!ReadAll(argv[1], data) || !Parse(data, font)) return 1;

  const auto replacement = font.by_code_point.find(0xFFFD);
  std::string missing;
  std::string out =
      "// Made by fontgen from the console font named below; do not edit.\n"
      "#include \"graphics/font.h\"\n\n"
      "namespace graph::font {\n\n";
  out += "const char kSourceFont[] = \"";
  for (const char* p = argv[1]; *p; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  out += "\";\n\nconst std::uint8_t kGlyphs[256][kGlyphHeight] = {\n";
  for (int c = 0; c < 256; ++c) {
    const char32_t u = rt::cp866::ToUnicode(static_cast<unsigned char>(c));
    auto it = font.by_code_point.find(u);
    if (it == font.by_code_point.end()) {
      if (c >= 0x20 && c != 0x7F) {  // control characters are not expected to have one
        char note[16];
        std::snprintf(note, sizeof note, " %02X", c);
        missing += note;
      }
      it = replacement;
    }
    out += "    {";
    for (int row = 0; row < kGlyphBytes; ++row) {
      const unsigned bits =
          it == font.by_code_point.end() ? 0u : font.glyphs[it->second * kGlyphBytes + static_cast<std::size_t>(row)];
      char cell[8];
      std::snprintf(cell, sizeof cell, "0x%02X%s", bits, row + 1 < kGlyphBytes ? ", " : "");
      out += cell;
    }
    char tail[32];
    std::snprintf(tail, sizeof tail, "},  // %02X U+%04X\n", c, static_cast<unsigned>(u));
    out += tail;
  }
  out += "};\n\n}  // namespace graph::font\n";

  if (!missing.empty())
    std::printf("fontgen: no glyph of their own in %s for the characters%s\n", argv[1], missing.c_str());

  const std::string tmp = std::string(argv[2]) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    Fail("cannot create " + tmp);
    return 1;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !written || std::rename(tmp.c_str(), argv[2]) != 0) {
    std::remove(tmp.c_str());
    Fail(std::string("cannot write ") + argv[2]);
    return 1;
  }
  return 0;
}
