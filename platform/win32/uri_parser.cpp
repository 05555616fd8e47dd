#include "platform/win32/uri_parser.h"

#include "platform/win32/uri_control.h"
#include "platform/win32/uri_idna.h"

#include <array>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

// Differences from the Windows parser, on purpose: Windows keeps percent
// escapes of unreserved characters in hosts, does not know the WHATWG numeric
// IPv4 forms ("0x7f.1"), treats '\' as a path character in some schemes and
// leaves "%2e" segments in place. A browser engine does none of that, and the
// caller's checks must see the URL the browser will load.

namespace platform::uri {
namespace {

// --- Character classes ------------------------------------------------------

// Percent-encode sets. Each bit is one set; a character in a set is written as
// %XX. Every non-ASCII code point is in every set.
enum EncodeSet : uint8_t {
  kC0ControlSet = 1,
  kFragmentSet = 2,
  kQuerySet = 4,
  kSpecialQuerySet = 8,
  kPathSet = 16,
  kUserinfoSet = 32,
};

constexpr std::array<uint8_t, 128> MakeEncodeTable() {
  std::array<uint8_t, 128> table{};
  for (int c = 0; c < 0x20; ++c) table[c] = 0xFF;
  table[0x7F] = 0xFF;
  auto add = [&table](const char* chars, uint8_t sets) {
    for (const char* p = chars; *p; ++p) table[static_cast<unsigned char>(*p)] |= sets;
  };
  // Each set contains the next ones' base: fragment and query build on C0,
  // special-query on query, path on query, userinfo on path.
  add(" \"<>`", kFragmentSet);
  add(" \"#<>", kQuerySet | kSpecialQuerySet | kPathSet | kUserinfoSet);
  add("'", kSpecialQuerySet);
  add("?^`{}", kPathSet | kUserinfoSet);
  add("/:;=@[\\]|", kUserinfoSet);
  return table;
}
constexpr std::array<uint8_t, 128> kEncodeTable = MakeEncodeTable();

constexpr char16_t kHexUpper[] = u"0123456789ABCDEF";

bool IsAsciiAlpha(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}
bool IsAsciiDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}
bool IsAsciiHexDigit(char16_t c) {
  return IsAsciiDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
int HexValue(char16_t c) {
  if (IsAsciiDigit(c)) return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return c - u'A' + 10;
}
char16_t ToLowerAscii(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 0x20) : c;
}
bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Characters that may not appear in any host (bit 1), and in a special
// scheme's domain (bit 2).
constexpr std::array<uint8_t, 128> MakeForbiddenTable() {
  std::array<uint8_t, 128> table{};
  for (char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17))
    table[static_cast<unsigned char>(c)] = 3;
  for (int c = 0; c < 0x20; ++c) table[c] |= 2;
  table['%'] |= 2;
  table[0x7F] |= 2;
  return table;
}
constexpr std::array<uint8_t, 128> kForbiddenTable = MakeForbiddenTable();

bool IsForbiddenHostCodePoint(char16_t c) {
  return c < 0x80 && (kForbiddenTable[c] & 1);
}
bool IsForbiddenDomainCodePoint(char16_t c) {
  return c < 0x80 && (kForbiddenTable[c] & 2);
}

void AppendByteEscape(std::u16string& out, uint8_t byte) {
  out.push_back(u'%');
  out.push_back(kHexUpper[byte >> 4]);
  out.push_back(kHexUpper[byte & 0xF]);
}

