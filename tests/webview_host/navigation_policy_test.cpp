// The navigation policy's parser, classifications and decisions, over the
// build's settings.
#include "webview_host/navigation_policy.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/uri_control.h"

namespace corventa {

namespace {

// Turns a null-terminated char16_t setting into a std::u16string, so settings can be joined to
// literals with +.
std::u16string S(const char16_t* text) {
  return text;
}

// Uppercases ASCII letters only, by subtracting 0x20 from a to z; every other character is kept,
// so "app.x" becomes "APP.X".
std::u16string Upper(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 0x20);
  }
  return text;
}

// "%61" for 'a': the browser decodes escapes in hosts.
std::u16string Escaped(char16_t c) {
  // Takes the two uppercase hex digits of the low byte: for 'a' (0x61), (0x61 >> 4) & 0xF is 6 and
  // 0x61 & 0xF is 1. This is only exact for characters below 0x100.
  const char16_t* hex = u"0123456789ABCDEF";
  return {u'%', hex[(c >> 4) & 0xF], hex[c & 0xF]};
}

// Characters above ASCII become '?', and output is cut at 120 characters plus "...", so traces of
// URLs near MaxUrlLength stay short.
std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out.size() > 120 ? out.substr(0, 120) + "..." : out;
}

const std::u16string kApp = S(AppOriginUrl);  // "https://<AppHost>/"
const std::u16string kBlob = S(AppBlobPrefix);
// The sign-in, auth, storage and cloud storage bases are scheme plus host with no trailing slash,
// except where a prefix from the settings supplies the path.
const std::u16string kSignIn = u"https://" + S(SignInHost);
const std::u16string kAuth = u"https://" + S(AuthDomainHost);
const std::u16string kStorageApi = u"https://" + S(StorageApiHost) + S(StorageApiPrefix);
const std::u16string kCloudStorage = u"https://" + S(CloudStorageHost) + S(CloudStoragePrefix);

// The parser lowercases scheme and host, drops the default port, and removes the "." and "B/.."
// segments. The encoded dot inside the name "C%2e" is kept as written.
TEST(ParseUrlTest, ReadsCanonicalParts) {
  UrlParts parts = ParseUrl(u"HTTPS://" + Upper(S(AppHost)) + u":443/a/./B/../C%2e?Q#F");
  EXPECT_TRUE(parts.valid);
  EXPECT_EQ(parts.scheme, u"https");
  EXPECT_EQ(parts.host, S(AppHost));
  EXPECT_EQ(parts.path, u"/a/C%2e");  // path case kept, query and fragment gone

  // A URL without an authority has an empty host, and its path is everything after the colon with
  // its case unchanged.
  parts = ParseUrl(u"mailto:Someone@Example.com");
  EXPECT_TRUE(parts.valid);
  EXPECT_EQ(parts.scheme, u"mailto");
  EXPECT_EQ(parts.host, u"");
  EXPECT_EQ(parts.path, u"Someone@Example.com");

  // Only https has the port rule.
  EXPECT_TRUE(ParseUrl(u"http://example.com:8080/").valid);
  EXPECT_TRUE(ParseUrl(u"custom-scheme:anything").valid);
}

