/*
 * Turns the bytes a UI library encodes back into a DisplayList, refusing anything malformed, and
 * gives the area each operation may paint. Decode checks the five-byte header, then calls
 * ReadOperation once per operation with one shared Reader. The Reader tracks the offset and keeps
 * only the first error. ReadOperation reads each field in wire order and then applies that
 * operation's checks: ranges, UTF-8, one-line text, icon names and asset paths. A clip depth
 * counter, passed by reference across calls, keeps pushes and pops balanced. Bounds dispatches
 * over the variant with a visitor.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/toolkit/paint/display_list.h"

namespace toolkit::paint {
namespace {

// True when `text` is well-formed UTF-8: shortest forms only, no surrogates,
// nothing above U+10FFFF.
bool IsUtf8(const std::string& text) {
  // Bytes are read as unsigned so lead bytes above 0x7F compare correctly against the masks below.
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    size_t length;
    uint32_t min;
    uint32_t code;
    // The lead byte's mask picks the sequence length and the payload bits it carries. min is the
    // smallest code point that length may encode, so overlong forms fail below. Continuation bytes
    // 0x80..0xBF and bytes 0xF8..0xFF as lead bytes fall to the final else.
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80, code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the string fails here instead of reading past it.
    if (static_cast<size_t>(end - p) < length) return false;
    for (size_t i = 1; i < length; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      code = (code << 6) | (p[i] & 0x3F);
    }
    // Examples: C0 80 decodes to 0, below 0x80 (overlong); ED A0 80 decodes to 0xD800 (a
    // surrogate); F4 90 80 80 decodes to 0x110000 (too high). All three fail.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    p += length;
  }
  return true;
}

// Reads the fields of one operation; the first failure sticks and every
// later read returns zero, so a decoder function checks `ok()` once.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, size_t offset)
      : data_(data), size_(size), offset_(offset) {}

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  size_t offset() const { return offset_; }
  bool atEnd() const { return offset_ == size_; }

  // Only the first failure is kept, and it is reported at the start of the operation, not of the
  // field: a bad width in an operation whose opcode is at byte 5 gives "width out of range at byte
  // 5".
  void Fail(const std::string& what) {
    if (error_.empty()) error_ = what + " at byte " + std::to_string(opStart_);
  }
  void StartOperation() { opStart_ = offset_; }

  uint8_t U8() {
    if (!Need(1, "truncated operation")) return 0;
    return data_[offset_++];
  }
  uint16_t U16() {
    if (!Need(2, "truncated operation")) return 0;
    uint16_t value = static_cast<uint16_t>(data_[offset_] | (data_[offset_ + 1] << 8));
    offset_ += 2;
    return value;
  }
  uint32_t U32() {
    if (!Need(4, "truncated operation")) return 0;
    uint32_t value = 0;
    // Little-endian: bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i) value = (value << 8) | data_[offset_ + i];
    offset_ += 4;
    return value;
  }
  float F32(const char* name) {
    uint32_t bits = U32();
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    // NaN and infinities are refused so range checks and painting never see them. The ok() test
    // keeps an earlier truncation message from being replaced.
    if (ok() && !std::isfinite(value)) {
      Fail(std::string(name) + " is not a finite number");
      return 0;
    }
    return value;
  }
  float Coordinate(const char* name) {
    float value = F32(name);
    if (ok() && std::fabs(value) > kMaxCoordinate) Fail(std::string(name) + " out of range");
    return value;
  }
  float Extent(const char* name, float max = kMaxCoordinate) {
    float value = F32(name);
    // Extents must be non-negative. max defaults to the coordinate limit and is the font-size
    // limit for text and icon sizes.
    if (ok() && (value < 0 || value > max)) Fail(std::string(name) + " out of range");
    return value;
  }
  Rect Box() {
    Rect rect;
    rect.left = Coordinate("left");
    rect.top = Coordinate("top");
    rect.width = Extent("width");
    rect.height = Extent("height");
    return rect;
  }
  // A string whose byte count is checked against `max` and against what is
  // left before anything is allocated.
  std::string String(const char* name, uint32_t max) {
    uint32_t length = U32();
    if (!ok()) return {};
    if (length > max) {
      Fail(std::string(name) + " longer than " + std::to_string(max) + " bytes");
      return {};
    }
    // The remaining bytes are checked before the string is built, so a huge claimed length
    // allocates nothing.
    if (!Need(length, "truncated operation")) return {};
    std::string text(reinterpret_cast<const char*>(data_ + offset_), length);
    offset_ += length;
    return text;
  }

 private:
  bool Need(size_t count, const char* what) {
    if (!ok()) return false;
    // Written as size_ - offset_ so the test cannot overflow, since offset_ never passes size_.
    if (size_ - offset_ < count) {
      Fail(what);
      return false;
    }
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t offset_;
  size_t opStart_ = 0;
  std::string error_;
};

bool IsIconName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// A relative path inside the asset folder: no leading '/', no "." or ".."
// segment, no empty segment, no NUL.
bool IsAssetPath(const std::string& path) {
  // The path is split on '/'. A trailing or doubled slash gives an empty segment and fails, as in
  // "img/" or "img//a.png". The last segment sets start past size(), which ends the loop.
  if (path.empty() || path.front() == '/' || !IsUtf8(path)) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    std::string_view segment(path.data() + start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return false;
    if (segment.find('\0') != std::string_view::npos) return false;
    start = slash + 1;
  }
  return true;
}

bool IsOneLine(const std::string& text) {
  for (char c : text) {
    if (c == '\0' || c == '\n' || c == '\r') return false;
  }
  return true;
}

// depth is shared across all calls for one list. Each case reads its fields in the encoder's
// order. After a failed read, the returned operation holds partial values; Decode checks ok()
// before using it.
std::optional<Operation> ReadOperation(Reader& r, int& depth) {
  r.StartOperation();
  uint8_t code = r.U8();
  switch (static_cast<Opcode>(code)) {
    case Opcode::kPushClip: {
      PushClip op{r.Box()};
      // Only a fully read push counts toward the depth; the 65th nested push fails.
      if (r.ok() && ++depth > kMaxClipDepth) r.Fail("clips nested too deep");
      return op;
    }
    case Opcode::kPopClip:
      // Decode stops on this failure, so the negative depth left by the decrement is never used.
      if (depth == 0) r.Fail("clip popped without a push");
      --depth;
      return PopClip{};
    case Opcode::kFillRect: {
      FillRect op;
      op.rect = r.Box();
      op.color = r.U32();
      return op;
    }
    case Opcode::kFillRoundedRect: {
      FillRoundedRect op;
      op.rect = r.Box();
      op.radius = r.Extent("radius");
      op.color = r.U32();
      return op;
    }
    case Opcode::kTextRun: {
      TextRun op;
      op.x = r.Coordinate("x");
      op.baseline = r.Coordinate("baseline");
      op.width = r.Extent("width");
      op.size = r.Extent("font size", kMaxFontSize);
      op.weight = r.U16();
      op.color = r.U32();
      op.family = r.String("font family", kMaxFamilyBytes);
      op.text = r.String("text", kMaxTextBytes);
      // Value checks run only once every field has been read, so a truncation is reported as such
      // and not as a bad value.
      if (!r.ok()) return op;
      // Extent accepts zero, so a zero font size is refused here.
      if (op.size <= 0) r.Fail("font size out of range");
      if (op.weight < 100 || op.weight > 1000) r.Fail("font weight out of range");
      if (op.family.empty() || !IsUtf8(op.family) || !IsOneLine(op.family))
        r.Fail("bad font family");
      if (!IsUtf8(op.text)) r.Fail("text is not UTF-8");
      if (!IsOneLine(op.text)) r.Fail("text has a line break or NUL");
      return op;
    }
    case Opcode::kIconGlyph: {
      IconGlyph op;
      op.rect = r.Box();
      op.size = r.Extent("icon size", kMaxFontSize);
      op.color = r.U32();
      op.name = r.String("icon name", kMaxIconNameBytes);
      if (r.ok() && op.size <= 0) r.Fail("icon size out of range");
      if (r.ok() && !IsIconName(op.name)) r.Fail("bad icon name");
      return op;
    }
    case Opcode::kImage: {
      Image op;
      op.rect = r.Box();
      op.assetPath = r.String("asset path", kMaxAssetPathBytes);
      if (r.ok() && !IsAssetPath(op.assetPath)) r.Fail("bad asset path");
      return op;
    }
    case Opcode::kSpinnerArc: {
      SpinnerArc op;
      op.centerX = r.Coordinate("centre x");
      op.centerY = r.Coordinate("centre y");
      op.radius = r.Extent("radius");
      op.strokeWidth = r.Extent("stroke width");
      op.startAngle = r.F32("start angle");
      op.sweep = r.F32("sweep");
      op.color = r.U32();
      if (r.ok() && (std::fabs(op.startAngle) > kMaxAngle || std::fabs(op.sweep) > kMaxAngle))
        r.Fail("angle out of range");
      return op;
    }
  }
  // Reached for any opcode byte outside the enum, such as 0 or 9.
  r.Fail("unknown operation " + std::to_string(code));
  return std::nullopt;
}

}  // namespace

DecodeResult Decode(const uint8_t* data, size_t size) {
  DecodeResult result;
  // At least five bytes are needed: the four-byte magic and the version. An empty list is exactly
  // these five bytes.
  if (data == nullptr || size < sizeof(kMagic) + 1 ||
      std::memcmp(data, kMagic, sizeof(kMagic)) != 0) {
    result.error = "not a display list (bad header)";
    return result;
  }
  if (data[sizeof(kMagic)] != kVersion) {
    result.error = "unsupported display list version " + std::to_string(data[sizeof(kMagic)]);
    return result;
  }
  Reader reader(data, size, sizeof(kMagic) + 1);
  DisplayList list;
  int depth = 0;
  while (!reader.atEnd()) {
    std::optional<Operation> operation = ReadOperation(reader, depth);
    // ok() must be tested before dereferencing, because an unknown opcode returns nullopt.
    if (!reader.ok()) {
      result.error = reader.error();
      return result;
    }
    list.operations.push_back(std::move(*operation));
  }
  // A list that ends with pushes still open is refused. For example, two pushes and one pop give
  // "1 clip(s) never popped".
  if (depth != 0) {
    result.error = std::to_string(depth) + " clip(s) never popped";
    return result;
  }
  result.list = std::move(list);
  return result;
}

namespace {

struct BoundsOf {
  std::optional<Rect> operator()(const PushClip&) const { return std::nullopt; }
  std::optional<Rect> operator()(const PopClip&) const { return std::nullopt; }
  std::optional<Rect> operator()(const FillRect& op) const { return op.rect; }
  std::optional<Rect> operator()(const FillRoundedRect& op) const { return op.rect; }
  std::optional<Rect> operator()(const TextRun& op) const {
    // Ascenders and accents above, descenders below, and a little room for
    // glyphs that overhang their advance.
    float margin = op.size * 0.25f;
    // Example: size 20, x 10, baseline 100 and width 50 give left 5, top 75, width 60 and height
    // 32. The box reaches 1.25 sizes above the baseline and 0.35 below it.
    return Rect{op.x - margin, op.baseline - op.size * 1.25f, op.width + 2 * margin,
                op.size * 1.6f};
  }
  std::optional<Rect> operator()(const IconGlyph& op) const {
    float cx = op.rect.left + op.rect.width / 2;
    float cy = op.rect.top + op.rect.height / 2;
    // The glyph is treated as a square of 1.2 times the size, centred in rect, and the result is
    // its union with rect. Rect 0,0,24,24 at size 24 gives -2.4,-2.4,28.8,28.8.
    float half = op.size * 0.6f;
    float left = std::min(op.rect.left, cx - half);
    float top = std::min(op.rect.top, cy - half);
    float right = std::max(op.rect.right(), cx + half);
    float bottom = std::max(op.rect.bottom(), cy + half);
    return Rect{left, top, right - left, bottom - top};
  }
  std::optional<Rect> operator()(const Image& op) const { return op.rect; }
  std::optional<Rect> operator()(const SpinnerArc& op) const {
    // Half the stroke lies outside the radius, and one more pixel is added as margin.
    float reach = op.radius + op.strokeWidth / 2 + 1;
    return Rect{op.centerX - reach, op.centerY - reach, 2 * reach, 2 * reach};
  }
};

}  // namespace

std::optional<Rect> Bounds(const Operation& operation) {
  return std::visit(BoundsOf{}, operation);
}

}  // namespace toolkit::paint
