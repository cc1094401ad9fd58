#include "lamspec/resultfiles.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "runtime/runerror.h"

namespace lamspec {

namespace {

// Room for "<operation> <object>" as the run-time error report shows it: a
// longer place (a file deep in folders) is cut there.
constexpr std::size_t kPlaceSize = rt::kRunErrorTextCapacity + 1;

// Writes the fields of a row and keeps the first failure: once a write has
// failed, the rest is not written, and Check stops the program. Where the
// file's buffer has room for the most that the pieces can take, they are
// composed in place and taken into the buffer at once by Check; the buffer
// fills exactly as through the file's own writes, which serve elsewhere.
class RowWriter {
 public:
  explicit RowWriter(rt::TextFile& file)
      : file_(file), at_(file.Reserve(kRoom)), room_end_(at_ != nullptr ? at_ + kRoom : nullptr) {}

  // A 6-byte real is written from its value held as a double.
  RowWriter& Fixed(Real6 value, FieldFormat field) { return Fixed(value.ToDouble(), field); }
  // Inline, so that the field's constant format reaches the number writer.
  template <typename Real>
  [[gnu::always_inline]] RowWriter& Fixed(Real value, FieldFormat field) {
    if (HasRoom(static_cast<std::size_t>(std::max(field.width, rt::kMaxExactFieldLength)))) {
      if (char* end = rt::WriteExactFixed(at_, value, field.width, field.decimals)) {
        at_ = end;
        return *this;
      }
    }
    Commit();  // through the file from here on
    if (!status_) status_ = file_.WriteFixed(value, field.width, field.decimals);
    return *this;
  }
  RowWriter& Blank() {
    if (HasRoom(1)) {
      *at_++ = ' ';
      return *this;
    }
    Commit();
    if (!status_) status_ = file_.WriteChar(' ');
    return *this;
  }
  RowWriter& End() {
    constexpr std::string_view kLineEnd = "\r\n";
    if (HasRoom(kLineEnd.size())) {
      at_ = kLineEnd.copy(at_, kLineEnd.size()) + at_;
      return *this;
    }
    Commit();
    if (!status_) status_ = file_.WriteLineEnd();
    return *this;
  }
  // Takes what is composed into the buffer, then the I/O check of the
  // writes so far.
  void Check() {
    Commit();
    IoCheck(status_, file_);
  }

 private:
  // More than any of the program's rows takes.
  static constexpr std::size_t kRoom = 256;

  bool HasRoom(std::size_t n) const { return at_ != nullptr && static_cast<std::size_t>(room_end_ - at_) >= n; }
  void Commit() {
    if (at_ != nullptr) file_.Commit(at_);
    at_ = nullptr;
  }