// The cases cover both refusal before parsing (length and characters) and refusal after it (user
// info, https port, host).
TEST(ParseUrlTest, RefusesBeforeAndAfterParsing) {
  struct Case {
    const char* name;
    std::u16string url;
  };
  // The length case pads kApp with 'a' to MaxUrlLength + 1 units; the check after the loop shows
  // that exactly MaxUrlLength still parses, so the limit is inclusive.
  const Case cases[] = {
      {"empty", u""},
      {"longer than 16384", kApp + std::u16string(MaxUrlLength - kApp.size() + 1, u'a')},
      {"space", kApp + u"a b"},
      {"leading space the parser would trim", u" " + kApp},
      {"tab the parser would drop", u"https://app.\tcorventa.com/"},
      {"line feed", kApp + u"\n"},
      {"carriage return", kApp + u"\r"},
      {"NUL", kApp + std::u16string(1, u'\0')},
      {"other control", kApp + u"\x1f"},
      {"backslash", u"https:\\\\" + S(AppHost) + u"/"},
      {"backslash in the path", kApp + u"a\\b"},
      {"DEL", kApp + u"\x7f"},
      {"user name", u"https://user@" + S(AppHost) + u"/"},
      {"user name and password", u"https://user:secret@" + S(AppHost) + u"/"},
      {"password only", u"https://:secret@" + S(AppHost) + u"/"},
      {"empty password after a colon", u"https://:@" + S(AppHost) + u"/"},
      {"user info on another scheme", u"ftp://user@example.com/"},
      {"https on another port", u"https://" + S(AppHost) + u":8443/"},
      {"https on port 80", u"https://" + S(AppHost) + u":80/"},
      {"not a URL", u"app.corventa.com"},
      {"invalid host", u"https://exa<mple.com/"},
      {"host needing IDNA", u"https://b\u00fccher.example/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseUrl(c.url).valid);
  }
  // The longest URL allowed still parses.
  EXPECT_TRUE(ParseUrl(kApp + std::u16string(MaxUrlLength - kApp.size(), u'a')).valid);
}

// base is kApp plus 36 characters. Insertion runs from 0 to base.size() inclusive, so every
// position, the very end included, is tried for all six characters.
TEST(ParseUrlTest, RefusedCharacterIsFoundAtEveryPosition) {
  // The scan works in blocks of eight characters: try every offset in and
  // around a few blocks, for each kind of refused character.
  const std::u16string base = kApp + u"abcdefghijklmnopqrstuvwxyz0123456789";
  ASSERT_TRUE(ParseUrl(base).valid);
  // NUL can be inserted because std::u16string carries its length, so the embedded zero is part of
  // the URL the parser sees.
  for (char16_t refused : {u'\0', u'\t', u' ', u'\x1f', u'\\', u'\x7f'}) {
    for (size_t at = 0; at <= base.size(); ++at) {
      std::u16string url = base;
      url.insert(at, 1, refused);
      SCOPED_TRACE(testing::Message() << "character " << int(refused) << " at " << at);
      EXPECT_FALSE(ParseUrl(url).valid);
      // CanOpenExternally must refuse the same URLs, so a character missed by the scan could not
      // reach the shell either.
      EXPECT_FALSE(CanOpenExternally(url));
    }
  }
  // Characters just beside the refused ranges pass the scan.
  EXPECT_TRUE(ParseUrl(kApp + u"!!!!!!!![[[[[[[[]]]]]]]]~~~~~~~~").valid);
}

// Classifications of one URL.
constexpr unsigned kOrigin = 1, kBlobUrl = 2, kSignInUrl = 4, kFrame = 8, kDownload = 16,
                   kExternal = 32;

// Packs the six classifications into the bit flags above; a URL can be in several classes at once.
unsigned Classify(const std::u16string& url) {
  return (IsAppOriginUrl(url) ? kOrigin : 0) | (IsAppBlobUrl(url) ? kBlobUrl : 0) |
         (IsSignInUrl(url) ? kSignInUrl : 0) | (IsAllowedFrameUrl(url) ? kFrame : 0) |
         (IsAllowedDownloadUrl(url) ? kDownload : 0) | (CanOpenExternally(url) ? kExternal : 0);
}

// Lists the set names in bit order joined by '|', or "none" for 0. For example kOrigin | kDownload
// (17) gives "origin|download". Comparing these strings makes failures readable.
std::string Describe(unsigned classes) {
  std::string out;
  const char* names[] = {"origin", "blob", "signIn", "frame", "download", "external"};
  for (int i = 0; i < 6; ++i) {
    if (classes & (1u << i)) out += std::string(out.empty() ? "" : "|") + names[i];
  }
  return out.empty() ? "none" : out;
}

TEST(ClassificationTest, EdgeCases) {
  struct Case {
    const char* name;
    std::u16string url;
    unsigned classes;
  };
  // An application origin URL is also an allowed frame, an allowed download and something that may
  // be opened externally.
  const unsigned kAppClasses = kOrigin | kFrame | kDownload | kExternal;
  // longTail alone is MaxUrlLength long, so any prefix joined to it goes over the limit.
  const std::u16string longTail(MaxUrlLength, u'a');
  // Each case gives the full set of classes expected, so a URL gaining an unexpected class fails
  // as surely as one losing a class.
  const Case cases[] = {
      // Application origin.
      {"origin", kApp, kAppClasses},
      {"origin with path, query and fragment", kApp + u"docs/1?x=2#top", kAppClasses},
      {"host and scheme in capitals", u"HTTPS://" + Upper(S(AppHost)) + u"/", kAppClasses},
      {"port 443 written out", u"https://" + S(AppHost) + u":443/", kAppClasses},
      {"port 443 with leading zeros", u"https://" + S(AppHost) + u":0443/", kAppClasses},
      {"escaped host letter", u"https://" + Escaped(S(AppHost)[0]) + S(AppHost).substr(1) + u"/",
       kAppClasses},
      {"other port", u"https://" + S(AppHost) + u":8443/", 0},
      {"http", u"http://" + S(AppHost) + u"/", 0},
      {"sub-domain", u"https://www." + S(AppHost) + u"/", kExternal},
      {"host as a prefix", u"https://" + S(AppHost) + u".evil.example/", kExternal},
      {"trailing dot: another origin to the browser", u"https://" + S(AppHost) + u"./", kExternal},
      {"user name", u"https://user@" + S(AppHost) + u"/", 0},
      {"user name and password", u"https://user:pw@" + S(AppHost) + u"/", 0},
      {"application host after the fragment", u"https://evil.example/#@" + S(AppHost), kExternal},
      {"space", kApp + u"a b", 0},
      {"tab", kApp + u"\ta", 0},
      {"backslash", kApp + u"a\\b", 0},
      {"backslash trick", u"https://evil.example\\@" + S(AppHost) + u"/", 0},
      {"too long", kApp + longTail, 0},
      {"empty", u"", 0},
      // Raw-string tests.
      {"about:blank", u"about:blank", kFrame},
      {"about:blank with a fragment", u"about:blank#x", 0},
      {"about:blank in capitals", u"ABOUT:BLANK", 0},
      {"application blob", kBlob + u"4f1c-88aa", kBlobUrl | kFrame | kDownload},
      {"blob scheme in capitals", u"BLOB:" + kBlob.substr(5) + u"4f1c", 0},
      {"blob host in capitals", u"blob:https://" + Upper(S(AppHost)) + u"/4f1c", 0},
      {"blob with a space", kBlob + u"4f1c 88aa", 0},
      {"blob with a backslash", kBlob + u"4f1c\\", 0},
      {"blob too long", kBlob + longTail, 0},
      {"blob of another origin", u"blob:https://evil.example/4f1c", 0},
      // Sign-in.
      {"sign-in host, any path", kSignIn + u"/o/oauth2/auth?client_id=1",
       kSignInUrl | kFrame | kExternal},
      {"sign-in host in capitals", u"https://" + Upper(S(SignInHost)) + u"/",
       kSignInUrl | kFrame | kExternal},
      {"sign-in sub-domain", u"https://x." + S(SignInHost) + u"/", kExternal},
      {"auth handler with query", kAuth + u"/__/auth/handler?apiKey=k#f",
       kSignInUrl | kFrame | kExternal},
      {"auth iframe", kAuth + u"/__/auth/iframe", kSignInUrl | kFrame | kExternal},
      {"auth handler with trailing slash", kAuth + u"/__/auth/handler/", kExternal},
      {"auth shorter path", kAuth + u"/__/auth", kExternal},
      {"auth path in capitals", kAuth + u"/__/AUTH/handler", kExternal},
      {"auth handler reached by dot segments", kAuth + u"/x/../__/auth/handler",
       kSignInUrl | kFrame | kExternal},
      // Storage.
      {"storage API object", kStorageApi + u"file.pdf?alt=media", kDownload | kExternal},
      {"storage API prefix exactly", kStorageApi, kDownload | kExternal},
      {"storage API other bucket", u"https://" + S(StorageApiHost) + u"/v0/b/other-bucket/o/x",
       kExternal},
      {"storage API prefix without its slash", kStorageApi.substr(0, kStorageApi.size() - 1),
       kExternal},
      {"cloud storage object", kCloudStorage + u"dir/file.pdf", kDownload | kExternal},
      {"cloud storage bucket without slash", kCloudStorage.substr(0, kCloudStorage.size() - 1),
       kExternal},
      {"bucket path on the wrong host",
       u"https://" + S(StorageApiHost) + S(CloudStoragePrefix) + u"x", kExternal},
      // External.
      {"other https", u"https://example.com/page", kExternal},
      {"https IPv6 literal", u"https://[2001:db8::1]/", kExternal},
      // The Windows parser takes any "xn--" label, valid IDNA or not, and
      // the policy cannot tell them apart there: no IDNA host is handed on.
      {"Punycode label", u"https://xn--bcher-kva.example/", 0},
      {"Punycode label that is no IDNA", u"https://xn--app." + S(AppHost) + u"/", 0},
      {"empty Punycode label", u"https://xn--." + S(AppHost) + u"/", 0},
      {"mailto", u"mailto:someone@example.com?subject=Hello", kExternal},
      {"mailto with encoded line feed", u"mailto:a@example.com?body=x%0Abcc:b@example.com", 0},
      {"mailto with encoded line feed, lower case", u"mailto:a@example.com?body=x%0abcc:b", 0},
      {"mailto with encoded carriage return", u"mailto:a@example.com?subject=%0D", 0},
      {"mailto with encoded carriage return, lower case", u"MAILTO:a@example.com?subject=%0d", 0},
      {"tel", u"tel:+15551234567", kExternal},
      {"tel with encoded line break", u"tel:+1555%0a", 0},
      // Shorter than one block of the vectorised scan: the last characters
      // are checked one by one.
      {"short tel with a space", u"tel:1 2", 0},
      {"short tel with a backslash", u"tel:1\\2", 0},
      {"short tel with a tab", u"tel:1\t2", 0},
      {"short tel", u"tel:12", kExternal},
      {"http", u"http://example.com/", 0},
      {"file", u"file:///C:/Windows/", 0},
      {"custom scheme", u"ms-settings:privacy", 0},
      {"javascript", u"javascript:alert(1)", 0},
      {"data", u"data:text/html,hi", 0},
  };
  // Describe(c.classes) is compared with Describe(Classify(c.url)), so a failure shows both sets
  // by name.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + ": " + Narrow(c.url));
    EXPECT_EQ(Describe(Classify(c.url)), Describe(c.classes));
  }
}

