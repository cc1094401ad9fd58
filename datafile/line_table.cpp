/*
 * Reads a table of elements with their alpha and beta lines and beta ratio, one keyword a line.
 * ReadLineTable hands a TableReader to the text-file layer, which calls Take with each data line;
 * Take picks a handler by keyword, and Finish checks the end of the input. The handlers depend on
 * order: the unit first, then an element line, then that element's own three lines in whatever
 * order. The element being filled is the last one in the caller's vector, and entry_ tells which
 * of its lines have come. A fault empties the vector, so a caller sees a complete table or none.
 */
#include "datafile/line_table.h"

#include <cstdint>

#include "datafile/textfile.h"
#include "runtime/real6.h"

namespace datafile {
namespace {

using lamspec::ElementLines;
using lamspec::LineSet;
using textfile::Fields;
using textfile::Text;

bool IsLatinLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// The unit's spellings: the letter A, Å (U+00C5, or the Ångström sign
// U+212B, which looks the same), keV.
bool UnitOf(std::string_view text, lamspec::Unit& unit) {
  // Both signs are compared as UTF-8 bytes, and case counts: "a" or "KeV" is no unit. With no
  // match `unit` keeps its value.
  if (text == "A" || text == "\xC3\x85" || text == "\xE2\x84\xAB") {
    unit = lamspec::Unit::kAngstrom;
    return true;
  }
  if (text == "keV") {
    unit = lamspec::Unit::kKeV;
    return true;
  }
  return false;
}

// The lines an element's entry was given on (0: not yet).
struct EntryLines {
  // Lines count from 1, which leaves 0 free for "not yet". `element` is the line Complete names in
  // its fault.
  std::uint64_t element = 0, alpha = 0, beta = 0, beta_ratio = 0;
};

class TableReader final : public textfile::LineSink {
 public:
  TableReader(std::string_view name, std::vector<ElementLines>& table) : name_(name), table_(table) {}

  // line_ and data_ are set before any handler runs, because Fault and Again build their messages
  // from them. Alpha and beta share ReadLine, told apart by the entry's line number and the member
  // to fill.
  bool Take(std::uint64_t line, std::string_view data, ReadError& error) override {
    line_ = line;
    data_ = data;
    const Fields f = textfile::SplitAtBlanks(data);
    const std::string_view keyword = f.field[0];
    if (keyword == "unit") return ReadUnit(f, error);
    if (keyword == "element") return ReadElement(f, error);
    if (keyword == "alpha") return ReadLine(f, "alpha", entry_.alpha, &ElementLines::Alpha, error);
    if (keyword == "beta") return ReadLine(f, "beta", entry_.beta, &ElementLines::Beta, error);
    if (keyword == "beta_ratio") return ReadBetaRatio(f, error);
    return Fail(Fault("unknown keyword (expected unit, element, alpha, beta or beta_ratio)"), error);
  }

  // After the last line: the last element complete, and one at least.
  bool Finish(textfile::Content content, ReadError& error) {
    // ReadElement checks an element only when the next one begins, so the last one is checked
    // here.
    if (!table_.empty()) return Complete(error);
    Text out = textfile::About(name_);
    switch (content) {
      case textfile::Content::kEmpty:
        out.Append("no elements: the file is empty");
        break;
      case textfile::Content::kNoData:
        out.Append("no elements: only comments and blank lines");
        break;
      case textfile::Content::kData:  // only a unit line: every other line needs an element
        out.Append("no elements: only the unit line");
        break;
    }
    error = ReadError(kExitDataError, out);
    return false;
  }

 private:
  ElementLines& Current() { return table_.back(); }

  static bool Fail(const ReadError& fault, ReadError& error) {
    error = fault;
    return false;
  }

  // "name:line: what, found "text"": a field of the line, or the whole
  // line's data.
  ReadError Fault(std::string_view what, std::string_view text) const {
    return textfile::Fault(name_, line_, what, text);
  }
  ReadError Fault(std::string_view what) const { return Fault(what, data_); }
  // The value after the keyword when there is one and nothing else, else
  // the line.
  std::string_view Value(const Fields& f) const { return f.count == 2 ? f.field[1] : data_; }
  // The same with "(first on line N)" after `what`.
  ReadError Again(std::string_view what, std::uint64_t first) const {
    Text text;
    text.Append(what);
    text.Append(" (first on line ");
    textfile::PutNumber(text, first);
    text.Append(')');
    return Fault(text.View());
  }

