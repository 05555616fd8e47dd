#include "webview_host/navigation_policy.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

#include "platform/win32/shell.h"
#include "platform/win32/uri.h"
#include "platform/win32/windowing.h"

namespace corventa {

namespace {

constexpr std::u16string_view kHttps = u"https";
constexpr std::u16string_view kAboutBlank = u"about:blank";

// Equality and prefix tests with memcmp: the standard comparison of char16_t
// strings goes one character at a time, and every test compares a host.
bool Same(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

// Characters refused anywhere in a URL, before any parser sees them: the
// browser would drop or reinterpret them, so the string we check would not
// be the URL it loads. Every URL goes through this scan, eight characters at
// a time where the processor allows.
bool HasRefusedCharacter(const std::u16string& url) {
  const char16_t* text = url.data();
  const size_t size = url.size();
  size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i space = _mm_set1_epi16(0x20);
  const __m128i backslash = _mm_set1_epi16(0x5C);
  const __m128i del = _mm_set1_epi16(0x7F);
  auto refusedIn = [&](size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
    // c <= 0x20 exactly when the saturating c - 0x20 is zero.
    const __m128i low = _mm_cmpeq_epi16(_mm_subs_epu16(v, space), _mm_setzero_si128());
    const __m128i hit =
        _mm_or_si128(low, _mm_or_si128(_mm_cmpeq_epi16(v, backslash), _mm_cmpeq_epi16(v, del)));
    return _mm_movemask_epi8(hit) != 0;
  };
  for (; i + 8 <= size; i += 8) {
    if (refusedIn(i)) return true;
  }
  // The last few characters as one block that overlaps the one before.
  if (size >= 8 && i < size) return refusedIn(size - 8);
#endif
  for (; i < size; ++i) {
    const char16_t c = text[i];
    if (c <= 0x20 || c == u'\\' || c == 0x7F) return true;
  }
  return false;
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

int HexValue(char16_t c) {
  if (c <= u'9') return c - u'0';
  return (c | 0x20) - u'a' + 10;
}

bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

bool StartsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view lowerPrefix) {
  if (text.size() < lowerPrefix.size()) return false;
  for (size_t i = 0; i < lowerPrefix.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != lowerPrefix[i]) return false;
  }
  return true;
}

// A '%' not followed by two hex digits. The browser keeps it as written; the
// Windows parser refuses the URL. Either way no real URL of ours has one.
bool HasMalformedEscape(std::u16string_view url) {
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == u'%' &&
        (i + 2 >= url.size() || !IsHexDigit(url[i + 1]) || !IsHexDigit(url[i + 2]))) {
      return true;
    }
  }
  return false;
}

// An IPv4 address as the browser writes it: four decimal numbers up to 255,
// without leading zeros.
bool IsCanonicalIpv4(std::u16string_view host) {
  int numbers = 0;
  size_t start = 0;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != u'.') continue;
    const std::u16string_view number = host.substr(start, i - start);
    if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == u'0')) {
      return false;
    }
    int value = 0;
    for (char16_t c : number) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - u'0');
    }
    if (value > 255) return false;
    ++numbers;
    start = i + 1;
  }
  return numbers == 4;
}