// Writes one code point as UTF-8 escapes.
void AppendCodePointEscaped(std::u16string& out, char32_t cp) {
  if (cp < 0x80) {
    AppendByteEscape(out, static_cast<uint8_t>(cp));
  } else if (cp < 0x800) {
    AppendByteEscape(out, static_cast<uint8_t>(0xC0 | (cp >> 6)));
    AppendByteEscape(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    AppendByteEscape(out, static_cast<uint8_t>(0xE0 | (cp >> 12)));
    AppendByteEscape(out, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
    AppendByteEscape(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
  } else {
    AppendByteEscape(out, static_cast<uint8_t>(0xF0 | (cp >> 18)));
    AppendByteEscape(out, static_cast<uint8_t>(0x80 | ((cp >> 12) & 0x3F)));
    AppendByteEscape(out, static_cast<uint8_t>(0x80 | ((cp >> 6) & 0x3F)));
    AppendByteEscape(out, static_cast<uint8_t>(0x80 | (cp & 0x3F)));
  }
}

// Reads the code point at text[i], advancing i; an unpaired surrogate reads
// as U+FFFD, as the browser's string conversion does.
char32_t NextCodePoint(std::u16string_view text, size_t& i) {
  char16_t c = text[i++];
  if (IsHighSurrogate(c)) {
    if (i < text.size() && IsLowSurrogate(text[i])) {
      char32_t low = text[i++];
      return 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (low - 0xDC00);
    }
    return 0xFFFD;
  }
  if (IsLowSurrogate(c)) return 0xFFFD;
  return c;
}

// Appends `text`, percent-encoding the characters of `set` and all non-ASCII.
void AppendEncoded(std::u16string& out, std::u16string_view text, uint8_t set) {
  size_t i = 0;
  while (i < text.size()) {
    // Copy the run that needs no escaping in one go.
    size_t run = i;
    while (run < text.size() && text[run] < 0x80 && !(kEncodeTable[text[run]] & set)) ++run;
    if (run > i) {
      out.append(text.data() + i, run - i);
      i = run;
      if (i == text.size()) break;
    }
    char16_t c = text[i];
    if (c < 0x80) {
      AppendByteEscape(out, static_cast<uint8_t>(c));
      ++i;
    } else {
      AppendCodePointEscaped(out, NextCodePoint(text, i));
    }
  }
}

// --- Scheme -----------------------------------------------------------------

struct SchemeInfo {
  std::u16string_view name;
  int32_t defaultPort;
};
constexpr SchemeInfo kSpecialSchemes[] = {
    {u"ftp", 21}, {u"file", -1}, {u"http", 80}, {u"https", 443}, {u"ws", 80}, {u"wss", 443},
};

const SchemeInfo* FindSpecialScheme(std::u16string_view lowered) {
  for (const SchemeInfo& info : kSpecialSchemes) {
    if (info.name == lowered) return &info;
  }
  return nullptr;
}

// --- IPv4 -------------------------------------------------------------------

// One part of an IPv4 address: decimal, "0x" hex or leading-zero octal.
// Values are clamped just above 2^32 so long inputs cannot overflow.
bool ParseIPv4Number(std::u16string_view part, uint64_t& value) {
  if (part.empty()) return false;
  int radix = 10;
  if (part.size() >= 2 && part[0] == u'0' && (part[1] == u'x' || part[1] == u'X')) {
    part.remove_prefix(2);
    radix = 16;
  } else if (part.size() >= 2 && part[0] == u'0') {
    part.remove_prefix(1);
    radix = 8;
  }
  value = 0;
  for (char16_t c : part) {
    int digit;
    if (radix == 16) {
      if (!IsAsciiHexDigit(c)) return false;
      digit = HexValue(c);
    } else {
      if (!IsAsciiDigit(c)) return false;
      digit = c - u'0';
      if (digit >= radix) return false;
    }
    value = value * radix + digit;
    if (value > (uint64_t{1} << 33)) value = uint64_t{1} << 33;
  }
  return true;
}

// True when the last dot-separated label is a number, which makes the
// whole host an IPv4 address (or invalid).
bool EndsInANumber(std::u16string_view host) {
  if (!host.empty() && host.back() == u'.') {
    host.remove_suffix(1);
    if (host.empty()) return false;
  }
  size_t dot = host.rfind(u'.');
  std::u16string_view last = dot == std::u16string_view::npos ? host : host.substr(dot + 1);
  if (last.empty()) return false;
  bool allDigits = true;
  for (char16_t c : last) allDigits = allDigits && IsAsciiDigit(c);
  if (allDigits) return true;
  uint64_t ignored;
  return last.size() >= 2 && last[0] == u'0' && (last[1] == u'x' || last[1] == u'X') &&
         ParseIPv4Number(last, ignored);
}

bool ParseIPv4(std::u16string_view host, uint32_t& address) {
  if (!host.empty() && host.back() == u'.' && host.size() > 1) host.remove_suffix(1);
  uint64_t numbers[4];
  size_t count = 0;
  size_t start = 0;
  while (true) {
    size_t dot = host.find(u'.', start);
    std::u16string_view part =
        host.substr(start, dot == std::u16string_view::npos ? dot : dot - start);
    if (count == 4) return false;
    if (!ParseIPv4Number(part, numbers[count])) return false;
    ++count;
    if (dot == std::u16string_view::npos) break;
    start = dot + 1;
  }
  for (size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return false;
  }
  if (numbers[count - 1] >= (uint64_t{1} << (8 * (5 - count)))) return false;
  uint64_t result = numbers[count - 1];
  for (size_t i = 0; i + 1 < count; ++i) result += numbers[i] << (8 * (3 - i));
  address = static_cast<uint32_t>(result);
  return true;
}

void AppendDecimal(std::u16string& out, uint32_t value) {
  char16_t digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value);
  while (n) out.push_back(digits[--n]);
}

void AppendIPv4(std::u16string& out, uint32_t address) {
  for (int i = 3; i >= 0; --i) {
    AppendDecimal(out, (address >> (8 * i)) & 0xFF);
    if (i) out.push_back(u'.');
  }
}

// --- IPv6 -------------------------------------------------------------------

bool ParseIPv6(std::u16string_view input, uint16_t (&address)[8]) {
  std::memset(address, 0, sizeof(address));
  int pieceIndex = 0;
  int compress = -1;
  size_t p = 0;
  const size_t n = input.size();
  auto at = [&](size_t i) -> char16_t { return i < n ? input[i] : 0; };

  if (at(p) == u':') {
    if (at(p + 1) != u':') return false;
    p += 2;
    compress = ++pieceIndex;
  }
  while (p < n) {
    if (pieceIndex == 8) return false;
    if (at(p) == u':') {
      if (compress != -1) return false;
      ++p;
      compress = ++pieceIndex;
      continue;
    }
    int value = 0;
    int length = 0;
    while (length < 4 && p < n && IsAsciiHexDigit(input[p])) {
      value = value * 16 + HexValue(input[p]);
      ++p;
      ++length;
    }
    if (at(p) == u'.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return false;
      p -= length;
      if (pieceIndex > 6) return false;
      int numbersSeen = 0;
      while (p < n) {
        int ipv4Piece = -1;
        if (numbersSeen > 0) {
          if (input[p] == u'.' && numbersSeen < 4) {
            ++p;
          } else {
            return false;
          }
        }
        if (!IsAsciiDigit(at(p))) return false;
        while (IsAsciiDigit(at(p))) {
          int number = input[p] - u'0';
          if (ipv4Piece == -1) {
            ipv4Piece = number;
          } else if (ipv4Piece == 0) {
            return false;
          } else {
            ipv4Piece = ipv4Piece * 10 + number;
          }
          if (ipv4Piece > 255) return false;
          ++p;
        }
        address[pieceIndex] = static_cast<uint16_t>(address[pieceIndex] * 0x100 + ipv4Piece);
        ++numbersSeen;
        if (numbersSeen == 2 || numbersSeen == 4) ++pieceIndex;
      }
      if (numbersSeen != 4) return false;
      break;
    } else if (at(p) == u':') {
      ++p;
      if (p >= n) return false;
    } else if (p < n) {
      return false;
    }
    address[pieceIndex] = static_cast<uint16_t>(value);
    ++pieceIndex;
  }
  if (compress != -1) {
    int swaps = pieceIndex - compress;
    pieceIndex = 7;
    while (pieceIndex != 0 && swaps > 0) {
      std::swap(address[pieceIndex], address[compress + swaps - 1]);
      --pieceIndex;
      --swaps;
    }
  } else if (pieceIndex != 8) {
    return false;
  }
  return true;
}

void AppendIPv6(std::u16string& out, const uint16_t (&address)[8]) {
  // Compress the first longest run of two or more zero pieces.
  int compress = -1;
  int bestLength = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > bestLength) {
      bestLength = j - i;
      compress = i;
    }
    i = j;
  }
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      out.append(i == 0 ? u"::" : u":");
      ignore0 = true;
      continue;
    }
    uint16_t piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      int digit = (piece >> shift) & 0xF;
      if (digit || started || shift == 0) {
        out.push_back(u"0123456789abcdef"[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(u':');
  }
}

// --- Hosts ------------------------------------------------------------------

// Host of a special scheme: percent-decoded, ASCII only, lower-cased, then an
// IPv4 address when it ends in a number.
bool ParseDomain(std::u16string_view raw, std::u16string& out, HostKind& kind) {
  // Decoding only shortens, so the domain is written in place after `start`.
  const size_t start = out.size();
  out.resize(start + raw.size());
  char16_t* domain = out.data() + start;
  size_t length = 0;
  for (size_t i = 0; i < raw.size(); ++i) {
    char16_t c = raw[i];
    if (c == u'%' && i + 2 < raw.size() && IsAsciiHexDigit(raw[i + 1]) &&
        IsAsciiHexDigit(raw[i + 2])) {
      c = static_cast<char16_t>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2]));
      i += 2;
    }
    // Bytes of 0x80 and above mean the browser would run IDNA mapping, which
    // is not done here.
    if (c >= 0x80 || IsForbiddenDomainCodePoint(c)) return false;
    domain[length++] = ToLowerAscii(c);
  }
  out.resize(start + length);
  std::u16string_view view(out.data() + start, length);
  if (view.empty()) return false;
  // Labels in Punycode form stay in that form, which is what the browser
  // loads, but only when the browser would accept them.
  for (size_t at = view.find(u"xn--"); at != std::u16string_view::npos;
       at = view.find(u"xn--", at + 1)) {
    if (at != 0 && view[at - 1] != u'.') continue;
    size_t end = view.find(u'.', at);
    if (end == std::u16string_view::npos) end = view.size();
    if (!IsValidAceLabel(view.substr(at, end - at))) return false;
  }
  if (EndsInANumber(view)) {
    uint32_t address;
    if (!ParseIPv4(view, address)) return false;
    out.resize(start);
    AppendIPv4(out, address);
    kind = HostKind::IPv4;
    return true;
  }
  kind = HostKind::Domain;
  return true;
}

