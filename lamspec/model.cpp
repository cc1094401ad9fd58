#include "lamspec/model.h"

#include "tekstr/tekstr.h"

namespace lamspec {

const Real6 LineWidth = Real6::Store(0.05L);
Real6 ProfileConstant;
ElementRow ElementTable[kElementTableCapacity + 1];
std::int16_t ElementCount = 0;
ComponentList TrueComponents;
ComponentList FittedComponents;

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
  Symbol = symbol.Sub(1, 2);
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

namespace {

// The profile of a line centred at `centre`, at wavelength x: the distance is
// formed in extended precision and handed over as a double.
//
// A run evaluates the same few thousand (wavelength, centre) pairs over and
// over: the grid for the file, the plot and the spectrum, and the measured
// points at every step of the fit. So the values are remembered, by the bits
// of x and of the centre, for the profile constant they were computed with;
// the table only ever returns what the computation itself gave for the same
// bits.
class ProfileTable {
 public:
  double At(Real6 x, Real6 centre) {
    if (ProfileConstant.Bits() != constant_) [[unlikely]] Forget();
    const std::uint64_t xb = x.Bits();
    const std::uint64_t cb = centre.Bits();
    // 48 bits of x and the low 16 of the centre; the centre's high 32 bits.
    const std::uint64_t key_low = xb | (cb << 48);
    const auto key_high = static_cast<std::uint32_t>(cb >> 16);
    Entry& e = entries_[Slot(xb, cb)];
    if (e.key_low != key_low || e.key_high != key_high || !e.used) [[unlikely]] {
      const long double distance = static_cast<long double>(x) - centre;
      e = {key_low, key_high, true, LineProfileDouble(static_cast<double>(distance))};
    }
    return e.value;
  }

 private:
  static constexpr int kSlotBits = 12;
  struct Entry {
    std::uint64_t key_low;
    std::uint32_t key_high;
    bool used;
    double value;
  };
  static std::size_t Slot(std::uint64_t xb, std::uint64_t cb) {
    return static_cast<std::size_t>(((xb ^ (cb * 0x9E3779B97F4A7C15ull)) * 0xC2B2AE3D27D4EB4Full) >>
                                    (64 - kSlotBits));
  }
  void Forget() {
    for (Entry& e : entries_) e.used = false;
    constant_ = ProfileConstant.Bits();
  }

  std::uint64_t constant_ = 0;
  Entry entries_[std::size_t{1} << kSlotBits];
};

ProfileTable g_profiles;

}  // namespace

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
  FittedComponents.Add(symbol, Real6::Store(10.0L));
}

void StartModel() {
  ComputeProfileConstant();
  FillElementTable();
  TrueComponents.Init();
  FittedComponents.Init();
  AddElement("Cu", Real6::Store(1000.0L));
  AddElement("Ni", Real6::Store(1000.0L));
}

}  // namespace lamspec