// A host read by the parser that every URL parser reads the same way: letters,
// digits, '-' and '.' in ASCII, no IDNA label, and where it ends in a number
// (which the browser reads as an IPv4 address) a plain IPv4 address; or an
// IPv6 address without an IPv4 tail (which the browser rewrites in hex and
// the Windows parser keeps). The Windows parser takes hosts that the browser refuses or
// maps (non-ASCII, "%80", any "xn--" label, "256.0.0.1"), so those are
// refused here whatever the parser said.
bool IsPlainHost(std::u16string_view host) {
  if (host.empty()) return false;
  if (host.find(u':') != std::u16string_view::npos) {
    for (char16_t c : host) {
      if (!IsHexDigit(c) && c != u':') return false;
    }
    return true;
  }
  size_t labelStart = 0;
  std::u16string_view lastLabel;
  for (size_t i = 0; i <= host.size(); ++i) {
    if (i < host.size() && host[i] != u'.') {
      const char16_t c = host[i];
      if (!((c >= u'a' && c <= u'z') || IsDigit(c) || c == u'-')) return false;
      continue;
    }
    const std::u16string_view label = host.substr(labelStart, i - labelStart);
    if (StartsWithIgnoringAsciiCase(label, u"xn--")) return false;
    if (!label.empty()) lastLabel = label;
    labelStart = i + 1;
  }
  // The browser reads a host whose last label is a number (decimal or "0x"
  // hex) as an IPv4 address.
  bool endsInNumber = !lastLabel.empty();
  for (char16_t c : lastLabel) endsInNumber = endsInNumber && IsDigit(c);
  if (endsInNumber || StartsWithIgnoringAsciiCase(lastLabel, u"0x")) return IsCanonicalIpv4(host);
  return true;
}

// An https URL written plainly, so that the browser and the Windows parser
// split it the same way: "https://" (any case), then an authority of a host
// and an optional port of one or more digits, no user info, up to the first
// '/', '?' or '#'; and the host the parser read is the written one, lower-cased
// and with escapes of ASCII characters decoded (an IPv6 address without its
// brackets). "https:host", an empty port or a host the parser rewrote
// ("0x7f.1" read as "127.0.0.1") get no classification.
bool IsPlainHttpsAuthority(std::u16string_view url, std::u16string_view parsedHost) {
  if (!StartsWithIgnoringAsciiCase(url, u"https://")) return false;
  const std::u16string_view rest = url.substr(8);
  const std::u16string_view authority = rest.substr(0, rest.find_first_of(u"/?#"));
  std::u16string_view host = authority;
  if (!host.empty() && host[0] == u'[') {
    const size_t close = host.find(u']');
    if (close == std::u16string_view::npos) return false;
    host = authority.substr(0, close + 1);
  } else {
    host = authority.substr(0, authority.find(u':'));
  }
  const std::u16string_view port = authority.substr(host.size());
  if (!port.empty()) {
    if (port[0] != u':' || port.size() == 1) return false;
    for (char16_t c : port.substr(1)) {
      if (!IsDigit(c)) return false;
    }
  }
  if (!host.empty() && host[0] == u'[') host = host.substr(1, host.size() - 2);
  // The written host, decoded and lower-cased, against the parser's.
  size_t at = 0;
  for (size_t i = 0; i < host.size(); ++i) {
    char16_t c = host[i];
    if (c == u'@') return false;
    if (c == u'%') {
      if (i + 2 >= host.size() || !IsHexDigit(host[i + 1]) || !IsHexDigit(host[i + 2]))
        return false;
      c = static_cast<char16_t>(HexValue(host[i + 1]) * 16 + HexValue(host[i + 2]));
      if (c >= 0x80) return false;
      i += 2;
    }
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (at >= parsedHost.size() || parsedHost[at] != c) return false;
    ++at;
  }
  return at == parsedHost.size();
}

// mailto and tel URLs handed on as written: "mailto:" or "tel:" (any case)
// and then no "//", which would give the Windows parser an authority that the
// browser reads differently.
bool IsPlainMailtoOrTel(std::u16string_view url, std::u16string_view scheme) {
  if (!StartsWithIgnoringAsciiCase(url, scheme) || url.size() <= scheme.size() ||
      url[scheme.size()] != u':') {
    return false;
  }
  const std::u16string_view rest = url.substr(scheme.size() + 1);
  return !(rest.size() >= 2 && rest[0] == u'/' && rest[1] == u'/');
}

// Simple one-to-one lower-casing. Hosts and schemes out of the parser are
// ASCII already; other characters are left alone rather than guessed at.
void LowerAscii(char16_t* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    if (text[i] >= u'A' && text[i] <= u'Z') text[i] = static_cast<char16_t>(text[i] - u'A' + u'a');
  }
}