bool ParseHost(std::u16string_view raw, bool special, std::u16string& out, HostKind& kind) {
  if (!raw.empty() && raw[0] == u'[') {
    if (raw.size() < 2 || raw.back() != u']') return false;
    uint16_t address[8];
    if (!ParseIPv6(raw.substr(1, raw.size() - 2), address)) return false;
    out.push_back(u'[');
    AppendIPv6(out, address);
    out.push_back(u']');
    kind = HostKind::IPv6;
    return true;
  }
  if (!special) {
    for (char16_t c : raw) {
      if (IsForbiddenHostCodePoint(c)) return false;
    }
    AppendEncoded(out, raw, kC0ControlSet);
    kind = raw.empty() ? HostKind::Empty : HostKind::Opaque;
    return true;
  }
  return ParseDomain(raw, out, kind);
}

// --- Paths ------------------------------------------------------------------

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (ToLowerAscii(a[i]) != ToLowerAscii(b[i])) return false;
  }
  return true;
}

// Set from tests only (uri_control.h); the window thread is the only reader.
bool keepEncodedDotSegments = false;

bool IsSingleDot(std::u16string_view s) {
  return s == u"." || (!keepEncodedDotSegments && EqualsIgnoringAsciiCase(s, u"%2e"));
}

bool IsDoubleDot(std::u16string_view s) {
  if (s == u"..") return true;
  if (keepEncodedDotSegments) return false;
  return EqualsIgnoringAsciiCase(s, u".%2e") || EqualsIgnoringAsciiCase(s, u"%2e.") ||
         EqualsIgnoringAsciiCase(s, u"%2e%2e");
}

