/*
 * Checks whether an "xn--" label is the canonical Punycode form of an acceptable label.
 * IsValidAceLabel strips the prefix and has Decode turn the rest into code points. Each non-ASCII
 * code point is then looked up with FindRange to check that it is listed, that the label does not
 * start with a mark, and that combining classes never decrease. Finally EncodesTo re-encodes the
 * code points and compares the result with the input, so only the single canonical spelling
 * passes. Both directions share Threshold and Adapt, so their bias evolves identically.
 */
#include "platform/win32/uri_idna.h"

#include <algorithm>
#include <cstdint>

namespace platform::uri {
namespace {

// One table row: an inclusive range of code points sharing a combining class and a mark flag.
struct IdnaRange {
  char32_t first;
  char32_t last;
  uint8_t combiningClass;
  bool mark;
};

constexpr IdnaRange kIdnaRanges[] = {
#include "platform/win32/uri_idna_table.inc"
};

// upper_bound needs the table sorted by `first`; the row just before the first row starting above
// cp is the only one that can hold it, and none exists when cp lies below every row or in a gap.
const IdnaRange* FindRange(char32_t cp) {
  const IdnaRange* end = std::end(kIdnaRanges);
  const IdnaRange* it = std::upper_bound(
      std::begin(kIdnaRanges), end, cp, [](char32_t c, const IdnaRange& r) { return c < r.first; });
  if (it == std::begin(kIdnaRanges)) return nullptr;
  --it;
  return cp <= it->last ? it : nullptr;
}

// Punycode parameters (RFC 3492).
constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 0x80;
constexpr uint32_t kMax = 0x7FFFFFFF;
constexpr size_t kMaxLabel = 63;

// With first set, delta is damped by 700 instead of 2; each loop pass divides by 35 and adds 36 to
// the returned bias.
uint32_t Adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Clamps k - bias into 1..26, e.g. k=80, bias=72 gives 8; k=36, bias=72 gives 1.
uint32_t Threshold(uint32_t k, uint32_t bias) {
  return k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
}

char16_t EncodeDigit(uint32_t d) {
  // 0..25 map to 'a'..'z' and 26..35 to '0'..'9', e.g. 27 gives '1'.
  return static_cast<char16_t>(d < 26 ? u'a' + d : u'0' + d - 26);
}

// Decodes into `out` (at most kMaxLabel code points); false when malformed.
bool Decode(std::u16string_view input, char32_t* out, size_t& length) {
  // Code points before the last '-' are copied as they are and must be ASCII; without a '-' every
  // character is a digit.
  const size_t delimiter = input.rfind(u'-');
  length = 0;
  size_t in = 0;
  if (delimiter != std::u16string_view::npos) {
    for (; in < delimiter; ++in) {
      if (input[in] >= 0x80) return false;
      out[length++] = input[in];
    }
    in = delimiter + 1;
  }
  uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    const uint32_t oldi = i;
    uint32_t w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return false;
      const char16_t c = input[in++];
      uint32_t digit;
      if (c >= u'a' && c <= u'z') {
        digit = c - u'a';
      } else if (c >= u'0' && c <= u'9') {
        digit = c - u'0' + 26;
      } else {
        return false;  // the host is lower case already
      }
      // Both overflow checks keep i and w within kMax before they are multiplied or added.
      if (digit > (kMax - i) / w) return false;
      i += digit * w;
      const uint32_t t = Threshold(k, bias);
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return false;
      w *= kBase - t;
    }
    // `out` holds kMaxLabel code points, so the buffer must have room before inserting.
    if (length == kMaxLabel) return false;
    const uint32_t points = static_cast<uint32_t>(length) + 1;
    bias = Adapt(i - oldi, points, oldi == 0);
    if (i / points > kMax - n) return false;
    // i counts insertion states: with i=5 and points=2, n grows by 2 and the insertion position
    // becomes 1.
    n += i / points;
    i %= points;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return false;
    // Shifts the tail right by one to open position i.
    std::copy_backward(out + i, out + length, out + length + 1);
    out[i++] = n;
    ++length;
  }
  return true;
}

// Encodes `label` and compares with `expected` as it goes.
bool EncodesTo(const char32_t* label, size_t length, std::u16string_view expected) {
  char16_t buffer[4 * kMaxLabel + 8];
  size_t size = 0;
  size_t basic = 0;
  for (size_t j = 0; j < length; ++j) {
    if (label[j] < 0x80) buffer[size++] = static_cast<char16_t>(label[j]);
  }
  basic = size;
  if (basic > 0) buffer[size++] = u'-';
  uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  size_t handled = basic;
  while (handled < length) {
    // Picks the smallest code point not below n; delta then counts every skipped state.
    char32_t m = 0x10FFFF + 1;
    for (size_t j = 0; j < length; ++j) {
      if (label[j] >= n && label[j] < m) m = label[j];
    }
    delta += (m - n) * static_cast<uint32_t>(handled + 1);
    n = m;
    for (size_t j = 0; j < length; ++j) {
      if (label[j] < n) ++delta;
      if (label[j] != n) continue;
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        const uint32_t t = Threshold(k, bias);
        if (q < t) break;
        // An encoding longer than the buffer cannot equal a valid label, so it fails instead of
        // overflowing.
        if (size == std::size(buffer)) return false;
        buffer[size++] = EncodeDigit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      if (size == std::size(buffer)) return false;
      buffer[size++] = EncodeDigit(q);
      bias = Adapt(delta, static_cast<uint32_t>(handled + 1), handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  return std::u16string_view(buffer, size) == expected;
}

}  // namespace

bool IsValidAceLabel(std::u16string_view label) {
  if (label.size() > kMaxLabel || label.substr(0, 4) != u"xn--") return false;
  const std::u16string_view encoded = label.substr(4);
  char32_t decoded[kMaxLabel];
  size_t length = 0;
  // An empty remainder, or one that decodes to nothing, is refused.
  if (encoded.empty() || !Decode(encoded, decoded, length) || length == 0) return false;
  // A label that decodes to ASCII only, or to another "xn--" label, is not
  // what any encoder writes.
  if (length >= 4 && decoded[0] == u'x' && decoded[1] == u'n' && decoded[2] == u'-' &&
      decoded[3] == u'-') {
    return false;
  }
  bool nonAscii = false;
  uint8_t previousClass = 0;
  for (size_t j = 0; j < length; ++j) {
    if (decoded[j] < 0x80) {
      previousClass = 0;
      continue;
    }
    nonAscii = true;
    const IdnaRange* range = FindRange(decoded[j]);
    // An unlisted code point is refused.
    if (!range || (j == 0 && range->mark)) return false;
    // Marks out of canonical order are not NFC.
    if (range->combiningClass != 0 && previousClass > range->combiningClass) return false;
    previousClass = range->combiningClass;
  }
  // Requiring an identical re-encoding rejects every alternative spelling that decodes to the same
  // code points.
  return nonAscii && EncodesTo(decoded, length, encoded);
}

}  // namespace platform::uri