// For each reCAPTCHA host, frames are allowed only under "/recaptcha/" with its slash, in lower
// case, on https and the default port. The same path on another host is refused.
TEST(ClassificationTest, ReCaptchaFramesOnlyUnderTheirPath) {
  for (const char16_t* host : RecaptchaHosts) {
    const std::u16string base = u"https://" + S(host);
    SCOPED_TRACE(Narrow(base));
    EXPECT_TRUE(IsAllowedFrameUrl(base + u"/recaptcha/api2/anchor?k=1"));
    EXPECT_TRUE(IsAllowedFrameUrl(base + u"/recaptcha/"));
    EXPECT_FALSE(IsAllowedFrameUrl(base + u"/recaptcha"));
    EXPECT_FALSE(IsAllowedFrameUrl(base + u"/ReCaptcha/api2"));
    EXPECT_FALSE(IsAllowedFrameUrl(base + u"/"));
    EXPECT_FALSE(IsAllowedFrameUrl(base + u":8443/recaptcha/api2"));
    EXPECT_FALSE(IsAllowedFrameUrl(u"http://" + S(host) + u"/recaptcha/api2"));
  }
  EXPECT_FALSE(IsAllowedFrameUrl(u"https://example.com/recaptcha/api2"));
}

// The path tests hold whatever the URI parser does with dot segments: the
// Windows parser leaves "%2e" segments in the path that the browser resolves.
TEST(ClassificationTest, PathTestsRefuseDotSegmentsLeftByTheParser) {
  // The destructor puts the parser back in Resolve mode when the test ends, so tests that follow
  // run in that mode whatever happens here.
  struct KeepGuard {
    ~KeepGuard() { platform::SetEncodedDotSegments(platform::EncodedDotSegments::Resolve); }
  } guard;
  const std::u16string recaptcha = u"https://" + S(RecaptchaHosts[0]);
  struct Case {
    const char* name;
    std::u16string url;
    bool (*test)(const std::u16string&);
    bool allowed;
  };
  // Each case carries the predicate under test, so download and frame path tests share one table.
  const Case cases[] = {
      {"storage API into another bucket", kStorageApi + u"%2e%2e/%2e%2e/other-bucket/o/x",
       IsAllowedDownloadUrl, false},
      {"cloud storage into another bucket", kCloudStorage + u"%2E%2E/other-bucket/x",
       IsAllowedDownloadUrl, false},
      {"cloud storage, mixed dots", kCloudStorage + u".%2e/other-bucket/x", IsAllowedDownloadUrl,
       false},
      {"reCAPTCHA path leading out", recaptcha + u"/recaptcha/%2e%2e/maps/x", IsAllowedFrameUrl,
       false},
      // No parser resolves an encoded dot inside a name; no real path needs one.
      {"encoded dot inside a name", kStorageApi + u"a%2eb", IsAllowedDownloadUrl, false},
      {"encoded dot inside a reCAPTCHA path", recaptcha + u"/recaptcha/api%2Ejs", IsAllowedFrameUrl,
       false},
      // Plain dots inside names are ordinary.
      {"dots inside names", kStorageApi + u"reports/q3.v2.pdf", IsAllowedDownloadUrl, true},
      {"reCAPTCHA script", recaptcha + u"/recaptcha/releases/x/recaptcha__en.js", IsAllowedFrameUrl,
       true},
      // The application origin has no path test.
      {"application page", kApp + u"a%2eb", IsAllowedDownloadUrl, true},
  };
  // Every case runs in both modes with the same expectation, so the path tests must give one
  // answer whether or not the parser resolves encoded dot segments.
  for (auto mode : {platform::EncodedDotSegments::Resolve, platform::EncodedDotSegments::Keep}) {
    platform::SetEncodedDotSegments(mode);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode == platform::EncodedDotSegments::Keep
                                              ? " (segments kept)"
                                              : " (segments resolved)"));
      EXPECT_EQ(c.test(c.url), c.allowed) << Narrow(c.url);
    }
  }
}