// One string part read from the URI object, freed at the end of the scope.
// The classifications compare it in place: copying it out would cost an
// allocation per part and per test.
class Part {
 public:
  Part() = default;
  Part(const Part&) = delete;
  Part& operator=(const Part&) = delete;
  ~Part() { SysFreeString(value_); }

  // Reads the part; a failed read leaves it empty.
  template <class Reader>
  void Read(Reader read) {
    if (FAILED(read(&value_))) {
      SysFreeString(value_);
      value_ = nullptr;
    }
  }
  std::u16string_view View() const {
    return value_ ? std::u16string_view(value_, SysStringLen(value_)) : std::u16string_view();
  }
  void LowerAsciiInPlace() {
    if (value_) LowerAscii(value_, SysStringLen(value_));
  }

 private:
  BSTR value_ = nullptr;
};

// What ParseUrl reads, left in the URI object's strings.
struct Parts {
  std::u16string_view url;  // as given
  Part scheme;
  Part host;
  Part path;
  bool valid = false;
};

// Whether Parse reads the path: the application-origin test has no use for it.
enum class PathRead { Skip, Read };

// The steps of ParseUrl (see the header), into `parts`.
void Parse(const std::u16string& url, PathRead pathRead, Parts& parts) {
  parts.url = url;
  if (url.empty() || url.size() > MaxUrlLength) return;
  if (HasRefusedCharacter(url) || HasMalformedEscape(url)) return;

  ComPtr<IUri> uri;
  if (FAILED(CreateUri(url.c_str(), Uri_CREATE_CANONICALIZE, 0, &uri)) || !uri) return;

  // A URL with a user name or password is never classified: "https://app@evil/"
  // reads as one host to a person and another to the browser.
  {
    Part userInfo;
    userInfo.Read([&](BSTR* out) { return uri->GetUserInfo(out); });
    if (!userInfo.View().empty()) return;
  }

  parts.scheme.Read([&](BSTR* out) { return uri->GetSchemeName(out); });
  parts.host.Read([&](BSTR* out) { return uri->GetHost(out); });
  if (pathRead == PathRead::Read) parts.path.Read([&](BSTR* out) { return uri->GetPath(out); });
  parts.scheme.LowerAsciiInPlace();
  parts.host.LowerAsciiInPlace();

  if (Same(parts.scheme.View(), kHttps)) {
    DWORD port = 0;
    parts.valid = SUCCEEDED(uri->GetPort(&port)) && port == 443 &&
                  IsPlainHttpsAuthority(url, parts.host.View()) && IsPlainHost(parts.host.View());
  } else {
    parts.valid = true;
  }
}

// A setting as a view, its length known at compile time.
template <size_t N>
constexpr std::u16string_view Setting(const char16_t (&text)[N]) {
  return std::u16string_view(text, N - 1);
}

bool StartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && Same(text.substr(0, prefix.size()), prefix);
}

bool IsHttpsWithHost(const Parts& parts, std::u16string_view host) {
  return parts.valid && Same(parts.scheme.View(), kHttps) && Same(parts.host.View(), host);
}

bool IsAboutBlank(const std::u16string& url) {
  return url == kAboutBlank;
}

// Defence in depth for the path tests (sign-in handler, reCAPTCHA frames,
// storage downloads). They compare the parser's canonical path, but the
// browser resolves "." and ".." segments, also written "%2e", before it loads
// a URL: a parser that leaves one in place would let
// "<prefix>/%2e%2e/%2e%2e/elsewhere" pass a prefix test for a URL the browser
// loads as "/elsewhere". So a path that still holds a dot segment, or "%2e"
// anywhere, passes no path test, whatever the parser did with it. Real object
// and page paths never need either.
bool HasDotSegmentOrEncodedDot(std::u16string_view path) {
  size_t segment = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == u'/') {
      const std::u16string_view name = path.substr(segment, i - segment);
      if (name == u"." || name == u"..") return true;
      segment = i + 1;
    } else if (path[i] == u'%' && i + 2 < path.size() && path[i + 1] == u'2' &&
               (path[i + 2] == u'e' || path[i + 2] == u'E')) {
      return true;
    }
  }
  return false;
}

