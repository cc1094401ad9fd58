/*
 * Turns element symbols and amplitudes into a spectrum. A component copies its wavelengths and
 * ratio out of the element table when it is added, so the table must be filled first and later
 * changes to it do not reach the component. Profiles are then formed for each wavelength, by the
 * line model where Lines is set and by the built-in Lorentzian elsewhere, and a list weights them
 * by its amplitudes and sums them.
 */
#include "model/model.h"

#include "model/line_model.h"
#include "tekstr/tekstr.h"

namespace lamspec {

namespace {
constexpr int kSymbolLength = 2;  // characters of an element symbol
}  // namespace

void ElementTable::Fill() {
  struct Row {
    const char* symbol;
    long double alpha, beta, ratio;
  };
  // Wavelengths in Å; the ratio is the K-beta amplitude relative to K-alpha.
  static constexpr Row kRows[] = {
      {"Cu", 1.54L, 1.3806L, 0.2L}, {"Ni", 1.656L, 1.5L, 0.2L},   {"Fe", 1.936L, 1.757L, 0.2L},
      {"Zn", 1.435L, 1.295L, 0.2L}, {"Co", 1.789L, 1.621L, 0.2L},
  };
  int i = 0;
  for (const Row& r : kRows) {
    // Incremented before use, so Cu lands in Rows[1] and i ends as the number of rows.
    ElementRow& row = Rows[++i];
    row.Symbol = ShortStr(r.symbol);
    row.AlphaWavelength = Real6::Store(r.alpha);
    row.BetaWavelength = Real6::Store(r.beta);
    row.BetaRatio = Real6::Store(r.ratio);
  }
  ElementCount = static_cast<std::int16_t>(i);
}

void ElementTable::FillFrom(const ElementLines* entries, int count) {
  ElementCount = 0;
  // Entries past the table's capacity are dropped without a sign: 12 entries leave ElementCount at
  // 10.
  for (int i = 0; i < count && i < kElementTableCapacity; ++i) {
    const ElementLines& e = entries[i];
    ElementRow& row = Rows[++ElementCount];
    row.Symbol = ShortStr(e.Name());
    // Takes the first member alone and converts no unit, so the caller must have ruled out lines
    // of several members and positions in keV, as StartModel does with NeedsLineModel.
    row.AlphaWavelength = Real6::Store(e.Alpha.Members[0].Position);
    row.BetaWavelength = Real6::Store(e.Beta.Members[0].Position);
    row.BetaRatio = Real6::Store(e.BetaRatio);
  }
}

const ElementRow* ElementTable::Find(const ShortStr& symbol) const {
  const ShortStr key = tekstr::upper(symbol);
  for (int i = 1; i <= ElementCount; ++i) {
    if (tekstr::upper(Rows[i].Symbol) == key) return &Rows[i];
  }
  return nullptr;
}

void LineComponent::Init(const ElementTable& table, const ShortStr& symbol, Real6 amplitude) {
  Symbol = symbol.Sub(1, kSymbolLength);
  const ElementRow* row = table.Find(Symbol);
  if (row == nullptr) return;
  AlphaWavelength = row->AlphaWavelength;
  BetaWavelength = row->BetaWavelength;
  BetaRatio = row->BetaRatio;
  Amplitude = amplitude;
  AlphaAmplitude = amplitude;
  // An amplitude of 1000 with Cu's ratio of 0.2 gives a K-beta amplitude of about 200.
  BetaAmplitude = Real6::Store(static_cast<long double>(AlphaAmplitude) * BetaRatio);
}

Real6 LineProfile(Real6 d) { return Real6::Store(ProfileAtDistance(d.ToDouble(), ProfileConstant)); }

double LineProfileDouble(double d) { return ProfileAtDistance(Real6::Rounded(d), ProfileConstant); }

LineProfiles LineComponent::ProfilesAt(Real6 x) const {
  if (Lines != nullptr) {
    return {static_cast<double>(Lines->ProfileAt(Slot, Line::kAlpha, x)),
            static_cast<double>(Lines->ProfileAt(Slot, Line::kBeta, x))};
  }
  const LineCentres centres = Centres();
  const long double k = ProfileConstant;
  return {ProfileAt(x.ToDouble(), centres.Alpha, k), ProfileAt(x.ToDouble(), centres.Beta, k)};
}

long double LineComponent::AlphaLineValue(Real6 x) const {
  return static_cast<long double>(AlphaAmplitude) * ProfilesAt(x).Alpha;
}

long double LineComponent::BetaLineValue(Real6 x) const {
  return static_cast<long double>(BetaAmplitude) * ProfilesAt(x).Beta;
}

void ComponentList::Init() { Count = 0; }

void ComponentList::Add(const ElementTable& table, const ShortStr& symbol, Real6 amplitude) {
  if (Count >= kListCapacity) return;
  ++Count;
  Items[Count].Init(table, symbol, amplitude);
}

void ComponentList::ProfilesAt(Real6 x, ListProfiles& out) const {
  ListCentres centres;
  CentresInto(centres);
  ProfilesAt(x.ToDouble(), centres, out);
}

void ComponentList::ProfilesAt(double x, const ListCentres& centres, ListProfiles& out) const {
  if (Lines != nullptr) {
    // The line model places its own lines, so `centres` is not read here. Storing x as a Real6
    // loses nothing, as it already holds such a value.
    for (int i = 1; i <= Count; ++i) out.Items[i] = Items[i].ProfilesAt(Real6::Store(x));
    return;
  }
  const long double k = ProfileConstant;
  for (int i = 1; i <= Count; ++i) {
    out.Items[i] = {ProfileAt(x, centres.Items[i].Alpha, k), ProfileAt(x, centres.Items[i].Beta, k)};
  }
}

double ComponentList::BackgroundValue(double x) const { return Extra != nullptr ? Real6::Rounded(Extra->At(x)) : 0.0; }

void ComponentList::CentresInto(ListCentres& out) const {
  for (int i = 1; i <= Count; ++i) out.Items[i] = Items[i].Centres();
}

void ComponentList::AmplitudesInto(ListAmplitudes& out) const {
  for (int i = 1; i <= Count; ++i) out.Items[i] = Items[i].Amplitudes();
}

Real6 ComponentList::Spectrum(Real6 x) const {
  ListAmplitudes a;
  AmplitudesInto(a);
  ListProfiles p;
  ProfilesAt(x, p);
  return Real6::Store(SpectrumFrom(a, p, x.ToDouble()));
}

void ComponentList::EstimateFrom(ComponentList reference) {
  for (int i = 1; i <= Count; ++i) {
    LineComponent& item = Items[i];
    // The estimate is the whole spectrum's height at the line, neighbours included. With Ni at
    // amplitude 1000, its K-beta of 200 at 1.5 Å adds 200 / (1 + 1600 · 0.04²) ≈ 56 to Cu's
    // K-alpha at 1.54 Å. Reading the list being changed instead of the copy would feed these
    // raised values into the next item.
    item.AlphaAmplitude = reference.Spectrum(item.GetAlphaWavelength());
    item.BetaAmplitude = reference.Spectrum(item.GetBetaWavelength());
    // The amplitudes are written directly here, so Amplitude has to be brought in step by hand.
    item.Amplitude = item.AlphaAmplitude;
  }
}

}  // namespace lamspec
