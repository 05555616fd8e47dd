// Text measurement with DirectWrite, in a private collection of the fonts of
// the data folder. See text_measure.h and directwrite_text.h.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/toolkit/paint/directwrite_text.h"
#include "platform/toolkit/paint/text_measure.h"

namespace toolkit::paint {
namespace {

// Enough for every text of a UI at every width it is laid out at; a UI that
// keeps producing new texts starts over rather than growing without end.
constexpr size_t kMaxCachedRuns = 20000;

void LogLine(const std::string& text) {
  std::cerr << "Text measurement: " << text << std::endl;
}

std::string Utf8(const std::wstring& wide) {
  if (wide.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::wstring DefaultFontFolder() {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = 0;
  while ((length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()))) ==
         path.size()) {
    path.resize(path.size() * 2);
  }
  path.resize(length);
  return (std::filesystem::path(path).parent_path() / L"data" / L"fonts").wstring();
}

std::wstring& ConfiguredFontFolder() {
  static std::wstring folder;
  return folder;
}

// The font files of a folder, one after the other, for DirectWrite.
class FontFileEnumerator final : public IDWriteFontFileEnumerator {
 public:
  FontFileEnumerator(IDWriteFactory* factory, std::vector<std::wstring> paths)
      : factory_(factory), paths_(std::move(paths)) {
    factory_->AddRef();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(IDWriteFontFileEnumerator)) {
      *object = static_cast<IDWriteFontFileEnumerator*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasCurrent) override {
    *hasCurrent = FALSE;
    ReleaseCurrent();
    while (next_ < paths_.size()) {
      const std::wstring& path = paths_[next_++];
      HRESULT result = factory_->CreateFontFileReference(path.c_str(), nullptr, &current_);
      if (SUCCEEDED(result)) {
        *hasCurrent = TRUE;
        return S_OK;
      }
      LogLine("cannot open the font " + Utf8(path));
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentFontFile(IDWriteFontFile** file) override {
    *file = current_;
    if (!current_) return E_FAIL;
    current_->AddRef();
    return S_OK;
  }

 private:
  ~FontFileEnumerator() {
    ReleaseCurrent();
    factory_->Release();
  }
  void ReleaseCurrent() {
    if (current_) current_->Release();
    current_ = nullptr;
  }

  IDWriteFactory* factory_;
  std::vector<std::wstring> paths_;
  size_t next_ = 0;
  IDWriteFontFile* current_ = nullptr;
  ULONG references_ = 1;
};

// Makes a collection of the font files of the folder named by the key.
class FolderCollectionLoader final : public IDWriteFontCollectionLoader {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
    if (id == __uuidof(IUnknown) || id == __uuidof(IDWriteFontCollectionLoader)) {
      *object = static_cast<IDWriteFontCollectionLoader*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One loader for the process, never freed.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // The key is the folder's path and, after a newline, the number of the
  // load (a factory may keep the collection it made for a key: a new key
  // makes it read the folder again), as UTF-16 code units.
  HRESULT STDMETHODCALLTYPE CreateEnumeratorFromKey(IDWriteFactory* factory, const void* key,
                                                    UINT32 keySize,
                                                    IDWriteFontFileEnumerator** out) override {
    std::wstring folder(static_cast<const wchar_t*>(key), keySize / sizeof(wchar_t));
    folder = folder.substr(0, folder.rfind(L'\n'));
    std::vector<std::wstring> paths;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::wstring extension = entry.path().extension().wstring();
      std::transform(extension.begin(), extension.end(), extension.begin(), ::towlower);
      if (extension == L".ttf" || extension == L".otf") paths.push_back(entry.path().wstring());
    }
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) LogLine("no fonts in " + Utf8(folder));
    *out = new FontFileEnumerator(factory, std::move(paths));
    return S_OK;
  }
};

// The factory and the private collection every layout uses.
struct Fonts {
  IDWriteFactory* factory = nullptr;
  IDWriteFontCollection* collection = nullptr;
  FolderCollectionLoader loader;
  int loads = 0;
  std::map<std::wstring, bool> families;  // found in the collection or not
  std::set<std::wstring> reportedFamilies;

  Fonts() {
    HRESULT result = DWriteCreateFactory(DWRITE_FACTORY_TYPE_ISOLATED, __uuidof(IDWriteFactory),
                                         reinterpret_cast<IUnknown**>(&factory));
    if (FAILED(result)) {
      LogLine("DirectWrite is not available (error " + std::to_string(result) + ")");
      factory = nullptr;
      return;
    }
    factory->RegisterFontCollectionLoader(&loader);
    Load();
  }

