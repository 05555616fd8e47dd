// The display list: what a UI library draws in one frame, as a flat list of
// operations in paint order, in logical pixels. The UI library encodes it to
// bytes (this code has no drawing dependency, so app.so can link it) and the
// engine decodes and paints it.
//
// Byte format, little-endian: the magic "CVDL", a version byte (1), then
// operations until the end. Each operation is one opcode byte followed by its
// fields in the order of the structs below: floats are 32-bit IEEE, colours
// 32-bit ARGB, weights 16-bit, strings a 32-bit byte count and UTF-8 bytes.
// The decoder refuses anything it does not fully understand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace toolkit::paint {

// A colour as 0xAARRGGBB (not premultiplied).
using Argb = uint32_t;

struct Rect {
  float left = 0;
  float top = 0;
  float width = 0;
  float height = 0;

  float right() const { return left + width; }
  float bottom() const { return top + height; }
  bool operator==(const Rect&) const = default;
};

// Everything after this, up to the matching PopClip, is clipped to `rect`
// (intersected with the clips already pushed).
struct PushClip {
  Rect rect;
  bool operator==(const PushClip&) const = default;
};

struct PopClip {
  bool operator==(const PopClip&) const = default;
};

struct FillRect {
  Rect rect;
  Argb color = 0;
  bool operator==(const FillRect&) const = default;
};

struct FillRoundedRect {
  Rect rect;
  float radius = 0;  // clamped to half the shorter side when painted
  Argb color = 0;
  bool operator==(const FillRoundedRect&) const = default;
};

// One line of text, already laid out by the UI library: `x` is the left end
// of the line and `baseline` its baseline. `width` is the measured advance,
// used to know which area the run covers (damage, culling).
struct TextRun {
  float x = 0;
  float baseline = 0;
  float width = 0;
  float size = 14;        // font size in logical pixels
  uint16_t weight = 400;  // 100..1000, CSS-style
  Argb color = 0xFF000000;
  std::string family;  // "Roboto"
  std::string text;    // UTF-8, one line (no line breaks)
  bool operator==(const TextRun&) const = default;
};

// A Material Icons glyph, by its ligature name ("arrow_back"), drawn at
// `size` and centred in `rect`.
struct IconGlyph {
  Rect rect;
  float size = 24;
  Argb color = 0xFF000000;
  std::string name;  // [a-z0-9_]+
  bool operator==(const IconGlyph&) const = default;
};

// An image asset, scaled to fill `rect`.
struct Image {
  Rect rect;
  std::string assetPath;  // relative to the project's asset folder
  bool operator==(const Image&) const = default;
};

// An arc of a circle, stroked with round caps: the indeterminate spinner.
// Angles are in radians, clockwise from three o'clock (screen coordinates).
struct SpinnerArc {
  float centerX = 0;
  float centerY = 0;
  float radius = 0;
  float strokeWidth = 0;
  float startAngle = 0;
  float sweep = 0;
  Argb color = 0xFF000000;
  bool operator==(const SpinnerArc&) const = default;
};

using Operation = std::variant<PushClip, PopClip, FillRect, FillRoundedRect, TextRun, IconGlyph,
                               Image, SpinnerArc>;

struct DisplayList {
  std::vector<Operation> operations;
  bool operator==(const DisplayList&) const = default;
};

// Opcodes on the wire. Numbers are part of the format: never reuse one.
enum class Opcode : uint8_t {
  kPushClip = 1,
  kPopClip = 2,
  kFillRect = 3,
  kFillRoundedRect = 4,
  kTextRun = 5,
  kIconGlyph = 6,
  kImage = 7,
  kSpinnerArc = 8,
};

inline constexpr uint8_t kMagic[4] = {'C', 'V', 'D', 'L'};
inline constexpr uint8_t kVersion = 1;

// Limits the decoder holds every list to. They are far beyond what a screen
// needs and keep the painter away from values cairo and pango handle badly.
inline constexpr float kMaxCoordinate = 1.0e6f;  // |x|, |y|, widths, heights
inline constexpr float kMaxFontSize = 1000.0f;   // text and icon sizes
inline constexpr float kMaxAngle = 1.0e4f;       // |start|, |sweep| in radians
inline constexpr int kMaxClipDepth = 64;
inline constexpr uint32_t kMaxTextBytes = 64 * 1024;
inline constexpr uint32_t kMaxFamilyBytes = 256;
inline constexpr uint32_t kMaxIconNameBytes = 128;
inline constexpr uint32_t kMaxAssetPathBytes = 4096;

// --- Encoding (UI library side) ------------------------------------------------

// Appends operations to a byte buffer that starts with the header. Values
// are written as given; the decoder is the one that checks them.
class DisplayListEncoder {
 public:
  DisplayListEncoder();

  void Add(const Operation& operation);
  void PushClip(const Rect& rect) { Add(paint::PushClip{rect}); }
  void PopClip() { Add(paint::PopClip{}); }
  void FillRect(const Rect& rect, Argb color) { Add(paint::FillRect{rect, color}); }
  void FillRoundedRect(const Rect& rect, float radius, Argb color) {
    Add(paint::FillRoundedRect{rect, radius, color});
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t> Take();

 private:
  std::vector<uint8_t> bytes_;
};

std::vector<uint8_t> Encode(const DisplayList& list);

// --- Decoding (engine side) ----------------------------------------------------

struct DecodeResult {
  std::optional<DisplayList> list;  // set when the bytes are a valid list
  std::string error;                // otherwise why not, with the byte offset
};

// Checks and decodes `size` bytes. Never reads outside them, allocates only
// for data actually present and takes time linear in `size`.
DecodeResult Decode(const uint8_t* data, size_t size);

// The area an operation may touch, in logical pixels (text and icons with a
// margin for glyphs that reach beyond their advance). Clips cover nothing.
std::optional<Rect> Bounds(const Operation& operation);

}  // namespace toolkit::paint
