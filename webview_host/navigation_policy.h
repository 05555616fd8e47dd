// Navigation policy: which URLs a hosted web view may load, open in a new
// window, ask a permission for or download from.
//
// This is the shell's security boundary. Every test is a pure function of the
// URL string and of the build-time settings (corventa/settings.h): nothing is
// cached, each test parses its URL again, and nothing is shared between calls.
//
// Host tests are whole-string equality with a setting (no sub-domains); path
// tests are case-sensitive; the blob and "about:blank" tests work on the raw
// string. A URL the web view reports as null is passed as the empty string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "corventa/settings.h"
#include "platform/win32/win32_types.h"

namespace corventa {

// Kind of a hosted browser view (the `kind` field of View).
enum class ViewKind : int32_t {
  Main = 0,         // the main web view below the toolbar
  SignInPopup = 1,  // secure pop-up for a sign-in URL or "about:blank"
  BlobPopup = 2,    // secure pop-up for an application blob URL
};

enum class NavigationDecision : int32_t {
  Allow = 0,
  OpenExternally = 1,
  Block = 2,
};

// SignInPopup and BlobPopup have the values of the ViewKind of the pop-up
// opened for them.
enum class NewWindowDecision : int32_t {
  Deny = 0,
  SignInPopup = 1,
  BlobPopup = 2,
  OpenExternally = 3,
  NavigateMainView = 4,
};

// Result of ParseUrl. When valid is false the strings hold whatever was read
// before the check that failed; look at them only when valid is true.
struct UrlParts {
  std::u16string scheme;  // lower case
  std::u16string host;    // lower case
  std::u16string path;    // canonical, without query and fragment; case kept
  bool valid = false;
};

// Longer URLs belong to no class.
inline constexpr std::size_t MaxUrlLength = 16384;

// Strict parse through CreateUri: refuses empty and over-long URLs, any
// character at or below 0x20, a backslash or DEL, a '%' without two hex
// digits, any user info, and an https URL on a port other than 443. An https
// URL must also be written plainly ("https://", a host of ASCII letters,
// digits, '-' and '.' that the parser reads as written, no "xn--" label, a
// number-like host only as a plain IPv4 address, a port of digits if any), so
// that the browser and the Windows parser read the same host and port.
UrlParts ParseUrl(const std::u16string& url);

// The path tests below (auth handler, reCAPTCHA, storage prefixes) pass only
// a path written in ASCII without dot segments, empty segments or escapes of
// unreserved characters, read the same way by the parser.

// https URL of AppHost (port 443), any path, query or fragment.
bool IsAppOriginUrl(const std::u16string& url);
// Raw string starting with AppBlobPrefix, case-sensitive, no refused character.
bool IsAppBlobUrl(const std::u16string& url);
// https URL of SignInHost (any path), or of AuthDomainHost with the path
// exactly "/__/auth/handler" or "/__/auth/iframe".
bool IsSignInUrl(const std::u16string& url);
// What a frame inside a page may load: application origin, sign-in, application
// blob, exactly "about:blank", or a reCAPTCHA host under "/recaptcha/".
bool IsAllowedFrameUrl(const std::u16string& url);
// Where a download may come from: application origin, application blob, or the
// bucket's prefix on the storage API or cloud storage host.
bool IsAllowedDownloadUrl(const std::u16string& url);
// https with a host, or mailto/tel without an encoded line break.
bool CanOpenExternally(const std::u16string& url);

// Top-level navigation inside a view.
NavigationDecision DecideNavigation(const std::u16string& url, ViewKind kind, bool userInitiated);
// New-window request; the opener is trusted when its current source is of the
// application origin, or when it is a sign-in pop-up showing a sign-in URL.
NewWindowDecision DecideNewWindow(const std::u16string& url, bool openerTrusted,
                                  bool userInitiated);

// Hands `url` to the user's default browser through ShellExecuteExW, owned by
// `topWindow` (the session's top-level window). True when the shell accepted it.
bool OpenInDefaultBrowser(HWND topWindow, const std::u16string& url);

// Text names of the enumerations, for tools and test messages.
const char* ToString(ViewKind kind);
const char* ToString(NavigationDecision decision);
const char* ToString(NewWindowDecision decision);

}  // namespace corventa