  void Load() {
    if (collection) collection->Release();
    collection = nullptr;
    families.clear();
    reportedFamilies.clear();
    std::wstring folder = FontFolder();
    std::wstring key = folder + L'\n' + std::to_wstring(++loads);
    HRESULT result = factory->CreateCustomFontCollection(
        &loader, key.c_str(), static_cast<UINT32>(key.size() * sizeof(wchar_t)), &collection);
    if (FAILED(result)) {
      LogLine("cannot load the fonts of " + Utf8(folder));
      collection = nullptr;
    }
  }

  // Whether the data folder's fonts have `family`.
  bool Has(const std::wstring& family) {
    auto found = families.find(family);
    if (found != families.end()) return found->second;
    UINT32 index = 0;
    BOOL exists = FALSE;
    if (collection) collection->FindFamilyName(family.c_str(), &index, &exists);
    families.emplace(family, exists != FALSE);
    return exists;
  }

  // Says once per family, on standard error, when the family is not among
  // the data folder's fonts and the default family stands in for it.
  void CheckFamily(const std::wstring& family) {
    if (!reportedFamilies.insert(family).second || Has(family)) return;
    LogLine("font family \"" + Utf8(family) + "\" is not in " + Utf8(FontFolder()) +
            "; using \"" + kDefaultTextFamily + "\" instead");
  }

  struct Box {
    double ascent;
    double height;
  };
  // The hhea ascender and descender of the face `style` is set in, at its
  // size; none when the face is not among the data folder's fonts.
  std::optional<Box> LineBox(const TextRunStyle& style) {
    std::wstring family = Wide(style.family.empty() ? kDefaultTextFamily : style.family);
    if (!Has(family)) family = Wide(kDefaultTextFamily);
    UINT32 index = 0;
    BOOL exists = FALSE;
    if (!collection || FAILED(collection->FindFamilyName(family.c_str(), &index, &exists)) ||
        !exists) {
      return std::nullopt;
    }
    const auto weight = static_cast<DWRITE_FONT_WEIGHT>(std::clamp(style.fontWeight, 100, 999));
    std::optional<Box> box;
    IDWriteFontFamily* fontFamily = nullptr;
    IDWriteFont* font = nullptr;
    IDWriteFontFace* face = nullptr;
    if (SUCCEEDED(collection->GetFontFamily(index, &fontFamily)) &&
        SUCCEEDED(fontFamily->GetFirstMatchingFont(weight, DWRITE_FONT_STRETCH_NORMAL,
                                                   DWRITE_FONT_STYLE_NORMAL, &font)) &&
        SUCCEEDED(font->CreateFontFace(&face))) {
      const void* data = nullptr;
      UINT32 size = 0;
      void* context = nullptr;
      BOOL found = FALSE;
      DWRITE_FONT_METRICS design{};
      face->GetMetrics(&design);
      if (SUCCEEDED(face->TryGetFontTable(DWRITE_MAKE_OPENTYPE_TAG('h', 'h', 'e', 'a'), &data,
                                          &size, &context, &found)) &&
          found) {
        if (size >= 10 && design.designUnitsPerEm > 0) {
          auto bigEndian16 = [&](int offset) {
            const auto* bytes = static_cast<const uint8_t*>(data) + offset;
            return static_cast<int16_t>(bytes[0] << 8 | bytes[1]);
          };
          const double toPixels = std::clamp(style.fontSize, 0.01, 10000.0) /
                                  design.designUnitsPerEm;
          const int ascender = bigEndian16(4), descender = bigEndian16(6);
          box = Box{ascender * toPixels, (ascender - descender) * toPixels};
        }
        face->ReleaseFontTable(context);
      }
    }
    if (face) face->Release();
    if (font) font->Release();
    if (fontFamily) fontFamily->Release();
    return box;
  }

