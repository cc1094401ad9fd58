#include "lamspec/model.h"

#include "tekstr/tekstr.h"

namespace lamspec {

namespace {
constexpr int kSymbolLength = 2;  // characters of an element symbol
constexpr long double kFittedStartAmplitude = 10.0L;
constexpr long double kBuiltInAmplitude = 1000.0L;  // Cu and Ni in the true spectrum

// The profile at a distance that is already a 6-byte real (held as a
// double). The denominator and the quotient are doubles.
double ProfileAtDistance(double d) {
  const long double k = ProfileConstant;
  double den = static_cast<double>(k * d * d + 1.0L);
  if (den != 0.0) den = static_cast<double>(1.0L / static_cast<long double>(den));
  return Real6::Rounded(den);
}

// The profile of a line centred at `centre`, at wavelength x: the distance
// is formed in extended precision and handed over as a double.
double ProfileAt(Real6 x, Real6 centre) {
  const long double distance = static_cast<long double>(x) - centre;
  return LineProfileDouble(static_cast<double>(distance));
}
}  // namespace

// Program-wide state is constant-initialised (zero-filled or built in):
// nothing runs for it at start-up.
constinit const Real6 LineWidth = Real6::Store(0.05L);
constinit Real6 ProfileConstant;
constinit ElementRow ElementTable[kElementTableCapacity + 1];
constinit std::int16_t ElementCount = 0;
constinit ComponentList TrueComponents;
constinit ComponentList FittedComponents;

void ComputeProfileConstant() {
  const long double w = static_cast<long double>(LineWidth) / 2.0L;
  ProfileConstant = Real6::Store(1.0L / (w * w));
}

void FillElementTable() {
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
    ElementRow& row = ElementTable[++i];
    row.Symbol = ShortStr(r.symbol);
    row.AlphaWavelength = Real6::Store(r.alpha);
    row.BetaWavelength = Real6::Store(r.beta);
    row.BetaRatio = Real6::Store(r.ratio);
  }
  ElementCount = static_cast<std::int16_t>(i);
}

void LineComponent::Init(const ShortStr& symbol, Real6 amplitude) {
  Symbol = symbol.Sub(1, kSymbolLength);
  const ShortStr key = tekstr::upper(Symbol);
  for (int i = 1; i <= ElementCount; ++i) {
    const ElementRow& row = ElementTable[i];
    if (tekstr::upper(row.Symbol) != key) continue;
    AlphaWavelength = row.AlphaWavelength;
    BetaWavelength = row.BetaWavelength;
    BetaRatio = row.BetaRatio;
    Amplitude = amplitude;
    AlphaAmplitude = amplitude;
    BetaAmplitude = Real6::Store(static_cast<long double>(AlphaAmplitude) * BetaRatio);
    return;
  }
}

Real6 LineProfile(Real6 d) { return Real6::Store(ProfileAtDistance(d.ToDouble())); }

double LineProfileDouble(double d) { return ProfileAtDistance(Real6::Rounded(d)); }

LineProfiles LineComponent::ProfilesAt(Real6 x) const {
  return {ProfileAt(x, AlphaWavelength), ProfileAt(x, BetaWavelength)};
}

long double LineComponent::AlphaLineValue(Real6 x) const {
  return static_cast<long double>(AlphaAmplitude) * ProfileAt(x, AlphaWavelength);
}

long double LineComponent::BetaLineValue(Real6 x) const {
  return static_cast<long double>(BetaAmplitude) * ProfileAt(x, BetaWavelength);
}

void ComponentList::Init() { Count = 0; }

void ComponentList::Add(const ShortStr& symbol, Real6 amplitude) {
  if (Count >= kListCapacity) return;
  ++Count;
  Items[Count].Init(symbol, amplitude);
}

void ComponentList::ProfilesAt(Real6 x, ListProfiles& out) const {
  for (int i = 1; i <= Count; ++i) out.Items[i] = Items[i].ProfilesAt(x);
}

void ComponentList::AmplitudesInto(ListAmplitudes& out) const {
  for (int i = 1; i <= Count; ++i) out.Items[i] = Items[i].Amplitudes();
}

Real6 ComponentList::Spectrum(Real6 x) const {
  ListAmplitudes a;
  AmplitudesInto(a);
  ListProfiles p;
  ProfilesAt(x, p);
  return Real6::Store(SpectrumFrom(a, p));
}

void ComponentList::EstimateFrom(ComponentList reference) {
  for (int i = 1; i <= Count; ++i) {
    LineComponent& item = Items[i];
    // The neighbouring lines are included, so the estimate lies above the true amplitude. For Cu
    // and Ni at 1000, the value at 1.54 is about 1000 + 4.8 (Cu beta) + 44.4 (Ni alpha) + 56.2 (Ni
    // beta) = 1105.
    item.AlphaAmplitude = reference.Spectrum(item.GetAlphaWavelength());
    item.BetaAmplitude = reference.Spectrum(item.GetBetaWavelength());
    item.Amplitude = item.AlphaAmplitude;
  }
}

void AddElement(const ShortStr& symbol, Real6 amplitude) {
  TrueComponents.Add(symbol, amplitude);
  FittedComponents.Add(symbol, Real6::Store(kFittedStartAmplitude));
}

void StartModel() {
  ComputeProfileConstant();
  FillElementTable();
  TrueComponents.Init();
  FittedComponents.Init();
  AddElement("Cu", Real6::Store(kBuiltInAmplitude));
  AddElement("Ni", Real6::Store(kBuiltInAmplitude));
}

}  // namespace lamspec
