#include "lamspec/model.h"

#include "lamspec/profiletable.h"
#include "tekstr/tekstr.h"

namespace lamspec {

namespace {
constexpr int kSymbolLength = 2;  // characters of an element symbol
constexpr long double kFittedStartAmplitude = 10.0L;
constexpr long double kBuiltInAmplitude = 1000.0L;  // Cu and Ni in the true spectrum

// 4096 slots: the pairs of the fit (measured points and line centres), which
// every objective evaluation looks up again, are far fewer; the grid's pairs
// come a few times each in quick succession.
constexpr int kProfileSlotBits = 12;
ProfileTable<kProfileSlotBits> g_profiles;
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
  g_profiles.Forget();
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

void LineComponent::SetAlphaAmplitude(Real6 a) {
  AlphaAmplitude = a;
  Amplitude = a;
}

void LineComponent::SetBetaAmplitude(Real6 a) { BetaAmplitude = a; }

Real6 LineProfile(Real6 d) {
  const long double k = ProfileConstant;
  double den = static_cast<double>(k * d * d + 1.0L);
  if (den != 0.0) den = static_cast<double>(1.0L / static_cast<long double>(den));
  return Real6::Store(den);
}

double LineProfileDouble(double d) { return LineProfile(Real6::Store(d)).ToDouble(); }

long double LineComponent::AlphaLineValue(Real6 x) const {
  return static_cast<long double>(AlphaAmplitude) * g_profiles.At(x, AlphaWavelength);
}

long double LineComponent::BetaLineValue(Real6 x) const {
  return static_cast<long double>(BetaAmplitude) * g_profiles.At(x, BetaWavelength);
}

Real6 LineComponent::Value(Real6 x) const {
  const long double alpha = AlphaLineValue(x);
  const long double beta = BetaLineValue(x);
  return Real6::Store(alpha + beta);
}

void ComponentList::Init() { Count = 0; }

void ComponentList::Add(const ShortStr& symbol, Real6 amplitude) {
  if (Count >= kListCapacity) return;
  ++Count;
  Items[Count].Init(symbol, amplitude);
}

Real6 ComponentList::Spectrum(Real6 x) const {
  double sum = 0.0;
  for (int i = 1; i <= Count; ++i) {
    sum = static_cast<double>(static_cast<long double>(Items[i].Value(x)) + sum);
  }
  return Real6::Store(sum);
}

void ComponentList::EstimateFrom(ComponentList reference) {
  for (int i = 1; i <= Count; ++i) {
    LineComponent& item = Items[i];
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