bool IsWindowsDriveLetter(std::u16string_view s) {
  return s.size() == 2 && IsAsciiAlpha(s[0]) && (s[1] == u':' || s[1] == u'|');
}

class PathWriter {
 public:
  PathWriter(std::u16string& out, bool special, bool file)
      : out_(out), begin_(out.size()), special_(special), file_(file) {}

  bool IsSeparator(char16_t c) const { return c == u'/' || (special_ && c == u'\\'); }

  // Runs the path rules over `input` (which ends before any '?' or '#'),
  // starting with an empty segment buffer.
  void Write(std::u16string_view input) {
    size_t start = 0;
    while (true) {
      size_t end = start;
      while (end < input.size() && !IsSeparator(input[end])) ++end;
      bool separated = end < input.size();
      Segment(input.substr(start, end - start), separated);
      if (!separated) break;
      start = end + 1;
    }
  }

 private:
  void Segment(std::u16string_view segment, bool separated) {
    if (IsDoubleDot(segment)) {
      Shorten();
      if (!separated) out_.push_back(u'/');
    } else if (IsSingleDot(segment)) {
      if (!separated) out_.push_back(u'/');
    } else {
      out_.push_back(u'/');
      // A drive letter at the start of a file path is written "C:".
      if (file_ && out_.size() == begin_ + 1 && IsWindowsDriveLetter(segment)) {
        out_.push_back(segment[0]);
        out_.push_back(u':');
      } else {
        AppendEncoded(out_, segment, kPathSet);
      }
    }
  }

  void Shorten() {
    std::u16string_view path = std::u16string_view(out_).substr(begin_);
    if (path.empty()) return;
    // A lone drive letter is the root of a file path.
    if (file_ && path.size() == 3 && IsAsciiAlpha(path[1]) && path[2] == u':') return;
    out_.resize(begin_ + path.rfind(u'/'));
  }

  std::u16string& out_;
  size_t begin_;
  bool special_;
  bool file_;
};

// --- The URL ---

// Tabs and line breaks are rare; every URL is scanned for them, eight
// characters at a time where the processor allows.
bool HasTabOrNewline(std::u16string_view text) {
  size_t i = 0;
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i tab = _mm_set1_epi16(u'\t');
  const __m128i lineFeed = _mm_set1_epi16(u'\n');
  const __m128i carriageReturn = _mm_set1_epi16(u'\r');
  for (; i + 8 <= text.size(); i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i hit = _mm_or_si128(
        _mm_cmpeq_epi16(v, tab),
        _mm_or_si128(_mm_cmpeq_epi16(v, lineFeed), _mm_cmpeq_epi16(v, carriageReturn)));
    if (_mm_movemask_epi8(hit) != 0) return true;
  }
#endif
  for (; i < text.size(); ++i) {
    if (text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r') return true;
  }
  return false;
}

size_t FindFirstOf(std::u16string_view s, size_t from, bool special, bool stopAtSlash) {
  for (size_t i = from; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'?' || c == u'#') return i;
    if (stopAtSlash && (c == u'/' || (special && c == u'\\'))) return i;
  }
  return s.size();
}

uint32_t Offset(const std::u16string& s) {
  return static_cast<uint32_t>(s.size());
}