  bool ReadUnit(const Fields& f, ReadError& error) {
    // Together with the check in ReadElement this gives all elements one unit: it cannot change
    // once an element has copied it.
    if (!table_.empty()) return Fail(Fault("the unit comes before the first element"), error);
    if (unit_line_ != 0) return Fail(Again("the unit is given twice", unit_line_), error);
    if (f.count != 2 || !UnitOf(f.field[1], unit_))
      return Fail(Fault("expected unit A, unit \xC3\x85 or unit keV", Value(f)), error);
    unit_line_ = line_;
    return true;
  }

  bool ReadElement(const Fields& f, ReadError& error) {
    if (unit_line_ == 0)
      return Fail(Fault("expected the unit (unit A, unit \xC3\x85 or unit keV) before the first element"), error);
    // The previous element is checked before the count and the symbol, while entry_ still
    // describes it. An incomplete tenth element is therefore reported ahead of "more than 10
    // elements".
    if (!table_.empty() && !Complete(error)) return false;
    if (table_.size() == kMaxTableElements) return Fail(Fault("more than 10 elements"), error);
    const std::string_view symbol = f.count == 2 ? f.field[1] : std::string_view();
    // With a wrong field count the symbol is empty, and the size test fails before symbol[0] is
    // looked at.
    const bool letters = (symbol.size() == 1 || symbol.size() == 2) && IsLatinLetter(symbol[0]) &&
                         (symbol.size() == 1 || IsLatinLetter(symbol[1]));
    if (!letters) {
      return Fail(Fault("expected an element symbol of one or two Latin letters after element", Value(f)), error);
    }
    for (std::size_t i = 0; i < table_.size(); ++i) {
      // The message takes the spelling already in the table, and element_lines_ at the same index
      // gives the line to point back to.
      if (lamspec::SameSymbol(table_[i].Name(), symbol)) {
        Text what;
        what.Append("element ");
        what.Append(table_[i].Name());
        what.Append(" is given twice");
        return Fail(Again(what.View(), element_lines_[i]), error);
      }
    }
    ElementLines e;
    e.Symbol[0] = symbol[0];
    if (symbol.size() == 2) e.Symbol[1] = symbol[1];
    e.PositionUnit = unit_;
    table_.push_back(e);
    element_lines_[table_.size() - 1] = line_;
    // Starts the new entry with its three lines outstanding. It must go with the push_back, since
    // entry_ always describes the table's last element.
    entry_ = {line_, 0, 0, 0};
    return true;
  }

  // A keyword of an element's entry: an element must have begun, and the
  // keyword not been given in it yet.
  bool InEntry(std::string_view keyword, std::uint64_t given, ReadError& error) const {
    Text what;
    if (table_.empty()) {
      what.Append(keyword == "alpha" ? "an " : "a ");
      what.Append(keyword);
      what.Append(" line before the first element (an element line starts each element)");
      return Fail(Fault(what.View()), error);
    }
    if (given != 0) {
      what.Append("a second ");
      what.Append(keyword);
      what.Append(" line for ");
      what.Append(table_.back().Name());
      return Fail(Again(what.View(), given), error);
    }
    return true;
  }

  // Field k as the number `role`: read as readr reads it, and within
  // (0, 1] when `at_most_one`, else above 0.
  bool Number(const Fields& f, std::size_t k, std::string_view role, bool at_most_one, double& value,
              ReadError& error) const {
    rt::Real6 read;
    Text what;
    if (!textfile::ReadNumber(f.field[k], role, read, what)) return Fail(Fault(what.View(), f.field[k]), error);
    // The tests look at the number as stored in 6 bytes, not at its text, so one that is stored as
    // zero is refused too. `value` is written only when every test has passed.
    if (read.IsZero() || read.Value() < 0.0L || (at_most_one && read.Value() > 1.0L)) {
      what.Append("expected a ");
      what.Append(role);
      what.Append(at_most_one ? " greater than 0 and at most 1" : " greater than 0");
      return Fail(Fault(what.View(), f.field[k]), error);
    }
    value = read.ToDouble();
    return true;
  }