// The path as written in an https URL that IsPlainHttpsAuthority accepted:
// after "https://" and the authority, up to the query or the fragment.
std::u16string_view WrittenPath(std::u16string_view url) {
  const std::u16string_view rest = url.substr(8);
  const std::u16string_view path = rest.substr(std::min(rest.find_first_of(u"/?#"), rest.size()));
  return path.substr(0, path.find_first_of(u"?#"));
}

// A written path that the browser and the Windows parser read alike: ASCII,
// no empty segment, and no escape of a character that needs none (letters,
// digits, '-', '.', '_', '~'). The Windows parser decodes those ("%61uth" is
// "auth", "%2e" a dot), drops some non-ASCII characters (U+200B, U+00AD), and
// lets a ".." after an empty segment remove one more ("/a//../b" is "/b" there,
// "/a/b" to the browser), so the path a test saw there would not be the one
// the browser loads.
bool IsPlainWrittenPath(std::u16string_view path) {
  for (size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    if (c >= 0x80) return false;
    if (c == u'/' && i + 1 < path.size() && path[i + 1] == u'/') return false;
    if (c == u'%' && i + 2 < path.size() && IsHexDigit(path[i + 1]) && IsHexDigit(path[i + 2])) {
      const char16_t decoded =
          static_cast<char16_t>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
      if ((decoded >= u'a' && decoded <= u'z') || (decoded >= u'A' && decoded <= u'Z') ||
          IsDigit(decoded) || decoded == u'-' || decoded == u'.' || decoded == u'_' ||
          decoded == u'~') {
        return false;
      }
    }
  }
  return true;
}

// A path that passes no path test (see above), as the parser read it or as
// it was written.
bool IsPlainPath(const Parts& parts) {
  return !HasDotSegmentOrEncodedDot(parts.path.View()) &&
         IsPlainWrittenPath(WrittenPath(parts.url));
}

// An https URL of `host` whose path may be tested.
bool IsHttpsWithHostAndPlainPath(const Parts& parts, std::u16string_view host) {
  return IsHttpsWithHost(parts, host) && IsPlainPath(parts);
}

}  // namespace

UrlParts ParseUrl(const std::u16string& url) {
  Parts parts;
  Parse(url, PathRead::Read, parts);
  UrlParts result;
  result.scheme = parts.scheme.View();
  result.host = parts.host.View();
  result.path = parts.path.View();
  result.valid = parts.valid;
  return result;
}

bool IsAppOriginUrl(const std::u16string& url) {
  Parts parts;
  Parse(url, PathRead::Skip, parts);
  return IsHttpsWithHost(parts, Setting(AppHost));
}

bool IsAppBlobUrl(const std::u16string& url) {
  if (url.size() > MaxUrlLength) return false;
  if (!StartsWith(url, Setting(AppBlobPrefix))) return false;
  return !HasRefusedCharacter(url);
}

bool IsSignInUrl(const std::u16string& url) {
  Parts parts;
  Parse(url, PathRead::Read, parts);
  if (IsHttpsWithHost(parts, Setting(SignInHost))) return true;
  return IsHttpsWithHostAndPlainPath(parts, Setting(AuthDomainHost)) &&
         (parts.path.View() == u"/__/auth/handler" || parts.path.View() == u"/__/auth/iframe");
}

bool IsAllowedFrameUrl(const std::u16string& url) {
  if (IsAppOriginUrl(url) || IsSignInUrl(url) || IsAppBlobUrl(url) || IsAboutBlank(url)) {
    return true;
  }
  Parts parts;
  Parse(url, PathRead::Read, parts);
  const std::u16string_view path = parts.path.View();
  if (!parts.valid || parts.scheme.View() != kHttps || !IsPlainPath(parts) ||
      !StartsWith(path, u"/recaptcha/")) {
    return false;
  }
  for (const char16_t* host : RecaptchaHosts) {
    if (parts.host.View() == host) return true;
  }
  return false;
}