// Short names let the table below fit one case per line.
constexpr NavigationDecision kAllow = NavigationDecision::Allow;
constexpr NavigationDecision kBlock = NavigationDecision::Block;
constexpr NavigationDecision kExt = NavigationDecision::OpenExternally;

// The third argument is the gesture flag; the table gives the user-initiated answer and the
// script-started one is derived from it.
TEST(DecideNavigationTest, FollowsTheTableForEveryViewKind) {
  struct Case {
    const char* name;
    std::u16string url;
    // Decisions for Main, SignInPopup, BlobPopup when user-initiated; a
    // script-started navigation gets Block where these say OpenExternally.
    NavigationDecision main, signIn, blob;
  };
  const Case cases[] = {
      {"application origin", kApp + u"x", kAllow, kAllow, kAllow},
      {"sign-in URL", kSignIn + u"/signin", kExt, kAllow, kExt},
      {"auth handler", kAuth + u"/__/auth/handler?x", kExt, kAllow, kExt},
      {"about:blank", u"about:blank", kBlock, kAllow, kBlock},
      {"application blob", kBlob + u"id", kBlock, kBlock, kAllow},
      {"other https", u"https://example.com/", kExt, kExt, kExt},
      {"mailto", u"mailto:a@example.com", kExt, kExt, kExt},
      {"tel", u"tel:123", kExt, kExt, kExt},
      {"mailto with encoded line break", u"mailto:a@example.com%0A", kBlock, kBlock, kBlock},
      {"http", u"http://example.com/", kBlock, kBlock, kBlock},
      {"http of the application host", u"http://" + S(AppHost) + u"/", kBlock, kBlock, kBlock},
      {"about:blank with fragment", u"about:blank#x", kBlock, kBlock, kBlock},
      {"space", u"https://example.com/a b", kBlock, kBlock, kBlock},
      {"user info", u"https://u@example.com/", kBlock, kBlock, kBlock},
      {"empty (a null URI)", u"", kBlock, kBlock, kBlock},
  };
  // The order matches the main, signIn and blob columns that build expected[] below.
  const ViewKind kinds[] = {ViewKind::Main, ViewKind::SignInPopup, ViewKind::BlobPopup};
  for (const Case& c : cases) {
    const NavigationDecision expected[] = {c.main, c.signIn, c.blob};
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(std::string(c.name) + " in " + ToString(kinds[k]));
      EXPECT_STREQ(ToString(DecideNavigation(c.url, kinds[k], true)), ToString(expected[k]));
      // A script-started navigation is never handed off: for example "other https" becomes Block
      // in every kind, while Allow and Block cells stay as they are.
      const NavigationDecision scripted = expected[k] == kExt ? kBlock : expected[k];
      EXPECT_STREQ(ToString(DecideNavigation(c.url, kinds[k], false)), ToString(scripted));
    }
  }
}