// Authority "userinfo@host:port", between "//" and the path.
bool ParseAuthority(std::u16string_view authority, ParsedUrl& url) {
  std::u16string& out = url.text;
  std::u16string_view hostPort = authority;
  size_t at = authority.rfind(u'@');
  if (at != std::u16string_view::npos) {
    hostPort = authority.substr(at + 1);
    if (hostPort.empty()) return false;
    std::u16string_view info = authority.substr(0, at);
    size_t colon = info.find(u':');
    std::u16string_view user = info.substr(0, colon);
    url.hasUserInfo = true;
    AppendEncoded(url.userName, user, kUserinfoSet);
    url.userInfo = url.userName;
    if (colon != std::u16string_view::npos) {
      AppendEncoded(url.password, info.substr(colon + 1), kUserinfoSet);
      url.userInfo.push_back(u':');
      url.userInfo.append(url.password);
    }
    if (!url.userName.empty() || !url.password.empty()) {
      out.append(url.userName);
      if (!url.password.empty()) {
        out.push_back(u':');
        out.append(url.password);
      }
      out.push_back(u'@');
    }
  }

  // The port starts at the first ':' outside brackets.
  bool insideBrackets = false;
  size_t colon = std::u16string_view::npos;
  for (size_t i = 0; i < hostPort.size(); ++i) {
    char16_t c = hostPort[i];
    if (c == u'[') insideBrackets = true;
    if (c == u']') insideBrackets = false;
    if (c == u':' && !insideBrackets) {
      colon = i;
      break;
    }
  }
  std::u16string_view host = hostPort.substr(0, colon);
  if (host.empty() && (colon != std::u16string_view::npos || url.special)) return false;

  url.host.begin = Offset(out);
  if (!ParseHost(host, url.special, out, url.hostKind)) return false;
  url.host.size = Offset(out) - url.host.begin;

  if (colon != std::u16string_view::npos) {
    std::u16string_view digits = hostPort.substr(colon + 1);
    uint32_t port = 0;
    for (char16_t c : digits) {
      if (!IsAsciiDigit(c)) return false;
      port = port * 10 + (c - u'0');
      if (port > 65535) return false;
    }
    if (!digits.empty() && static_cast<int32_t>(port) != url.defaultPort) {
      url.port = static_cast<int32_t>(port);
      out.push_back(u':');
      AppendDecimal(out, port);
    }
  }
  return true;
}

// --- Already canonical URLs ---
//
// Most URLs a caller meets are canonical already: a special scheme in lower
// case, "//", a lower-case ASCII domain with no port or user info, and a path,
// query and fragment of characters that need no escaping. Their canonical form
// is the input itself, and one scan finds the parts. Anything else, or
// anything the scan is unsure of, takes the general way, which gives the same
// result for the URLs taken here (the contract tests compare the two).

// What a character means to the scan, per part: kPlain is copied as it is;
// the others end a run of plain characters.
enum ScanClass : uint8_t {
  kPlain = 0,
  kSlash,     // path: a new segment starts
  kDot,       // host: a new label starts
  kQuestion,  // path: the query starts
  kNumber,    // path and query: the fragment starts
  kOther,     // anything that needs the general way
};

struct ScanTables {
  uint8_t host[128];
  uint8_t path[128];
  uint8_t query[128];
  uint8_t fragment[128];
  uint8_t opaquePath[128];   // a path of a scheme that is not special
  uint8_t opaqueQuery[128];  // a query of a scheme that is not special
};

constexpr ScanTables MakeScanTables() {
  ScanTables t{};
  for (int c = 0; c < 128; ++c) {
    // Printable ASCII except what the path, special-query and fragment sets
    // escape; a backslash is a separator in special URLs, rewritten to '/'.
    const bool printable = c > 0x20 && c < 0x7F;
    const std::string_view pathEscaped = "\"#<>?^`{}\\";
    const std::string_view queryEscaped = "\"#<>'";
    const std::string_view fragmentEscaped = "\"<>`";
    const bool hostPlain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    t.host[c] = hostPlain ? kPlain : c == '.' ? kDot : kOther;
    t.path[c] = c == '/'   ? kSlash
                : c == '?' ? kQuestion
                : c == '#' ? kNumber
                : printable && pathEscaped.find(static_cast<char>(c)) == std::string_view::npos
                    ? kPlain
                    : kOther;
    t.query[c] = c == '#' ? kNumber
                 : printable && queryEscaped.find(static_cast<char>(c)) == std::string_view::npos
                     ? kPlain
                     : kOther;
    t.opaquePath[c] = printable && c != '?' && c != '#' ? kPlain : kOther;
    t.opaqueQuery[c] =
        printable && std::string_view("\"#<>").find(static_cast<char>(c)) == std::string_view::npos
            ? kPlain
            : kOther;
    t.fragment[c] =
        printable && fragmentEscaped.find(static_cast<char>(c)) == std::string_view::npos ? kPlain
                                                                                          : kOther;
  }
  return t;
}
constexpr ScanTables kScan = MakeScanTables();

// The class of input[p] in `table`; the end of the input and non-ASCII are
// kOther (the caller tells the end apart).
uint8_t ClassAt(const uint8_t (&table)[128], std::u16string_view input, size_t p) {
  return p < input.size() && input[p] < 0x80 ? table[input[p]] : uint8_t{kOther};
}

// Skips plain characters of `table` from p.
size_t SkipPlain(const uint8_t (&table)[128], std::u16string_view input, size_t p) {
  const char16_t* text = input.data();
  const size_t n = input.size();
  while (p < n && text[p] < 0x80 && table[text[p]] == kPlain) ++p;
  return p;
}