bool IsAllowedDownloadUrl(const std::u16string& url) {
  if (IsAppOriginUrl(url) || IsAppBlobUrl(url)) return true;
  Parts parts;
  Parse(url, PathRead::Read, parts);
  if (IsHttpsWithHostAndPlainPath(parts, Setting(StorageApiHost)) &&
      StartsWith(parts.path.View(), Setting(StorageApiPrefix))) {
    return true;
  }
  return IsHttpsWithHostAndPlainPath(parts, Setting(CloudStorageHost)) &&
         StartsWith(parts.path.View(), Setting(CloudStoragePrefix));
}

bool CanOpenExternally(const std::u16string& url) {
  Parts parts;
  Parse(url, PathRead::Read, parts);
  if (!parts.valid) return false;
  const std::u16string_view scheme = parts.scheme.View();
  if (scheme == kHttps) return !parts.host.View().empty();
  if ((scheme == u"mailto" || scheme == u"tel") && IsPlainMailtoOrTel(url, scheme)) {
    // An encoded line break could add headers to the mail or the call that
    // the page did not show the user.
    std::u16string lowered = url;
    LowerAscii(lowered.data(), lowered.size());
    return lowered.find(u"%0a") == std::u16string::npos &&
           lowered.find(u"%0d") == std::u16string::npos;
  }
  return false;
}

NavigationDecision DecideNavigation(const std::u16string& url, ViewKind kind, bool userInitiated) {
  if (IsAppOriginUrl(url)) return NavigationDecision::Allow;
  if (kind == ViewKind::SignInPopup && (IsSignInUrl(url) || IsAboutBlank(url))) {
    return NavigationDecision::Allow;
  }
  if (kind == ViewKind::BlobPopup && IsAppBlobUrl(url)) return NavigationDecision::Allow;
  if (userInitiated && CanOpenExternally(url)) return NavigationDecision::OpenExternally;
  return NavigationDecision::Block;
}

NewWindowDecision DecideNewWindow(const std::u16string& url, bool openerTrusted,
                                  bool userInitiated) {
  if (!openerTrusted || !userInitiated) return NewWindowDecision::Deny;
  if (IsAppOriginUrl(url)) return NewWindowDecision::NavigateMainView;
  if (IsSignInUrl(url) || IsAboutBlank(url)) return NewWindowDecision::SignInPopup;
  if (IsAppBlobUrl(url)) return NewWindowDecision::BlobPopup;
  if (CanOpenExternally(url)) return NewWindowDecision::OpenExternally;
  return NewWindowDecision::Deny;
}

bool OpenInDefaultBrowser(HWND topWindow, const std::u16string& url) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // Wait for the hand-off to finish and let no shell dialog appear: a failure
  // is the caller's to report.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.hwnd = topWindow;
  info.lpVerb = u"open";
  info.lpFile = url.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  return ShellExecuteExW(&info) != FALSE;
}

const char* ToString(ViewKind kind) {
  switch (kind) {
    case ViewKind::Main:
      return "Main";
    case ViewKind::SignInPopup:
      return "SignInPopup";
    case ViewKind::BlobPopup:
      return "BlobPopup";
  }
  return "?";
}

const char* ToString(NavigationDecision decision) {
  switch (decision) {
    case NavigationDecision::Allow:
      return "Allow";
    case NavigationDecision::OpenExternally:
      return "OpenExternally";
    case NavigationDecision::Block:
      return "Block";
  }
  return "?";
}

const char* ToString(NewWindowDecision decision) {
  switch (decision) {
    case NewWindowDecision::Deny:
      return "Deny";
    case NewWindowDecision::SignInPopup:
      return "SignInPopup";
    case NewWindowDecision::BlobPopup:
      return "BlobPopup";
    case NewWindowDecision::OpenExternally:
      return "OpenExternally";
    case NewWindowDecision::NavigateMainView:
      return "NavigateMainView";
  }
  return "?";
}

}  // namespace corventa
