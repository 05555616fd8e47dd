// The URL parser behind CreateUri. Internal to the Win32 stand-in.
//
// It follows the WHATWG URL rules for an absolute URL without a base, which is
// what a current browser engine loads, with one restriction: hosts that need
// IDNA processing (non-ASCII after percent-decoding) are refused rather than
// mapped, because mapping them without the full UTS #46 tables could produce a
// different host than the browser's.
// Hosts already in ASCII keep their "xn--" labels as written, when those are
// labels a browser accepts (uri_idna.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::uri {

enum class HostKind : uint8_t {
  None,    // no authority ("mailto:", "foo:/path")
  Empty,   // an authority with an empty host ("file:///", "foo://")
  Domain,  // a special scheme's ASCII domain
  IPv4,
  IPv6,
  Opaque,  // a non-special scheme's host, kept as written (percent-encoded)
};

// Offsets into ParsedUrl::text.
struct Span {
  uint32_t begin = 0;
  uint32_t size = 0;
};

struct ParsedUrl {
  // The canonical URL, appended to whatever the caller put in `text` first.
  std::u16string text;
  Span href;
  Span scheme;  // without ':'
  Span host;    // IPv6 with brackets
  Span path;
  Span query;     // without '?'; only when hasQuery
  Span fragment;  // without '#'; only when hasFragment
  HostKind hostKind = HostKind::None;
  bool special = false;
  bool opaquePath = false;
  bool hasQuery = false;
  bool hasFragment = false;
  // Port written in the URL when it is not the scheme's default, else -1.
  int32_t port = -1;
  // The scheme's default port, else -1.
  int32_t defaultPort = -1;
  // User info as written before the '@' (percent-encoded): user name, and
  // ":" plus password when a ':' was written. The canonical URL drops empty
  // credentials, so this is kept apart to show that some were written.
  bool hasUserInfo = false;
  std::u16string userInfo;
  std::u16string userName;
  std::u16string password;

  // Back to the state of a new object, keeping the text's buffer.
  void Reset() {
    std::u16string buffer = std::move(text);
    buffer.clear();
    *this = ParsedUrl();
    text = std::move(buffer);
  }

  std::u16string_view View(Span span) const {
    return std::u16string_view(text).substr(span.begin, span.size);
  }
};

// Parses `input` (UTF-16; unpaired surrogates read as U+FFFD). On success
// fills `out` (appending the canonical URL to out.text) and returns true.
bool Parse(std::u16string_view input, ParsedUrl& out);

// The same without the shortcut for URLs that are canonical already, for tests
// that hold the two to the same result.
bool ParseWithoutShortcut(std::u16string_view input, ParsedUrl& out);

}  // namespace platform::uri