#if defined(__SSE2__) || defined(_M_X64)
// Lanes of `v` in 0x21..0x7E and equal to none of `chars`, as a movemask.
template <size_t N>
int PlainLanes(__m128i v, const char (&chars)[N]) {
  __m128i plain = _mm_and_si128(_mm_cmpgt_epi16(v, _mm_set1_epi16(0x20)),
                                _mm_cmplt_epi16(v, _mm_set1_epi16(0x7F)));
  for (size_t i = 0; i + 1 < N; ++i) {
    plain = _mm_andnot_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(chars[i])), plain);
  }
  return _mm_movemask_epi8(plain);
}
#endif

// Skips the path's plain characters and separators from p, eight at a time
// where the processor allows. Sets `dotSegment` when a separator is followed
// by '.' or '%' (a possible dot segment); the position is then meaningless.
size_t SkipPath(std::u16string_view input, size_t p, bool& dotSegment) {
  const char16_t* text = input.data();
  const size_t n = input.size();
  auto startsDotSegment = [&](size_t at) {
    return at < n && (text[at] == u'.' || text[at] == u'%');
  };
#if defined(__SSE2__) || defined(_M_X64)
  for (; p + 8 <= n; p += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
    if (PlainLanes(v, "\"#<>?^`{}\\") != 0xFFFF) break;  // the scalar loop finds the stop
    const int slashes = _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'/')));
    const int dots = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(u'.')),
                                                    _mm_cmpeq_epi16(v, _mm_set1_epi16(u'%'))));
    if (((slashes << 2) & dots) != 0 || ((slashes & 0xC000) && startsDotSegment(p + 8))) {
      dotSegment = true;
      return p;
    }
  }
#endif
  for (; p < n && text[p] < 0x80; ++p) {
    const uint8_t kind = kScan.path[text[p]];
    if (kind == kSlash) {
      if (startsDotSegment(p + 1)) {
        dotSegment = true;
        return p;
      }
    } else if (kind != kPlain) {
      break;
    }
  }
  return p;
}

// Skips the query's plain characters from p.
size_t SkipQuery(std::u16string_view input, size_t p) {
#if defined(__SSE2__) || defined(_M_X64)
  for (; p + 8 <= input.size(); p += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(input.data() + p));
    if (PlainLanes(v, "\"#<>'") != 0xFFFF) break;
  }
#endif
  return SkipPlain(kScan.query, input, p);
}

bool IsSpecialSchemeWithPort(std::u16string_view scheme, int32_t& defaultPort) {
  switch (scheme.size()) {
    case 2:
      if (scheme == u"ws") return defaultPort = 80, true;
      break;
    case 3:
      if (scheme == u"wss") return defaultPort = 443, true;
      if (scheme == u"ftp") return defaultPort = 21, true;
      break;
    case 4:
      if (scheme == u"http") return defaultPort = 80, true;
      break;
    case 5:
      if (scheme == u"https") return defaultPort = 443, true;
      break;
  }
  return false;
}

// "scheme:rest" of a scheme that is not special ("mailto:", "tel:", "blob:",
// "about:"): canonical when the scheme is in lower case and the rest is
// printable ASCII that the query and fragment sets leave alone.
bool ParseCanonicalOpaque(std::u16string_view input, ParsedUrl& url) {
  const size_t n = input.size();
  if (n == 0 || input[0] < u'a' || input[0] > u'z') return false;
  size_t p = 1;
  while (p < n && ((input[p] >= u'a' && input[p] <= u'z') || IsAsciiDigit(input[p]) ||
                   input[p] == u'+' || input[p] == u'-' || input[p] == u'.')) {
    ++p;
  }
  if (p == n || input[p] != u':') return false;
  const size_t schemeSize = p;
  if (FindSpecialScheme(input.substr(0, schemeSize))) return false;
  const size_t pathBegin = ++p;
  if (p < n && input[p] == u'/') return false;  // a hierarchical URL
  p = SkipPlain(kScan.opaquePath, input, p);
  const size_t pathEnd = p;
  if (p < n && input[p] != u'?' && input[p] != u'#') return false;

  size_t queryBegin = 0, queryEnd = 0;
  const bool hasQuery = p < n && input[p] == u'?';
  if (hasQuery) {
    queryBegin = ++p;
    p = SkipPlain(kScan.opaqueQuery, input, p);
    if (p < n && input[p] != u'#') return false;
    queryEnd = p;
  }
  size_t fragmentBegin = 0;
  const bool hasFragment = p < n;  // at a '#'
  if (hasFragment) {
    fragmentBegin = ++p;
    if (SkipPlain(kScan.fragment, input, p) != n) return false;
  }

  const uint32_t base = static_cast<uint32_t>(url.text.size());
  auto span = [base](size_t begin, size_t end) {
    return Span{base + static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)};
  };
  url.text.append(input);
  url.href = span(0, n);
  url.scheme = span(0, schemeSize);
  url.path = span(pathBegin, pathEnd);
  url.opaquePath = true;
  url.hasQuery = hasQuery;
  if (hasQuery) url.query = span(queryBegin, queryEnd);
  url.hasFragment = hasFragment;
  if (hasFragment) url.fragment = span(fragmentBegin, n);
  return true;
}

