/*
 * Serialises operations into the byte format that the decoder reads. A Writer appends
 * little-endian fields to a borrowed vector. The Emit visitor writes one opcode byte and then each
 * field in exactly the order ReadOperation reads them, so a change on one side needs the same
 * change on the other. DisplayListEncoder owns the header-prefixed buffer; Take hands it out and
 * starts a fresh one. No value is checked here.
 */
#include <cstring>

#include "platform/toolkit/paint/display_list.h"

namespace toolkit::paint {
namespace {

class Writer {
 public:
  explicit Writer(std::vector<uint8_t>& out) : out_(out) {}

  void U8(uint8_t value) { out_.push_back(value); }
  void U16(uint16_t value) {
    U8(static_cast<uint8_t>(value));
    U8(static_cast<uint8_t>(value >> 8));
  }
  void U32(uint32_t value) {
    // Lowest byte first: 0xFF000000 is written as 00 00 00 FF.
    for (int shift = 0; shift < 32; shift += 8) U8(static_cast<uint8_t>(value >> shift));
  }
  void F32(float value) {
    uint32_t bits;
    // The float's bit pattern is copied unchanged, so NaN and infinity are written as they are and
    // left for the decoder to refuse.
    std::memcpy(&bits, &value, sizeof(bits));
    U32(bits);
  }
  void String(const std::string& text) {
    // The count comes before the bytes so the decoder can check it against its limit and the
    // remaining size before copying.
    U32(static_cast<uint32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }
  void Box(const Rect& rect) {
    F32(rect.left);
    F32(rect.top);
    F32(rect.width);
    F32(rect.height);
  }

 private:
  std::vector<uint8_t>& out_;
};

void Op(Writer& w, Opcode code) {
  w.U8(static_cast<uint8_t>(code));
}

struct Emit {
  Writer& w;
  void operator()(const PushClip& op) {
    Op(w, Opcode::kPushClip);
    w.Box(op.rect);
  }
  void operator()(const PopClip&) { Op(w, Opcode::kPopClip); }
  void operator()(const FillRect& op) {
    Op(w, Opcode::kFillRect);
    w.Box(op.rect);
    w.U32(op.color);
  }
  void operator()(const FillRoundedRect& op) {
    Op(w, Opcode::kFillRoundedRect);
    w.Box(op.rect);
    w.F32(op.radius);
    w.U32(op.color);
  }
  void operator()(const TextRun& op) {
    Op(w, Opcode::kTextRun);
    w.F32(op.x);
    w.F32(op.baseline);
    w.F32(op.width);
    w.F32(op.size);
    w.U16(op.weight);
    w.U32(op.color);
    w.String(op.family);
    w.String(op.text);
  }
  void operator()(const IconGlyph& op) {
    Op(w, Opcode::kIconGlyph);
    w.Box(op.rect);
    w.F32(op.size);
    w.U32(op.color);
    w.String(op.name);
  }
  void operator()(const Image& op) {
    Op(w, Opcode::kImage);
    w.Box(op.rect);
    w.String(op.assetPath);
  }
  void operator()(const SpinnerArc& op) {
    Op(w, Opcode::kSpinnerArc);
    w.F32(op.centerX);
    w.F32(op.centerY);
    w.F32(op.radius);
    w.F32(op.strokeWidth);
    w.F32(op.startAngle);
    w.F32(op.sweep);
    w.U32(op.color);
  }
};

}  // namespace

DisplayListEncoder::DisplayListEncoder() {
  bytes_.assign(std::begin(kMagic), std::end(kMagic));
  bytes_.push_back(kVersion);
}

void DisplayListEncoder::Add(const Operation& operation) {
  Writer writer(bytes_);
  std::visit(Emit{writer}, operation);
}

std::vector<uint8_t> DisplayListEncoder::Take() {
  std::vector<uint8_t> out = std::move(bytes_);
  // The header is written again so a later Add starts a new valid list.
  bytes_.assign(std::begin(kMagic), std::end(kMagic));
  bytes_.push_back(kVersion);
  return out;
}

std::vector<uint8_t> Encode(const DisplayList& list) {
  DisplayListEncoder encoder;
  for (const auto& operation : list.operations) encoder.Add(operation);
  return encoder.Take();
}

}  // namespace toolkit::paint
