// The screenshot on Windows: the picture is encoded by the Windows Imaging
// Component's PNG encoder, into a stream in memory, and written to the file
// by the same rules as on every platform.
#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "graphics/raster.h"
#include "graphics/screenshot.h"
#include "runtime/writeall.h"

namespace graph {
namespace {

// A COM interface held for one scope.
template <typename T>
class Held {
 public:
  Held() = default;
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (p_ != nullptr) p_->Release();
  }
  T* operator->() const { return p_; }
  T* Get() const { return p_; }
  T** Out() { return &p_; }

 private:
  T* p_ = nullptr;
};

// COM for this thread while the picture is encoded. A thread where the
// program started COM in another mode can use it as it is.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  HRESULT Result() const { return result_ == RPC_E_CHANGED_MODE ? S_OK : result_; }

 private:
  HRESULT result_;
};

// Records the first failure of a step: false from then on.
bool Step(HRESULT result, const char* what, Message& why) {
  if (SUCCEEDED(result)) return true;
  char text[128];
  std::snprintf(text, sizeof text, "the PNG encoder failed to %s (HRESULT 0x%08lX)", what,
                static_cast<unsigned long>(result));
  why.Append(text);
  return false;
}

// The screen as a PNG file, one palette index a pixel and the 16 standard
// colours, in `stream`.
bool EncodePng(const Raster& screen, IStream* stream, Message& why) {
  Held<IWICImagingFactory> factory;
  Held<IWICBitmapEncoder> encoder;
  Held<IWICBitmapFrameEncode> frame;
  Held<IPropertyBag2> options;
  Held<IWICPalette> palette;
  WICColor colours[kColours];
  for (int i = 0; i < kColours; ++i)
    colours[i] = 0xFF000000u | std::uint32_t{kPalette[i].r} << 16 | std::uint32_t{kPalette[i].g} << 8 | kPalette[i].b;
  WICPixelFormatGUID format = GUID_WICPixelFormat8bppIndexed;
  constexpr UINT kStride = kWidth;
  if (!(Step(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(factory.Out())),
             "start", why) &&
        Step(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, encoder.Out()), "start", why) &&
        Step(encoder->Initialize(stream, WICBitmapEncoderNoCache), "start", why) &&
        Step(encoder->CreateNewFrame(frame.Out(), options.Out()), "make a frame", why) &&
        Step(frame->Initialize(options.Get()), "make a frame", why) &&
        Step(frame->SetSize(kWidth, kHeight), "take the picture's size", why) &&
        Step(frame->SetPixelFormat(&format), "take an indexed picture", why)))
    return false;
  if (!IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed)) {
    why.Append("the PNG encoder does not take an indexed picture");
    return false;
  }
  // The encoder takes one byte a pixel.
  static BYTE pixels[Raster::kBytes];
  screen.CopyTo(pixels);
  return Step(factory->CreatePalette(palette.Out()), "make the palette", why) &&
         Step(palette->InitializeCustom(colours, kColours), "make the palette", why) &&
         Step(frame->SetPalette(palette.Get()), "take the palette", why) &&
         Step(frame->WritePixels(kHeight, kStride, kStride * kHeight, pixels), "take the pixels", why) &&
         Step(frame->Commit(), "finish the picture", why) && Step(encoder->Commit(), "finish the file", why);
}

}  // namespace

bool WriteScreenshot(const Raster& screen, const char* path, Message& why) {
  const ComScope com;
  if (!Step(com.Result(), "start", why)) return false;
  Held<IStream> stream;
  if (!Step(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), "get memory", why) ||
      !EncodePng(screen, stream.Get(), why))
    return false;
  HGLOBAL memory = nullptr;
  STATSTG stat{};
  if (!Step(GetHGlobalFromStream(stream.Get(), &memory), "get memory", why) ||
      !Step(stream->Stat(&stat, STATFLAG_NONAME), "get memory", why))
    return false;
  const auto* bytes = static_cast<const char*>(GlobalLock(memory));
  if (bytes == nullptr) {
    why.Append("the encoded picture cannot be read from memory");
    return false;
  }
  const std::string_view png(bytes, static_cast<std::size_t>(stat.cbSize.QuadPart));

  // Made in memory first: only now is the file touched.
  const rt::SystemError error = rt::WriteOutputFile(path, png);
  GlobalUnlock(memory);
  if (error) why.Append(std::strerror(error.number));
  return !error;
}

}  // namespace graph