bool ParseCanonicalSpecial(std::u16string_view input, ParsedUrl& url) {
  const size_t n = input.size();
  size_t p = 0;
  while (p < n && input[p] >= u'a' && input[p] <= u'z') ++p;
  if (p == 0 || p + 3 > n || input[p] != u':' || input[p + 1] != u'/' || input[p + 2] != u'/') {
    return false;
  }
  // File URLs have rules of their own, and have no default port.
  int32_t defaultPort = -1;
  if (!IsSpecialSchemeWithPort(input.substr(0, p), defaultPort)) return false;
  const size_t schemeSize = p;

  // Host: [a-z0-9.-] labels, none starting with "xn--", the last not empty
  // and not starting with a digit (which may make the host an IPv4 address).
  const size_t hostBegin = p + 3;
  p = hostBegin;
  size_t labelBegin;
  while (true) {
    labelBegin = p;
    if (p + 4 <= n && input[p] == u'x' && input[p + 1] == u'n' && input[p + 2] == u'-' &&
        input[p + 3] == u'-') {
      return false;
    }
    p = SkipPlain(kScan.host, input, p);
    if (ClassAt(kScan.host, input, p) != kDot) break;
    ++p;
  }
  // A port, user info or anything else after the host, or no path at all
  // (the canonical form adds "/"), goes the general way.
  if (p == n || input[p] != u'/') return false;
  if (labelBegin == p || IsAsciiDigit(input[labelBegin])) return false;
  const size_t hostEnd = p;

  // Path: plain characters, and no segment that starts with '.' or '%' (a
  // possible dot segment, "." or "%2e").
  const size_t pathBegin = p;
  bool dotSegment = false;
  p = SkipPath(input, p, dotSegment);
  if (dotSegment) return false;
  const uint8_t next = ClassAt(kScan.path, input, p);
  if (p < n && next == kOther) return false;
  const size_t pathEnd = p;

  size_t queryBegin = 0, queryEnd = 0;
  const bool hasQuery = p < n && next == kQuestion;
  if (hasQuery) {
    queryBegin = ++p;
    p = SkipQuery(input, p);
    if (p < n && ClassAt(kScan.query, input, p) != kNumber) return false;
    queryEnd = p;
  }
  size_t fragmentBegin = 0;
  const bool hasFragment = p < n;  // at a '#'
  if (hasFragment) {
    fragmentBegin = ++p;
    if (SkipPlain(kScan.fragment, input, p) != n) return false;
  }

  const uint32_t base = static_cast<uint32_t>(url.text.size());
  auto span = [base](size_t begin, size_t end) {
    return Span{base + static_cast<uint32_t>(begin), static_cast<uint32_t>(end - begin)};
  };
  url.text.append(input);
  url.href = span(0, n);
  url.scheme = span(0, schemeSize);
  url.host = span(hostBegin, hostEnd);
  url.path = span(pathBegin, pathEnd);
  url.hostKind = HostKind::Domain;
  url.special = true;
  url.defaultPort = defaultPort;
  url.hasQuery = hasQuery;
  if (hasQuery) url.query = span(queryBegin, queryEnd);
  url.hasFragment = hasFragment;
  if (hasFragment) url.fragment = span(fragmentBegin, n);
  return true;
}

}  // namespace

bool Parse(std::u16string_view input, ParsedUrl& url) {
  return ParseCanonicalSpecial(input, url) || ParseCanonicalOpaque(input, url) ||
         ParseWithoutShortcut(input, url);
}