  static Fonts& Shared() {
    static Fonts* fonts = new Fonts();
    return *fonts;
  }
};

}  // namespace

void SetFontFolder(const std::wstring& folder) {
  ConfiguredFontFolder() = folder;
}

bool HasFontFamily(const std::string& family) {
  Fonts& fonts = Fonts::Shared();
  return fonts.factory && fonts.Has(Wide(family));
}

std::wstring FontFolder() {
  return ConfiguredFontFolder().empty() ? DefaultFontFolder() : ConfiguredFontFolder();
}

IDWriteTextLayout* NewTextLayout(std::string_view utf8, const TextRunStyle& style) {
  Fonts& fonts = Fonts::Shared();
  if (!fonts.factory) return nullptr;
  std::wstring family = Wide(style.family.empty() ? kDefaultTextFamily : style.family);
  fonts.CheckFamily(family);
  if (!fonts.Has(family)) family = Wide(kDefaultTextFamily);
  const auto weight = static_cast<DWRITE_FONT_WEIGHT>(std::clamp(style.fontWeight, 100, 999));
  // Sizes are in logical pixels (DirectWrite's device-independent pixels).
  const float size = static_cast<float>(std::clamp(style.fontSize, 0.01, 10000.0));
  IDWriteTextFormat* format = nullptr;
  HRESULT result =
      fonts.factory->CreateTextFormat(family.c_str(), fonts.collection, weight,
                                      DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, size,
                                      L"en-us", &format);
  if (FAILED(result)) {
    LogLine("cannot make a text format for \"" + Utf8(family) + "\"");
    return nullptr;
  }
  format->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
  std::wstring text = Wide(utf8);
  IDWriteTextLayout* layout = nullptr;
  result = fonts.factory->CreateTextLayout(text.c_str(), static_cast<UINT32>(text.size()), format,
                                           1.0e6f, 1.0e6f, &layout);
  format->Release();
  if (FAILED(result)) {
    LogLine("cannot lay out a run of " + std::to_string(utf8.size()) + " bytes");
    return nullptr;
  }
  return layout;
}

struct TextMeasurer::Impl {
  std::unordered_map<std::string, TextMetrics> cache;
  std::string key;  // reused for lookups
};

TextMeasurer::TextMeasurer() : impl_(std::make_unique<Impl>()) {}
TextMeasurer::~TextMeasurer() = default;

TextMeasurer& TextMeasurer::Shared() {
  static TextMeasurer* measurer = new TextMeasurer();
  return *measurer;
}

TextMetrics TextMeasurer::Measure(std::string_view utf8, const TextRunStyle& style) {
  Impl& m = *impl_;
  const std::string_view family =
      style.family.empty() ? std::string_view(kDefaultTextFamily) : std::string_view(style.family);
  // Key: size and weight as bytes, the family, then the text.
  m.key.clear();
  m.key.append(reinterpret_cast<const char*>(&style.fontSize), sizeof(style.fontSize));
  m.key.append(reinterpret_cast<const char*>(&style.fontWeight), sizeof(style.fontWeight));
  m.key.append(family);
  m.key.push_back('\0');
  m.key.append(utf8);
  if (auto found = m.cache.find(m.key); found != m.cache.end()) return found->second;

  TextMetrics metrics;
  if (IDWriteTextLayout* layout = NewTextLayout(utf8, style)) {
    DWRITE_TEXT_METRICS text{};
    DWRITE_LINE_METRICS line{};
    UINT32 lines = 0;
    if (SUCCEEDED(layout->GetMetrics(&text)) &&
        SUCCEEDED(layout->GetLineMetrics(&line, 1, &lines)) && lines >= 1) {
      // Trailing spaces take room on a line as they do with pango.
      metrics.width = text.widthIncludingTrailingWhitespace;
      metrics.lineHeight = line.height;
      metrics.ascent = line.baseline;
    }
    layout->Release();
    // The line box is the font's own ascender and descender (its hhea
    // table), as the toolkit sets lines on every platform. DirectWrite's
    // line metrics use the Windows ascent and descent of the OS/2 table,
    // which for Roboto make lines 12 % taller than on Linux.
    if (auto box = Fonts::Shared().LineBox(style)) {
      metrics.lineHeight = box->height;
      metrics.ascent = box->ascent;
    }
  }
  if (m.cache.size() >= kMaxCachedRuns) m.cache.clear();
  m.cache.emplace(m.key, metrics);
  return metrics;
}

void TextMeasurer::ReloadFonts() {
  Fonts& fonts = Fonts::Shared();
  if (fonts.factory) fonts.Load();
  impl_->cache.clear();
}

size_t TextMeasurer::cachedRuns() const {
  return impl_->cache.size();
}

}  // namespace toolkit::paint
