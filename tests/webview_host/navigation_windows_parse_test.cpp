// The navigation policy on the Windows parser's reading of URLs where it and
// the browser's reading part (tools/uri_differential finds them): with the
// stand-in replaying what urlmon's CreateUri gave under Wine, every
// classification must be what it is on the stand-in's own parse.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/uri_control.h"
#include "webview_host/navigation_policy.h"

namespace corventa {

namespace {

std::u16string S(const char16_t* text) {
  return text;
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

constexpr unsigned kOrigin = 1, kBlobUrl = 2, kSignInUrl = 4, kFrame = 8, kDownload = 16,
                   kExternal = 32;

unsigned Classify(const std::u16string& url) {
  return (IsAppOriginUrl(url) ? kOrigin : 0) | (IsAppBlobUrl(url) ? kBlobUrl : 0) |
         (IsSignInUrl(url) ? kSignInUrl : 0) | (IsAllowedFrameUrl(url) ? kFrame : 0) |
         (IsAllowedDownloadUrl(url) ? kDownload : 0) | (CanOpenExternally(url) ? kExternal : 0);
}

platform::RecordedRead Present(std::u16string value) {
  return {S_OK, std::move(value)};
}
const platform::RecordedRead kAbsent{S_FALSE, u""};

// What CreateUri gave under Wine for a URL with an authority: the parts the
// policy reads (the canonical URL is not read).
platform::RecordedUri WindowsReading(std::u16string url, std::u16string host, std::u16string path,
                                     DWORD port, platform::RecordedRead userInfo = kAbsent) {
  platform::RecordedUri uri;
  uri.url = std::move(url);
  uri.createResult = S_OK;
  uri.absoluteUri = Present(uri.url);
  uri.schemeName = Present(u"https");
  uri.host = host.empty() ? kAbsent : Present(host);
  uri.authority = uri.host;
  uri.path = Present(std::move(path));
  uri.userInfo = userInfo;
  uri.userName = userInfo;
  uri.password = kAbsent;
  uri.portResult = S_OK;
  uri.port = port;
  return uri;
}

struct ReplayGuard {
  ~ReplayGuard() { platform::ReplayCreateUri(nullptr); }
};

TEST(NavigationWindowsParseTest, SameClassesOnBothReadings) {
  const std::u16string app = S(AppHost);
  const std::u16string storagePath = S(StorageApiPrefix);
  const std::u16string recaptcha = S(RecaptchaHosts[0]);
  struct Case {
    const char* name;
    platform::RecordedUri windows;
    unsigned classes;  // on either reading
  };
  platform::RecordedUri failed;
  failed.url = u"https://" + app + u"/%zz";
  failed.createResult = E_INVALIDARG;
  platform::RecordedUri mailtoAuthority;
  mailtoAuthority.url = u"mailto://:443";
  mailtoAuthority.createResult = S_OK;
  mailtoAuthority.schemeName = Present(u"mailto");
  mailtoAuthority.userInfo = kAbsent;
  mailtoAuthority.host = kAbsent;
  mailtoAuthority.path = Present(u":443");
  mailtoAuthority.portResult = S_FALSE;
  const Case cases[] = {
      // Windows keeps what the browser maps or refuses in a host.
      {"soft hyphen in the application host, dropped by Windows",
       WindowsReading(u"https://" + app.substr(0, 3) + u"\u00ad" + app.substr(3) + u"/", app, u"/",
                      443),
       0},
      {"non-ASCII host",
       WindowsReading(u"https://b\u00fccher.example/", u"b\u00fccher.example", u"/", 443), 0},
      {"IDNA label, any",
       WindowsReading(u"https://xn--bcher-kva.example/", u"xn--bcher-kva.example", u"/", 443), 0},
      {"number out of IPv4 range",
       WindowsReading(u"https://256.0.0.1/test", u"256.0.0.1", u"/test", 443), 0},
      {"IPv6 with an IPv4 tail, not rewritten by Windows",
       WindowsReading(u"https://[::ffff:127.0.0.1]/", u"::ffff:127.0.0.1", u"/", 443), 0},
      {"'@' read as part of the host with empty user info",
       WindowsReading(u"https://@@@example", u"@@example", u"/", 443, Present(u"")), 0},
      // Windows reads an empty port as port 0; the browser as the default.
      {"empty port", WindowsReading(u"https://" + app + u":/", app, u"/", 0), 0},
      // Windows reads "https:/host" as a path; the browser as the host.
      {"one slash after the scheme",
       WindowsReading(u"https:/" + app + u"/", u"", u"/" + app + u"/", 443), 0},
      // Windows decodes "%2e" in a path to '.'.
      {"encoded dot in a storage object name",
       WindowsReading(u"https://" + S(StorageApiHost) + storagePath + u"a%2eb", S(StorageApiHost),
                      storagePath + u"a.b", 443),
       kExternal},
      {"encoded dot in a reCAPTCHA path",
       WindowsReading(u"https://" + recaptcha + u"/recaptcha/api%2Ejs", recaptcha,
                      u"/recaptcha/api.js", 443),
       kExternal},
      // Windows decodes escapes of letters in a path, drops some invisible
      // characters, and removes one segment too many for a ".." after an
      // empty one.
      {"escaped letter in the auth handler path",
       WindowsReading(u"https://" + S(AuthDomainHost) + u"/__/%61uth/handler", S(AuthDomainHost),
                      u"/__/auth/handler", 443),
       kExternal},
      {"zero-width space after the auth handler path",
       WindowsReading(u"https://" + S(AuthDomainHost) + u"/__/auth/handler\u200b",
                      S(AuthDomainHost), u"/__/auth/handler", 443),
       kExternal},
      {"soft hyphen inside a storage path",
       WindowsReading(u"https://" + S(StorageApiHost) + storagePath + u"pl\u00adan.pdf",
                      S(StorageApiHost), storagePath + u"plan.pdf", 443),
       kExternal},
      {"'..' after an empty segment in the auth handler path",
       WindowsReading(u"https://" + S(AuthDomainHost) + u"/__/auth//../handler", S(AuthDomainHost),
                      u"/__/handler", 443),
       kExternal},
      // Windows refuses a '%' without two hex digits.
      {"malformed escape", failed, 0},
      // Windows reads an authority after "mailto:".
      {"mailto with an authority", mailtoAuthority, 0},
  };
  ReplayGuard guard;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Narrow(c.windows.url));
    EXPECT_EQ(Classify(c.windows.url), c.classes) << "stand-in's reading";
    platform::ReplayCreateUri(&c.windows);
    EXPECT_EQ(Classify(c.windows.url), c.classes) << "Windows reading";
    for (ViewKind kind : {ViewKind::Main, ViewKind::SignInPopup, ViewKind::BlobPopup}) {
      EXPECT_EQ(
          DecideNavigation(c.windows.url, kind, true),
          c.classes & kExternal ? NavigationDecision::OpenExternally : NavigationDecision::Block);
    }
    platform::ReplayCreateUri(nullptr);
  }
}

}  // namespace

}  // namespace corventa
