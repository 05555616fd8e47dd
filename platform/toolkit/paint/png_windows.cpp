// PNG files on Windows, with the Windows Imaging Component: ReadPng
// (image_cache.h) and WritePng (painter.h).
#include <wincodec.h>
#include <windows.h>

#include <filesystem>
#include <iostream>

#include "platform/toolkit/paint/image_cache.h"
#include "platform/toolkit/paint/painter.h"

namespace toolkit::paint {
namespace {

// Formats an HRESULT as eight hex digits with a 0x prefix for error messages; for example, E_FAIL
// prints as 0x80004005.
std::string HresultText(HRESULT result) {
  char text[16];
  snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Builds the path from char8_t units so that the bytes are read as UTF-8 rather than in the active
// code page, then returns the wide form that the WIC calls take.
std::wstring WidePath(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

// Releases a COM pointer when it goes out of scope.
template <typename T>
struct Owned {
  // Null until a COM call fills it through operator&.
  T* p = nullptr;
  ~Owned() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
  // Lets `&owned` be passed where a creating call expects a T** output, so the call writes
  // straight into p. A pointer already held would not be released, so each Owned is filled once.
  T** operator&() { return &p; }
};

// The imaging factory of this thread. WIC is a COM server: the thread must
// be in an apartment, which the window thread already is; a test's main
// thread is put in one here, for the life of the process.
IWICImagingFactory* ImagingFactory(std::string* error) {
  // Created once per thread and never released, so later calls skip all COM setup.
  thread_local IWICImagingFactory* factory = nullptr;
  if (factory) return factory;
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // RPC_E_CHANGED_MODE means the thread is already in a multithreaded apartment, where COM still
  // works, so it is not treated as a failure.
  if (FAILED(result) && result != RPC_E_CHANGED_MODE) {
    *error = "COM is not available (" + HresultText(result) + ")";
    return nullptr;
  }
  result = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER,
                            IID_PPV_ARGS(&factory));
  if (FAILED(result)) {
    *error = "the Windows Imaging Component is not available (" + HresultText(result) + ")";
    // Left null so that the next call tries again instead of caching a failed creation.
    factory = nullptr;
  }
  return factory;
}

}  // namespace

bool ReadPng(const std::string& path, Bitmap* out, std::string* error) {
  std::string why;
  // Every failure sets `why` and returns false, so `error` is written in one place, and only when
  // the caller passed one.
  bool ok = [&] {
    IWICImagingFactory* factory = ImagingFactory(&why);
    if (!factory) return false;
    Owned<IWICBitmapDecoder> decoder;
    HRESULT result = factory->CreateDecoderFromFilename(
        WidePath(path).c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand, &decoder);
    // A missing file or directory gets its own message; every other open failure reads as "not a
    // PNG image".
    if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ||
        result == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)) {
      why = "file not found";
      return false;
    }
    GUID format{};
    // Short-circuit order matters: decoder is used only after it was created. A file that decodes
    // in another container format is still rejected.
    if (FAILED(result) || FAILED(decoder->GetContainerFormat(&format)) ||
        format != GUID_ContainerFormatPng) {
      why = "not a PNG image";
      return false;
    }
    Owned<IWICBitmapFrameDecode> frame;
    Owned<IWICFormatConverter> converter;
    UINT width = 0, height = 0;
    // Premultiplied BGRA in memory is 0xAARRGGBB premultiplied as integers.
    if (FAILED(decoder->GetFrame(0, &frame)) || FAILED(factory->CreateFormatConverter(&converter)) ||
        FAILED(converter->Initialize(frame.p, GUID_WICPixelFormat32bppPBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0) {
      why = "cannot decode the PNG image";
      return false;
    }
    out->width = static_cast<int>(width);
    out->height = static_cast<int>(height);
    // One uint32_t per pixel, rows packed with no padding.
    out->pixels.assign(static_cast<size_t>(width) * height, 0);
    // The stride is width * 4 bytes and the total is width * height * 4; for example, a 3×2 image
    // copies 6 pixels into 24 bytes.
    result = converter->CopyPixels(nullptr, width * 4, width * height * 4,
                                   reinterpret_cast<BYTE*>(out->pixels.data()));
    if (FAILED(result)) {
      why = "cannot decode the PNG image (" + HresultText(result) + ")";
      return false;
    }
    return true;
  }();
  if (!ok && error) *error = why;
  return ok;
}

// `stride` counts pixels, not bytes: it is used as an index step into `pixels`.
bool WritePng(const uint32_t* pixels, int width, int height, int stride, const std::string& path) {
  auto fail = [&](const std::string& why) {
    std::cerr << "Painter: cannot write " << path << ": " << why << std::endl;
    return false;
  };
  // A stride smaller than width would make rows overlap, so it is refused along with null pixels
  // and empty sizes.
  if (!pixels || width <= 0 || height <= 0 || stride < width) {
    std::cerr << "Painter: no image to write to " << path << std::endl;
    return false;
  }
  std::string why;
  IWICImagingFactory* factory = ImagingFactory(&why);
  if (!factory) return fail(why);
  // PNG holds straight alpha: undo the premultiplication, as cairo does.
  std::vector<uint32_t> straight(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t p = pixels[static_cast<size_t>(y) * stride + x];
      uint32_t a = p >> 24;
      // Rounded division back to straight alpha. With a = 128 and a premultiplied channel of 64:
      // (64 * 255 + 64) / 128 = 128. Opaque pixels pass through unchanged, and fully transparent
      // ones become all zero.
      if (a != 0 && a != 255) {
        auto channel = [&](int shift) { return ((((p >> shift) & 0xFF) * 255 + a / 2) / a) << shift; };
        p = a << 24 | channel(16) | channel(8) | channel(0);
      } else if (a == 0) {
        p = 0;
      }
      // `straight` is packed with `width` as its stride, so WritePixels receives a tight buffer
      // whatever the caller's stride was.
      straight[static_cast<size_t>(y) * width + x] = p;
    }
  }
  Owned<IWICStream> stream;
  Owned<IWICBitmapEncoder> encoder;
  Owned<IWICBitmapFrameEncode> frame;
  HRESULT result = factory->CreateStream(&stream);
  // The stream is initialized only if it was created; one check then reports either failure.
  if (SUCCEEDED(result)) result = stream->InitializeFromFilename(WidePath(path).c_str(), GENERIC_WRITE);
  if (FAILED(result)) return fail("cannot create the file (" + HresultText(result) + ")");
  // SetPixelFormat may replace `format` with the nearest format the encoder supports. The
  // comparison after it refuses anything except straight BGRA, because that is how `straight` is
  // laid out.
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (FAILED(result = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
      FAILED(result = encoder->Initialize(stream.p, WICBitmapEncoderNoCache)) ||
      FAILED(result = encoder->CreateNewFrame(&frame, nullptr)) ||
      FAILED(result = frame->Initialize(nullptr)) ||
      FAILED(result = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height))) ||
      FAILED(result = frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat32bppBGRA ||
      FAILED(result = frame->WritePixels(static_cast<UINT>(height), static_cast<UINT>(width) * 4,
                                         static_cast<UINT>(straight.size() * 4),
                                         reinterpret_cast<BYTE*>(straight.data()))) ||
      FAILED(result = frame->Commit()) || FAILED(result = encoder->Commit())) {
    return fail("the PNG encoder refused the image (" + HresultText(result) + ")");
  }
  return true;
}

}  // namespace toolkit::paint
