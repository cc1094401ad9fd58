// Builds the reference line table (model/reference_lines.h) from xraylib's
// line energies and radiative rates.
//
//   linegen OUTPUT.cpp
//
// For every element xraylib has a symbol for, the K-alpha line is the
// Kα1 + Kα2 doublet (KL3, KL2) and the K-beta line Kβ1,3 (KM3, KM2) with
// Kβ2 (KN3, KN2). A member is taken where xraylib gives it both an energy
// and a radiative rate above 0; an element is taken where it has Kα1 and
// Kβ1, the strongest member of each line (below aluminium there is no K-beta
// line; the heaviest elements have rates but no energies). Positions are the
// line energies in keV. A member's relative intensity is its rate over the
// rate of its line's strongest member, the members listed strongest first;
// the K-beta ratio is the rate of Kβ1 over the rate of Kα1, the ratio of the
// two lines' heights at a common width. Every double is written in the
// shortest form that reads back to the same value, so the table holds
// xraylib's numbers and the quotients exactly.
//
// The elements taken are listed on standard output, for the build log.
#include <xraylib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "model/line_table.h"

namespace {

struct Member {
  const char* name;  // IUPAC, as xraylib calls it
  int line;          // xraylib's macro
  double energy = 0.0;
  double rate = 0.0;
};

struct Element {
  std::string symbol;
  int z = 0;
  std::vector<Member> alpha, beta;  // strongest first
};

bool GiveUp(const std::string& message) {
  std::fprintf(stderr, "linegen: %s\n", message.c_str());
  return false;
}

// xraylib's value, or 0 where it reports an error (a line or element it has
// no data for).
double XraylibValue(double (*of)(int, int, xrl_error**), int z, int line) {
  xrl_error* error = nullptr;
  const double value = of(z, line, &error);
  if (error != nullptr) {
    xrl_error_free(error);
    return 0.0;
  }
  return value;
}

std::string XraylibSymbol(int z) {
  xrl_error* error = nullptr;
  char* symbol = AtomicNumberToSymbol(z, &error);
  if (error != nullptr) {
    xrl_error_free(error);
    return {};
  }
  std::string s = symbol != nullptr ? symbol : "";
  xrlFree(symbol);
  return s;
}

// The members xraylib gives, strongest first (a stable sort: of equal
// rates, the one listed first).
std::vector<Member> Given(int z, std::vector<Member> members) {
  std::vector<Member> given;
  for (Member m : members) {
    m.energy = XraylibValue(LineEnergy, z, m.line);
    m.rate = XraylibValue(RadRate, z, m.line);
    if (m.energy > 0.0 && m.rate > 0.0) given.push_back(m);
  }
  std::stable_sort(given.begin(), given.end(), [](const Member& a, const Member& b) { return a.rate > b.rate; });
  return given;
}

std::string Shortest(double x) {
  char text[64];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, x);
  std::string s(text, r.ptr);
  // A C++ literal of type double: "1" becomes "1.0".
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

void PutLine(std::string& out, const std::vector<Member>& members) {
  out += "{" + std::to_string(members.size()) + ", {";
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (k > 0) out += ", ";
    // The strongest member's own quotient is 1 exactly.
    out += "{" + Shortest(members[k].energy) + ", " + Shortest(members[k].rate / members[0].rate) + "}";
  }
  out += "}}";
}

void PutNames(std::string& out, const std::vector<Member>& members) {
  for (std::size_t k = 0; k < members.size(); ++k) {
    if (k > 0) out += ' ';
    out += members[k].name;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: linegen OUTPUT.cpp\n");
    return 2;
  }
  std::vector<Element> elements;
  for (int z = 1; z <= ZMAX; ++z) {
    const std::string symbol = XraylibSymbol(z);
    if (symbol.empty()) continue;
    Element e{symbol, z, Given(z, {{"KL3", KL3_LINE}, {"KL2", KL2_LINE}}),
              Given(z, {{"KM3", KM3_LINE}, {"KM2", KM2_LINE}, {"KN3", KN3_LINE}, {"KN2", KN2_LINE}})};
    const auto has = [](const std::vector<Member>& line, int macro) {
      return std::any_of(line.begin(), line.end(), [macro](const Member& m) { return m.line == macro; });
    };
    if (!has(e.alpha, KL3_LINE) || !has(e.beta, KM3_LINE)) continue;
    // The K-beta ratio is the ratio of the strongest members' heights only
    // where Kα1 and Kβ1 are the strongest.
    if (e.alpha[0].line != KL3_LINE || e.beta[0].line != KM3_LINE) {
      GiveUp("the strongest K line of " + symbol + " is not Kα1 or not Kβ1");
      return 1;
    }
    constexpr std::size_t kMembers = lamspec::kMaxMembers;
    if (symbol.size() >= sizeof lamspec::ElementLines{}.Symbol || e.alpha.size() > kMembers ||
        e.beta.size() > kMembers) {
      GiveUp("the lines of " + symbol + " do not fit the table's entry");
      return 1;
    }
    elements.push_back(std::move(e));
  }
  if (elements.empty()) {
    GiveUp("xraylib gives no element with K-alpha and K-beta lines");
    return 1;
  }

  const std::string version =
      std::to_string(XRAYLIB_MAJOR) + "." + std::to_string(XRAYLIB_MINOR) + "." + std::to_string(XRAYLIB_MICRO);
  std::string out = "// Made by linegen from xraylib " + version +
                    "'s line energies (keV) and radiative rates; do not edit.\n"
                    "// Each entry: symbol, Z, unit, the K-alpha line, the K-beta line (each the count of its\n"
                    "// members, then each member's position and intensity relative to the strongest), the K-beta\n"
                    "// ratio. The comment above an entry names its members in IUPAC notation.\n"
                    "#include \"model/reference_lines.h\"\n\n"
                    "namespace lamspec {\n"
                    "namespace {\n\n"
                    "constexpr ElementLines kReferenceLines[] = {\n";
  for (const Element& e : elements) {
    out += "    // " + e.symbol + ": ";
    PutNames(out, e.alpha);
    out += "; ";
    PutNames(out, e.beta);
    out += "\n    {\"" + e.symbol + "\", " + std::to_string(e.z) + ", Unit::kKeV, ";
    PutLine(out, e.alpha);
    out += ", ";
    PutLine(out, e.beta);
    out += ", " + Shortest(e.beta[0].rate / e.alpha[0].rate) + "},\n";
  }
  out +=
      "};\n\n"
      "}  // namespace\n\n"
      "std::span<const ElementLines> ReferenceLines() { return kReferenceLines; }\n\n"
      "std::string_view ReferenceLinesSource() { return \"xraylib " +
      version +
      "\"; }\n\n"
      "}  // namespace lamspec\n";

  std::printf("linegen: K lines of %zu elements from xraylib %s, %s (Z %d) to %s (Z %d)\n", elements.size(),
              version.c_str(), elements.front().symbol.c_str(), elements.front().z, elements.back().symbol.c_str(),
              elements.back().z);

  const std::string tmp = std::string(argv[1]) + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) {
    GiveUp("cannot create " + tmp);
    return 1;
  }
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (std::fclose(f) != 0 || !written || std::rename(tmp.c_str(), argv[1]) != 0) {
    std::remove(tmp.c_str());
    GiveUp(std::string("cannot write ") + argv[1]);
    return 1;
  }
  return 0;
}