  rt::TextFile& file_;
  char* at_;  // where the next piece goes in place, or nullptr
  char* room_end_;
  rt::ErrorCode status_;
};

}  // namespace

void IoCheck(rt::ErrorCode status, const char* operation, const char* object) {
  if (!status) return;
  char place[kPlaceSize];
  std::snprintf(place, sizeof place, "%s %s", operation, object);
  rt::RunError(status, place);
}

void IoCheck(rt::ErrorCode status, const rt::TextFile& file) { IoCheck(status, "write to", file.Name()); }

bool ResultFiles::PlaceIn(std::string_view folder) {
  const bool separate = !folder.empty() && folder.back() != '/';
  const std::size_t length = folder.size() + (separate ? 1 : 0);
  for (const std::string_view name : kNames) {
    if (length + name.size() >= kMaxResultPath) return false;
  }
  std::size_t start = 0;
  for (int i = 0; i < kCount; ++i) {
    const std::string_view name = kNames[i];
    starts_[i] = start;
    char* at = folder.copy(paths_ + start, folder.size()) + paths_ + start;
    if (separate) *at++ = '/';
    at += name.copy(at, name.size());
    *at = '\0';
    start += length + name.size() + 1;
  }
  return true;
}

rt::TextFile& ResultFiles::File(int i) {
  rt::TextFile* const files[] = {&SpectrumFile, &ReportFile, &MeasuredFile, &FittedFile, &SummaryFile};
  return *files[i];
}

void ResultFiles::Create(unsigned which) {
  if (paths_[0] == '\0') PlaceIn({});
  for (int i = 0; i < kCount; ++i) {
    if ((which & (1u << i)) != 0) IoCheck(File(i).Create(Path(i)), "creation of", Path(i));
  }
}

void ResultFiles::Close() {
  for (int i = 0; i < kCount; ++i) {
    if (File(i).IsOpen()) IoCheck(File(i).Close(), "close of", File(i).Name());
  }
}

namespace {

// The low and the high eight bytes of a vector stored at `at`, which need
// not be aligned (movq, movhps).
[[gnu::always_inline]] inline void StoreLow(char* at, __m128i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(at), v);
}
[[gnu::always_inline]] inline void StoreHigh(char* at, __m128i v) {
  _mm_storeh_pi(reinterpret_cast<__m64*>(at), _mm_castsi128_ps(v));
}

// lamspec.dat's row laid out at once, two fields a vector at fixed places,
// where the file's buffer has room for the row and every field's text fits
// its eight characters, as in nearly every row: the bytes are those of the
// field-by-field writer, and nothing can fail before they are taken into
// the buffer. False, with nothing taken, otherwise: as soon as a value's
// exponent refuses it, or at the end when a rounded magnitude is too large.
bool ComposeNarrowSpectrumRow(rt::TextFile& file, double x, const ComponentList& components, const ListValues& values,
                              double spectrum) {
  using rt::fixed_short::NarrowHalves;
  using rt::fixed_short::NarrowPair;
  static_assert(kWavelengthField.width == 8 && kLineValueField.width == 8 && kSpectrumField.width == 8);
  constexpr std::size_t kField = 8;
  const std::size_t length = (kField + 1) * (1 + 2 * static_cast<std::size_t>(components.Count)) + 1 + kField + 2;
  char* const row = file.Reserve(length);
  if (row == nullptr) return false;
  __m128i x_halves;
  __m128i spectrum_halves;
  if (!NarrowHalves<kWavelengthField.decimals>(x, x_halves) ||
      !NarrowHalves<kSpectrumField.decimals>(spectrum, spectrum_halves))
    return false;
  __m128i over = _mm_setzero_si128();
  // The wavelength first, the spectrum last.
  const __m128i ends = NarrowPair<kWavelengthField.decimals, kSpectrumField.decimals>(x_halves, spectrum_halves, over);
  StoreLow(row, ends);
  row[kField] = ' ';
  char* at = row + kField + 1;
  const int count = components.Count;  // read once: the row's stores might reach it
  for (int i = 1; i <= count; ++i, at += 2 * kField + 1) {
    __m128i alpha;
    __m128i beta;
    if (!NarrowHalves<kLineValueField.decimals>(values.Items[i].Alpha, alpha) ||
        !NarrowHalves<kLineValueField.decimals>(values.Items[i].Beta, beta))
      return false;
    const __m128i lines = NarrowPair<kLineValueField.decimals, kLineValueField.decimals>(alpha, beta, over);
    StoreLow(at, lines);
    at[kField] = ' ';
    StoreHigh(at + kField + 1, lines);
  }
  at[0] = ' ';
  StoreHigh(at + 1, ends);
  at[kField + 1] = '\r';
  at[kField + 2] = '\n';
  if (!rt::fixed_short::NarrowFit(over)) return false;
  file.Commit(at + kField + 3);
  return true;
}

// The row field by field, each checked: out of line, so that the composed
// row saves no registers and takes no room for it.
[[gnu::noinline]] void WriteSpectrumRowByFields(rt::TextFile& file, double x, const ComponentList& components,
                                                const ListValues& values, double spectrum) {
  RowWriter(file).Fixed(x, kWavelengthField).Blank().Check();
  WriteValues(components, values, file);
  RowWriter(file).Blank().Fixed(spectrum, kSpectrumField).End().Check();
}

}  // namespace

void WriteSpectrumRow(rt::TextFile& file, double x, const ComponentList& components, const ListValues& values,
                      double spectrum) {
  if (ComposeNarrowSpectrumRow(file, x, components, values, spectrum)) return;
  WriteSpectrumRowByFields(file, x, components, values, spectrum);
}

void WriteReportRow(rt::TextFile& file, Real6 relative_error) {
  RowWriter(file).Fixed(relative_error, kErrorField).End().Check();
}

void WritePointRow(rt::TextFile& file, Real6 wavelength, Real6 intensity) {
  RowWriter(file).Fixed(wavelength, kWavelengthField).Blank().Fixed(intensity, kIntensityField).End().Check();
}

void WriteValues(const LineValues& values, rt::TextFile& file) {
  RowWriter(file).Fixed(values.Alpha, kLineValueField).Blank().Fixed(values.Beta, kLineValueField).Check();
}

void WriteValues(const ComponentList& list, const ListValues& values, rt::TextFile& file) {
  for (int i = 1; i <= list.Count; ++i) WriteValues(values.Items[i], file);
}

}  // namespace lamspec