  bool ReadLine(const Fields& f, std::string_view keyword, std::uint64_t& given, LineSet ElementLines::*line,
                ReadError& error) {
    if (!InEntry(keyword, given, error)) return false;
    const std::size_t numbers = f.count - 1;
    // Keeps set.Count within Members in the loop below. It comes before the pair test, so nine
    // numbers are reported as too many members, not as a broken pair.
    if (numbers > 2 * lamspec::kMaxMembers) {
      Text what;
      what.Append("more than 4 members in the ");
      what.Append(keyword);
      what.Append(" line");
      return Fail(Fault(what.View()), error);
    }
    if (numbers == 0 || numbers % 2 != 0) {
      Text what;
      what.Append("expected pairs of a position and a relative intensity after ");
      what.Append(keyword);
      return Fail(Fault(what.View()), error);
    }
    LineSet set;
    // Field 0 is the keyword, so pairs start at 1. For "alpha 1.5406 1 1.5444 0.5" count is 5 and
    // numbers 4: k = 1 and k = 3 give two members.
    for (std::size_t k = 1; k < f.count; k += 2) {
      lamspec::LineMember& m = set.Members[set.Count];
      if (!Number(f, k, "position", false, m.Position, error)) return false;
      if (!Number(f, k + 1, "relative intensity", true, m.Relative, error)) return false;
      if (set.Count == 0 && m.Relative != 1.0) {
        return Fail(Fault("expected relative intensity 1 for the first member (the line's strongest)", f.field[k + 1]),
                    error);
      }
      ++set.Count;
    }
    // The set is stored and the line marked as given only after every pair has been read, so a
    // fault midway leaves the element's line as it was.
    Current().*line = set;
    given = line_;
    return true;
  }

  bool ReadBetaRatio(const Fields& f, ReadError& error) {
    if (!InEntry("beta_ratio", entry_.beta_ratio, error)) return false;
    if (f.count != 2) return Fail(Fault("expected one number after beta_ratio"), error);
    // Current() needs an element in the table, which InEntry has made sure of.
    if (!Number(f, 1, "beta ratio", true, Current().BetaRatio, error)) return false;
    entry_.beta_ratio = line_;
    return true;
  }

  // The element being read has its three lines; a fault names its element
  // line.
  bool Complete(ReadError& error) const {
    // The first one missing in this order is reported, wherever the others stood in the entry.
    const char* missing = entry_.alpha == 0        ? "alpha"
                          : entry_.beta == 0       ? "beta"
                          : entry_.beta_ratio == 0 ? "beta_ratio"
                                                   : nullptr;
    if (missing == nullptr) return true;
    Text out = textfile::About(name_, entry_.element);
    out.Append("element ");
    out.Append(table_.back().Name());
    out.Append(" has no ");
    out.Append(missing);
    out.Append(" line");
    error = ReadError(kExitDataError, out);
    return false;
  }

  std::string_view name_;
  std::vector<ElementLines>& table_;
  // Runs parallel to table_: entry i is the line on which element i began.
  std::uint64_t element_lines_[kMaxTableElements] = {};
  std::uint64_t line_ = 0;
  std::string_view data_;
  std::uint64_t unit_line_ = 0;
  lamspec::Unit unit_ = lamspec::Unit::kAngstrom;
  EntryLines entry_;
};

}  // namespace

ReadError ReadLineTable(ByteSource& source, std::string_view name, std::vector<ElementLines>& table) {
  table.clear();
  table.reserve(kMaxTableElements);
  TableReader reader(name, table);
  textfile::Content content = textfile::Content::kEmpty;
  ReadError error = textfile::ReadLines(source, name, reader, content);
  // Finish runs only after a reading without fault, else its own message could replace the earlier
  // one. Its result is not needed, as `error` tells the same.
  if (!error) reader.Finish(content, error);
  if (error) table.clear();
  return error;
}

ReadError LoadLineTable(const char* name, std::vector<ElementLines>& table) {
  // Cleared here as well, because a failed Open returns before ReadLineTable could do it.
  table.clear();
  int fd = -1;
  if (ReadError error = Open(name, fd)) return error;
  DescriptorSource source(fd);
  const ReadError error = ReadLineTable(source, name, table);
  Close(fd);
  return error;
}

}  // namespace datafile
