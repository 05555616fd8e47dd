#include "platform/win32/uri.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/win32/uri_parser.h"
#include "platform/win32/uri_replay.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// --- BSTR -------------------------------------------------------------------

namespace {

constexpr size_t kPrefixBytes = sizeof(uint32_t);

// Like the system's string cache, freed small blocks are kept per thread and
// reused: URL parts are read and freed at a high rate. Blocks are grouped by
// capacity in steps of 32 bytes.
constexpr size_t kCacheStep = 32;
constexpr size_t kCacheClasses = 8;  // blocks up to 256 bytes
constexpr size_t kCachePerClass = 8;

struct BstrCache {
  void* blocks[kCacheClasses][kCachePerClass] = {};
  size_t counts[kCacheClasses] = {};

  ~BstrCache() {
    for (size_t c = 0; c < kCacheClasses; ++c) {
      for (size_t i = 0; i < counts[c]; ++i) std::free(blocks[c][i]);
    }
  }
};
thread_local BstrCache bstrCache;

// Size class of a block holding `total` bytes; kCacheClasses or more when
// too big to cache.
size_t CacheClass(size_t total) {
  return (total + kCacheStep - 1) / kCacheStep - 1;
}

void* AllocateBlock(size_t total) {
  const size_t c = CacheClass(total);
  if (c < kCacheClasses) {
    if (bstrCache.counts[c] > 0) return bstrCache.blocks[c][--bstrCache.counts[c]];
    return std::malloc((c + 1) * kCacheStep);
  }
  return std::malloc(total);
}

void FreeBlock(void* block, size_t total) {
  const size_t c = CacheClass(total);
  if (c < kCacheClasses && bstrCache.counts[c] < kCachePerClass) {
    bstrCache.blocks[c][bstrCache.counts[c]++] = block;
    return;
  }
  std::free(block);
}

size_t BlockBytes(uint32_t byteLength) {
  return kPrefixBytes + byteLength + sizeof(WCHAR);
}

BSTR AllocateBstr(const WCHAR* text, UINT length) {
  const size_t bytes = static_cast<size_t>(length) * sizeof(WCHAR);
  if (bytes > 0xFFFFFFF0u) return nullptr;
  const uint32_t byteLength = static_cast<uint32_t>(bytes);
  auto* block = static_cast<unsigned char*>(AllocateBlock(BlockBytes(byteLength)));
  if (!block) return nullptr;
  std::memcpy(block, &byteLength, kPrefixBytes);
  auto* chars = reinterpret_cast<WCHAR*>(block + kPrefixBytes);
  if (text) {
    std::memcpy(chars, text, bytes);
  } else {
    std::memset(chars, 0, bytes);
  }
  chars[length] = 0;
  return chars;
}

}  // namespace

BSTR SysAllocString(const WCHAR* text) {
  if (!text) return nullptr;
  return AllocateBstr(text, static_cast<UINT>(std::char_traits<WCHAR>::length(text)));
}

BSTR SysAllocStringLen(const WCHAR* text, UINT length) {
  return AllocateBstr(text, length);
}

void SysFreeString(BSTR text) {
  if (!text) return;
  unsigned char* block = reinterpret_cast<unsigned char*>(text) - kPrefixBytes;
  uint32_t byteLength;
  std::memcpy(&byteLength, block, kPrefixBytes);
  FreeBlock(block, BlockBytes(byteLength));
}

UINT SysStringLen(BSTR text) {
  if (!text) return 0;
  uint32_t byteLength;
  std::memcpy(&byteLength, reinterpret_cast<unsigned char*>(text) - kPrefixBytes, kPrefixBytes);
  return byteLength / sizeof(WCHAR);
}

// --- IUri -------------------------------------------------------------------