// All four flag combinations are tried for each URL; only true, true may give anything other than
// Deny.
TEST(DecideNewWindowTest, NeedsATrustedOpenerAndAGesture) {
  struct Case {
    const char* name;
    std::u16string url;
    NewWindowDecision decision;  // trusted opener, user-initiated
  };
  // Each expected decision holds with both flags true; "BLOB:" in capitals is denied because the
  // blob test compares the raw string.
  const Case cases[] = {
      {"application origin", kApp + u"page", NewWindowDecision::NavigateMainView},
      {"sign-in URL", kSignIn + u"/x", NewWindowDecision::SignInPopup},
      {"auth iframe", kAuth + u"/__/auth/iframe", NewWindowDecision::SignInPopup},
      {"about:blank", u"about:blank", NewWindowDecision::SignInPopup},
      {"application blob", kBlob + u"id", NewWindowDecision::BlobPopup},
      {"storage", kStorageApi + u"x", NewWindowDecision::OpenExternally},
      {"other https", u"https://example.com/", NewWindowDecision::OpenExternally},
      {"tel", u"tel:1", NewWindowDecision::OpenExternally},
      {"http", u"http://example.com/", NewWindowDecision::Deny},
      {"about:blank with fragment", u"about:blank#x", NewWindowDecision::Deny},
      {"blob in capitals", u"BLOB:" + kBlob.substr(5) + u"id", NewWindowDecision::Deny},
      {"empty", u"", NewWindowDecision::Deny},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(ToString(DecideNewWindow(c.url, true, true)), ToString(c.decision));
    EXPECT_EQ(DecideNewWindow(c.url, false, true), NewWindowDecision::Deny);
    EXPECT_EQ(DecideNewWindow(c.url, true, false), NewWindowDecision::Deny);
    EXPECT_EQ(DecideNewWindow(c.url, false, false), NewWindowDecision::Deny);
  }
}

}  // namespace

}  // namespace corventa
