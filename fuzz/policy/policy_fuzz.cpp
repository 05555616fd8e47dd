// Fuzzes the navigation policy: any input, no crash, and the properties the
// shell relies on.
//
// Input: an odd number of bytes is read as one character per byte (URLs are
// mostly ASCII, so this finds parser paths fastest); an even number as UTF-16
// code units, so unpaired surrogates and NUL reach the parser too. When the
// first character is '~', the rest is appended to the application origin, to
// explore URLs that start out trusted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/win32/uri.h"
#include "webview_host/navigation_policy.h"

using namespace corventa;

namespace {

void Check(bool condition, const char* property) {
  if (!condition) {
    __builtin_trap();  // libFuzzer reports the input
  }
  (void)property;
}

bool HasRefusedCharacter(const std::u16string& url) {
  for (char16_t c : url) {
    if (c <= 0x20 || c == u'\\' || c == 0x7F) return true;
  }
  return false;
}

std::u16string Canonical(const std::u16string& url, DWORD* port) {
  ComPtr<IUri> uri;
  if (FAILED(CreateUri(url.c_str(), Uri_CREATE_CANONICALIZE, 0, &uri))) return u"";
  BSTR href = nullptr;
  uri->GetAbsoluteUri(&href);
  std::u16string text(href, SysStringLen(href));
  SysFreeString(href);
  if (port) uri->GetPort(port);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string url;
  if (size % 2 == 1) {
    for (size_t i = 0; i < size; ++i) url.push_back(data[i]);
  } else {
    for (size_t i = 0; i + 1 < size; i += 2)
      url.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  }
  if (!url.empty() && url[0] == u'~') url = std::u16string(AppOriginUrl) + url.substr(1);

  const UrlParts parts = ParseUrl(url);
  const bool origin = IsAppOriginUrl(url);
  const bool blob = IsAppBlobUrl(url);
  const bool signIn = IsSignInUrl(url);
  const bool frame = IsAllowedFrameUrl(url);
  const bool download = IsAllowedDownloadUrl(url);
  const bool external = CanOpenExternally(url);

  // An application-origin URL is https on port 443 of the application host.
  if (origin) {
    Check(parts.valid && parts.scheme == u"https" && parts.host == AppHost, "origin parts");
    DWORD port = 0;
    Canonical(url, &port);
    Check(port == 443, "origin port");
  }
  // A refused character anywhere: allowed nowhere.
  if (HasRefusedCharacter(url)) {
    Check(!parts.valid && !origin && !blob && !signIn && !frame && !download && !external,
          "refused character classified");
    for (ViewKind kind : {ViewKind::Main, ViewKind::SignInPopup, ViewKind::BlobPopup}) {
      for (bool user : {false, true}) {
        Check(DecideNavigation(url, kind, user) == NavigationDecision::Block, "refused navigation");
        Check(DecideNewWindow(url, true, user) == NewWindowDecision::Deny, "refused new window");
      }
    }
  } else {
    for (ViewKind kind : {ViewKind::Main, ViewKind::SignInPopup, ViewKind::BlobPopup}) {
      DecideNavigation(url, kind, true);
      DecideNavigation(url, kind, false);
    }
    DecideNewWindow(url, true, true);
  }
  // Parsed classes imply a valid https parse with a host.
  if (signIn || origin) Check(external, "trusted https not openable");
  if (!parts.valid) Check(!origin && !signIn, "invalid URL classified");

  // The canonical form is stable: parsing it again gives it back.
  if (url.find(char16_t(0)) == std::u16string::npos) {
    const std::u16string once = Canonical(url, nullptr);
    if (!once.empty()) Check(Canonical(once, nullptr) == once, "canonical form not stable");
  }
  return 0;
}
