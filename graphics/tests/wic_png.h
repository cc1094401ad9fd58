// Reading a PNG back as pixels on Windows, with the Windows Imaging
// Component, for the tests of the Windows build (on other systems
// testsupport/png.h reads it with libpng). Link ole32 and windowscodecs.
#pragma once

#include <objbase.h>
#include <wincodec.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "testsupport/png.h"

namespace graph::testing {

// Reads the PNG at `path`; false with `why` when it cannot be read.
inline bool ReadPngWithWic(const std::string& path, testsupport::Picture& out, std::string& why) {
  // CoInitializeEx also succeeds with S_FALSE when COM is already running on this thread, and that
  // call needs its own CoUninitialize. A failed start, such as a thread already in another
  // apartment mode, must not be balanced. Being declared first, `com` is destroyed last, on both
  // return paths.
  struct Com {
    HRESULT started = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ~Com() {
      if (SUCCEEDED(started)) CoUninitialize();
    }
  } com;
  // These stay null until their step succeeds, so the release loop can tell what was made.
  IWICImagingFactory* factory = nullptr;
  IWICBitmapDecoder* decoder = nullptr;
  IWICBitmapFrameDecode* frame = nullptr;
  IWICPalette* palette = nullptr;
  IWICFormatConverter* converter = nullptr;
  const std::wstring wide(path.begin(), path.end());  // the tests' paths are ASCII
  UINT width = 0, height = 0, colours = 0;
  WICPixelFormatGUID format{};
  // From here each step runs only if `hr` still holds success, so the first failure skips the rest
  // and its code reaches the message.
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
  if (SUCCEEDED(hr))
    hr = factory->CreateDecoderFromFilename(wide.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                            &decoder);
  if (SUCCEEDED(hr)) hr = decoder->GetFrame(0, &frame);
  if (SUCCEEDED(hr)) hr = frame->GetSize(&width, &height);
  if (SUCCEEDED(hr)) hr = frame->GetPixelFormat(&format);
  // Taken from the frame itself, since the conversion below turns palette indexes into plain
  // colours. After a failure before GetPixelFormat, `format` is all zeros and matches none of
  // these.
  out.indexed =
      IsEqualGUID(format, GUID_WICPixelFormat8bppIndexed) || IsEqualGUID(format, GUID_WICPixelFormat4bppIndexed) ||
      IsEqualGUID(format, GUID_WICPixelFormat2bppIndexed) || IsEqualGUID(format, GUID_WICPixelFormat1bppIndexed);
  out.palette_size = 0;
  if (SUCCEEDED(hr) && out.indexed) {
    hr = factory->CreatePalette(&palette);
    if (SUCCEEDED(hr)) hr = frame->CopyPalette(palette);
    if (SUCCEEDED(hr)) hr = palette->GetColorCount(&colours);
    out.palette_size = static_cast<int>(colours);
  }
  // Four bytes a pixel, multiplied as size_t; empty if the size was never read.
  std::vector<std::uint8_t> bgra(std::size_t{width} * height * 4);
  if (SUCCEEDED(hr)) hr = factory->CreateFormatConverter(&converter);
  if (SUCCEEDED(hr))
    hr = converter->Initialize(frame, GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                               WICBitmapPaletteTypeCustom);
  if (SUCCEEDED(hr)) hr = converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(bgra.size()), bgra.data());
  // Must come before the returns, while COM is still running.
  for (IUnknown* held : std::initializer_list<IUnknown*>{converter, palette, frame, decoder, factory})
    if (held != nullptr) held->Release();
  if (FAILED(hr)) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
    why = path + ": the Windows Imaging Component cannot read it (HRESULT " + code + ")";
    return false;
  }
  out.width = static_cast<int>(width);
  out.height = static_cast<int>(height);
  out.rgb.clear();
  // Swaps blue and red and drops alpha: bytes 10, 20, 30, 255 become 30, 20, 10.
  for (std::size_t i = 0; i < bgra.size(); i += 4) out.rgb.insert(out.rgb.end(), {bgra[i + 2], bgra[i + 1], bgra[i]});
  return true;
}

}  // namespace graph::testing