bool ParseWithoutShortcut(std::u16string_view input, ParsedUrl& url) {
  // Leading and trailing C0 controls and spaces go; tabs and line breaks
  // anywhere are dropped.
  size_t first = 0, last = input.size();
  while (first < last && input[first] <= 0x20) ++first;
  while (last > first && input[last - 1] <= 0x20) --last;
  input = input.substr(first, last - first);
  std::u16string filtered;
  if (HasTabOrNewline(input)) {
    filtered.reserve(input.size());
    for (char16_t c : input) {
      if (c != u'\t' && c != u'\n' && c != u'\r') filtered.push_back(c);
    }
    input = filtered;
  }

  // Scheme: an ASCII letter, then letters, digits, '+', '-', '.', then ':'.
  // Without a base there is no relative reference.
  if (input.empty() || !IsAsciiAlpha(input[0])) return false;
  size_t colon = 1;
  while (colon < input.size() && input[colon] != u':') {
    char16_t c = input[colon];
    if (!IsAsciiAlpha(c) && !IsAsciiDigit(c) && c != u'+' && c != u'-' && c != u'.') return false;
    ++colon;
  }
  if (colon == input.size()) return false;

  std::u16string& out = url.text;
  out.reserve(out.size() + input.size() + 8);
  url.href.begin = Offset(out);
  url.scheme.begin = Offset(out);
  for (size_t i = 0; i < colon; ++i) out.push_back(ToLowerAscii(input[i]));
  url.scheme.size = Offset(out) - url.scheme.begin;
  out.push_back(u':');

  const SchemeInfo* info = FindSpecialScheme(url.View(url.scheme));
  url.special = info != nullptr;
  url.defaultPort = info ? info->defaultPort : -1;
  const bool file = info && info->name == u"file";

  size_t pos = colon + 1;
  auto isSlash = [&](size_t i) {
    return i < input.size() && (input[i] == u'/' || (url.special && input[i] == u'\\'));
  };

  bool pathFollows = true;    // a hierarchical path is parsed next
  bool skipSeparator = true;  // the path starts after one separator
  if (file) {
    // "file:" has an empty host unless "//host" names one; "localhost" is
    // the empty host.
    out.append(u"//");
    url.host.begin = Offset(out);
    url.hostKind = HostKind::Empty;
    skipSeparator = false;
    if (isSlash(pos) && isSlash(pos + 1)) {
      size_t end = FindFirstOf(input, pos + 2, true, true);
      std::u16string_view host = input.substr(pos + 2, end - pos - 2);
      if (IsWindowsDriveLetter(host)) {
        pos += 2;  // "file://C:/" is a path
      } else {
        if (!host.empty()) {
          if (!ParseHost(host, true, out, url.hostKind)) return false;
          if (url.View({url.host.begin, Offset(out) - url.host.begin}) == u"localhost") {
            out.resize(url.host.begin);
            url.hostKind = HostKind::Empty;
          }
        }
        pos = end;
        skipSeparator = true;
      }
    } else if (isSlash(pos)) {
      ++pos;
    }
    url.host.size = Offset(out) - url.host.begin;
  } else if (url.special) {
    // Any run of slashes and backslashes, or none, before the authority.
    while (isSlash(pos)) ++pos;
    size_t end = FindFirstOf(input, pos, true, true);
    out.append(u"//");
    if (!ParseAuthority(input.substr(pos, end - pos), url)) return false;
    pos = end;
  } else if (pos + 1 < input.size() && input[pos] == u'/' && input[pos + 1] == u'/') {
    size_t end = FindFirstOf(input, pos + 2, false, true);
    out.append(u"//");
    if (!ParseAuthority(input.substr(pos + 2, end - pos - 2), url)) return false;
    pos = end;
    // Without a '/' after the authority the path stays empty.
    pathFollows = pos < input.size() && input[pos] == u'/';
  } else if (pos < input.size() && input[pos] == u'/') {
    // "scheme:/path": no authority.
  } else {
    pathFollows = false;
    url.opaquePath = true;
  }

  size_t pathEnd = FindFirstOf(input, pos, url.special, false);
  url.path.begin = Offset(out);
  if (url.opaquePath) {
    for (size_t i = pos; i < pathEnd;) {
      if (input[i] == u' ') {
        // A space just before the query or fragment is escaped, so that the
        // path does not end in a space that a later edit could strip.
        out.append(i + 1 == pathEnd && pathEnd < input.size() ? u"%20" : u" ");
        ++i;
        continue;
      }
      size_t next = i + 1;
      if (IsHighSurrogate(input[i]) && next < pathEnd && IsLowSurrogate(input[next])) ++next;
      AppendEncoded(out, input.substr(i, next - i), kC0ControlSet);
      i = next;
    }
  } else if (pathFollows) {
    if (skipSeparator && isSlash(pos)) ++pos;
    PathWriter(out, url.special, file).Write(input.substr(pos, pathEnd - pos));
  }
  url.path.size = Offset(out) - url.path.begin;
  pos = pathEnd;

  if (pos < input.size() && input[pos] == u'?') {
    size_t end = input.find(u'#', pos);
    if (end == std::u16string_view::npos) end = input.size();
    out.push_back(u'?');
    url.hasQuery = true;
    url.query.begin = Offset(out);
    AppendEncoded(out, input.substr(pos + 1, end - pos - 1),
                  url.special ? kSpecialQuerySet : kQuerySet);
    url.query.size = Offset(out) - url.query.begin;
    pos = end;
  }
  if (pos < input.size() && input[pos] == u'#') {
    out.push_back(u'#');
    url.hasFragment = true;
    url.fragment.begin = Offset(out);
    AppendEncoded(out, input.substr(pos + 1), kFragmentSet);
    url.fragment.size = Offset(out) - url.fragment.begin;
  }

  // "scheme:" + "//x" with no host would read back as a host: the canonical
  // form writes "scheme:/.//x" instead. The path itself is unchanged.
  if (url.hostKind == HostKind::None && !url.opaquePath && url.path.size >= 2 &&
      out[url.path.begin] == u'/' && out[url.path.begin + 1] == u'/') {
    out.insert(url.path.begin, u"/.");
    url.path.begin += 2;
    if (url.hasQuery) url.query.begin += 2;
    if (url.hasFragment) url.fragment.begin += 2;
  }
  url.href.size = Offset(out) - url.href.begin;
  return true;
}

}  // namespace platform::uri

namespace platform {

void SetEncodedDotSegments(EncodedDotSegments mode) {
  uri::keepEncodedDotSegments = mode == EncodedDotSegments::Keep;
}

}  // namespace platform