namespace {

using platform::uri::HostKind;
using platform::uri::ParsedUrl;
using platform::uri::Span;

class Uri;
void Recycle(Uri* uri);

// Not a RuntimeClass: a released Uri goes back to a small per-thread pool with
// its text buffer, since URLs are parsed at a high rate (every navigation
// decision parses its URL again) and most of a parse's cost was allocation.
class Uri final : public IUri {
 public:
  // `raw` is kept at the front of the text, the canonical URL after it, so a
  // parsed URL costs one string.
  bool Init(std::u16string_view raw) {
    url_.Reset();
    // The canonical form is rarely much longer than the input.
    url_.text.reserve(2 * raw.size() + 16);
    url_.text.assign(raw);
    rawSize_ = static_cast<uint32_t>(raw.size());
    return platform::uri::Parse(raw, url_);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (riid == IidOf<IUnknown>()) {
      *object = static_cast<IUnknown*>(this);
    } else if (riid == IidOf<IUri>()) {
      *object = static_cast<IUri*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) Recycle(this);
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetAbsoluteUri(BSTR* out) override {
    return Give(out, url_.View(url_.href), true);
  }
  HRESULT STDMETHODCALLTYPE GetRawUri(BSTR* out) override {
    return Give(out, url_.View(Span{0, rawSize_}), true);
  }
  HRESULT STDMETHODCALLTYPE GetSchemeName(BSTR* out) override {
    return Give(out, url_.View(url_.scheme), true);
  }
  HRESULT STDMETHODCALLTYPE GetUserInfo(BSTR* out) override {
    return Give(out, url_.userInfo, url_.hasUserInfo);
  }
  HRESULT STDMETHODCALLTYPE GetUserName(BSTR* out) override {
    return Give(out, url_.userName, !url_.userName.empty());
  }
  HRESULT STDMETHODCALLTYPE GetPassword(BSTR* out) override {
    return Give(out, url_.password, !url_.password.empty());
  }
  HRESULT STDMETHODCALLTYPE GetHost(BSTR* out) override {
    std::u16string_view host = url_.View(url_.host);
    // Windows gives an IPv6 host without its brackets.
    if (url_.hostKind == HostKind::IPv6) host = host.substr(1, host.size() - 2);
    return Give(out, host, !host.empty());
  }
  // As Windows documents it: user info and '@' when some was written, the
  // host, and ":port" when the port is not the scheme's default.
  HRESULT STDMETHODCALLTYPE GetAuthority(BSTR* out) override {
    if (url_.hostKind == HostKind::None) return Give(out, {}, false);
    std::u16string authority;
    if (!url_.userInfo.empty()) authority = url_.userInfo + u"@";
    authority += url_.View(url_.host);
    if (url_.port >= 0) {
      authority.push_back(u':');
      for (char c : std::to_string(url_.port)) authority.push_back(static_cast<char16_t>(c));
    }
    return Give(out, authority, !authority.empty());
  }
  HRESULT STDMETHODCALLTYPE GetPath(BSTR* out) override {
    return Give(out, url_.View(url_.path), url_.path.size > 0);
  }
  HRESULT STDMETHODCALLTYPE GetQuery(BSTR* out) override {
    if (!url_.hasQuery) return Give(out, {}, false);
    return Give(out, url_.View(Span{url_.query.begin - 1, url_.query.size + 1}), true);
  }
  HRESULT STDMETHODCALLTYPE GetFragment(BSTR* out) override {
    if (!url_.hasFragment) return Give(out, {}, false);
    return Give(out, url_.View(Span{url_.fragment.begin - 1, url_.fragment.size + 1}), true);
  }
  HRESULT STDMETHODCALLTYPE GetPort(DWORD* port) override {
    if (!port) return E_POINTER;
    int32_t value = url_.port >= 0 ? url_.port : url_.defaultPort;
    *port = value >= 0 ? static_cast<DWORD>(value) : 0;
    return value >= 0 ? S_OK : S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE GetScheme(DWORD* scheme) override {
    if (!scheme) return E_POINTER;
    *scheme = SchemeNumber(url_.View(url_.scheme));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetHostType(DWORD* hostType) override {
    if (!hostType) return E_POINTER;
    switch (url_.hostKind) {
      case HostKind::Domain:
        *hostType = Uri_HOST_DNS;
        break;
      case HostKind::IPv4:
        *hostType = Uri_HOST_IPV4;
        break;
      case HostKind::IPv6:
        *hostType = Uri_HOST_IPV6;
        break;
      default:
        *hostType = Uri_HOST_UNKNOWN;
        break;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE IsEqual(IUri* other, BOOL* equal) override {
    if (!equal) return E_POINTER;
    *equal = FALSE;
    if (!other) return S_OK;
    BSTR mine = nullptr;
    BSTR theirs = nullptr;
    if (SUCCEEDED(GetAbsoluteUri(&mine)) && SUCCEEDED(other->GetAbsoluteUri(&theirs))) {
      *equal = std::u16string_view(mine, SysStringLen(mine)) ==
               std::u16string_view(theirs, SysStringLen(theirs));
    }
    SysFreeString(mine);
    SysFreeString(theirs);
    return S_OK;
  }

  size_t TextCapacity() const { return url_.text.capacity(); }

 private:
  // A part the URL lacks is S_FALSE with an empty string, as on Windows.
  static HRESULT Give(BSTR* out, std::u16string_view value, bool present) {
    if (!out) return E_POINTER;
    *out = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    if (!*out) return E_OUTOFMEMORY;
    return present ? S_OK : S_FALSE;
  }

  static DWORD SchemeNumber(std::u16string_view scheme) {
    struct Entry {
      std::u16string_view name;
      DWORD number;
    };
    static constexpr Entry kSchemes[] = {
        {u"ftp", URL_SCHEME_FTP},       {u"http", URL_SCHEME_HTTP},
        {u"mailto", URL_SCHEME_MAILTO}, {u"file", URL_SCHEME_FILE},
        {u"https", URL_SCHEME_HTTPS},   {u"about", URL_SCHEME_ABOUT},
        {u"ws", URL_SCHEME_WEBSOCKET},  {u"wss", URL_SCHEME_SECUREWEBSOCKET},
        {u"blob", URL_SCHEME_BLOB},     {u"tel", URL_SCHEME_TEL},
    };
    for (const Entry& entry : kSchemes) {
      if (entry.name == scheme) return entry.number;
    }
    return URL_SCHEME_UNKNOWN;
  }

  ParsedUrl url_;
  uint32_t rawSize_ = 0;
  std::atomic<ULONG> refs_{0};
};

// A few released objects per thread; a long URL's buffer is not kept.
struct UriPool {
  static constexpr size_t kCapacity = 4;
  static constexpr size_t kKeptText = 1024;
  Uri* objects[kCapacity] = {};
  size_t count = 0;

  ~UriPool() {
    for (size_t i = 0; i < count; ++i) delete objects[i];
  }
};
thread_local UriPool uriPool;

Uri* NewUri() {
  if (uriPool.count > 0) return uriPool.objects[--uriPool.count];
  return new Uri();
}

void Recycle(Uri* uri) {
  if (uriPool.count < UriPool::kCapacity && uri->TextCapacity() <= UriPool::kKeptText) {
    uriPool.objects[uriPool.count++] = uri;
    return;
  }
  delete uri;
}

}  // namespace

namespace {

// Length of a null-terminated string, eight characters at a time where the
// processor allows. Aligned 16-byte loads never cross into the next page, so
// reading past the terminator within one is safe, as in the C library's own
// strlen; the address sanitizer is told so.
#if defined(__SSE2__) || defined(_M_X64)
#if defined(__clang__) || defined(__GNUC__)
__attribute__((no_sanitize_address))
#endif
size_t
TerminatedLength(const WCHAR* text) {
  const WCHAR* p = text;
  while (reinterpret_cast<uintptr_t>(p) % 16 != 0) {
    if (*p == 0) return static_cast<size_t>(p - text);
    ++p;
  }
  const __m128i zero = _mm_setzero_si128();
  while (true) {
    const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) != 0) {
      while (*p != 0) ++p;
      return static_cast<size_t>(p - text);
    }
    p += 8;
  }
}
#else
size_t TerminatedLength(const WCHAR* text) {
  size_t length = 0;
  while (text[length] != 0) ++length;
  return length;
}
#endif

}  // namespace

HRESULT CreateUri(LPCWSTR uri, DWORD flags, DWORD_PTR reserved, IUri** result) {
  if (!result) return E_POINTER;
  *result = nullptr;
  if (!uri || reserved != 0) return E_INVALIDARG;
  // Canonicalisation cannot be switched off here: the parts would not be
  // what the browser loads.
  if (flags & Uri_CREATE_NO_CANONICALIZE) return E_INVALIDARG;
  const size_t length = TerminatedLength(uri);
  const std::u16string_view text(uri, length);
  platform::uri::RecordCreateUriInput(text);
  HRESULT replayed = S_OK;
  if (platform::uri::ReplayCreateUriFor(text, result, &replayed)) return replayed;
  Uri* object = NewUri();
  object->AddRef();
  if (!object->Init(text)) {
    object->Release();
    return E_INVALIDARG;
  }
  *result = object;
  return S_OK;
}
