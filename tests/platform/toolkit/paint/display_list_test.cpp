/*
 * Exercises the binary display-list format through its encoder, the Decode entry point and the
 * Bounds helper. Bytes writes lists by hand in little-endian order after the magic and version
 * header, so tests can state exact byte layouts and build broken inputs. EveryOperation supplies
 * each operation kind for the round-trip and truncation checks. Decode returns either a list or an
 * error message, and the tests match pieces of those messages.
 */
#include "platform/toolkit/paint/display_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace toolkit::paint {
namespace {

// Little-endian bytes for hand-built lists.
struct Bytes {
  std::vector<uint8_t> b = Header();
  // The header is kMagic followed by one version byte; the tests rely on the version sitting at
  // index 4 and on the header being 5 bytes long.
  static std::vector<uint8_t> Header() {
    std::vector<uint8_t> header(std::begin(kMagic), std::end(kMagic));
    header.push_back(kVersion);
    return header;
  }
  Bytes& u8(uint8_t v) {
    b.push_back(v);
    return *this;
  }
  // Low byte first: u16(0x1234) appends 0x34 then 0x12, and u32 writes its low half before its
  // high half in the same way.
  Bytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  // memcpy copies the float's bit pattern without type punning, so NaN and infinity reach the
  // decoder exactly as given.
  Bytes& f32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return u32(bits);
  }
  Bytes& rect(float l, float t, float w, float h) { return f32(l).f32(t).f32(w).f32(h); }
  // A u32 byte count, then the raw bytes with no terminator; the count is what the caller passes,
  // so tests can also append a bare u32 claiming more bytes than follow.
  Bytes& str(const std::string& s) {
    u32(static_cast<uint32_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  DecodeResult decode() const { return Decode(b.data(), b.size()); }
};

// The clip is pushed first and popped before the spinner, so the list is balanced and the clip
// stack is empty only at the header, after the pop, after the spinner and at the end.
DisplayList EveryOperation() {
  DisplayList list;
  list.operations = {
      PushClip{{0, 0, 1424, 64}},
      FillRect{{0, 0, 1424, 64}, 0xFFFFFFFF},
      FillRoundedRect{{10.5f, 12, 40, 40}, 20, 0x1F0B8C88},
      TextRun{56, 38, 80.25f, 18, 700, 0xFF191C1C, "Roboto", "Corventa"},
      IconGlyph{{100, 12, 40, 40}, 24, 0xFF3F4948, "arrow_back"},
      Image{{16, 16, 32, 32}, "assets/logos/iconCorventa_display.png"},
      PopClip{},
      SpinnerArc{712, 400, 12, 4, 1.5f, -4.2f, 0xFF0B8C88},
      TextRun{600, 450, 222, 14, 400, 0xFF000000, "Roboto", "Connexion à Corventa…"},
  };
  return list;
}

TEST(DisplayListTest, EncodedListDecodesToTheSameOperations) {
  DisplayList list = EveryOperation();
  std::vector<uint8_t> bytes = Encode(list);
  DecodeResult result = Decode(bytes.data(), bytes.size());
  ASSERT_TRUE(result.list) << result.error;
  EXPECT_EQ(*result.list, list);
}

TEST(DisplayListTest, ByteLayoutOfAFilledRectangle) {
  // The header alone is an empty list; one fill is 1 + 16 + 4 bytes.
  EXPECT_TRUE(Bytes().decode().list->operations.empty());
  // Decoding hand-built bytes and encoding the same fill must agree in both directions, which ties
  // opcode 3 to FillRect.
  auto result = Bytes().u8(3).rect(1, 2, 3, 4).u32(0xFF102030).decode();
  ASSERT_TRUE(result.list) << result.error;
  ASSERT_EQ(result.list->operations.size(), 1u);
  EXPECT_EQ(std::get<FillRect>(result.list->operations[0]), (FillRect{{1, 2, 3, 4}, 0xFF102030}));
  DisplayListEncoder encoder;
  encoder.FillRect({1, 2, 3, 4}, 0xFF102030);
  EXPECT_EQ(encoder.bytes(), Bytes().u8(3).rect(1, 2, 3, 4).u32(0xFF102030).b);
}

TEST(DisplayListTest, EveryTruncationIsRefusedOrEndsOnAnOperationBoundary) {
  std::vector<uint8_t> bytes = Encode(EveryOperation());
  size_t valid = 0;
  // Sizes stop one byte short of the full encoding, so the complete list is not among the three
  // counted.
  for (size_t size = 0; size < bytes.size(); ++size) {
    // A copy of exactly `size` bytes, so a read past the end is an ASan error.
    std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + size);
    DecodeResult result = Decode(prefix.data(), prefix.size());
    if (result.list) {
      ++valid;
    } else {
      EXPECT_FALSE(result.error.empty());
    }
  }
  // Complete lists: the header alone, and the prefixes that end right after
  // the clip is popped and after the spinner. Every other prefix is cut
  // inside an operation or leaves the clip open.
  EXPECT_EQ(valid, 3u);
}

struct BadCase {
  const char* name;
  Bytes bytes;
  const char* error;  // a piece of the expected message
};

TEST(DisplayListTest, MalformedListsAreRefusedWithAReason) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Builds a TextRun record: opcode 5, then x 0, baseline 20 and width 10, then size, weight,
  // colour, family and text, so each case varies one field.
  auto text = [](float size, uint16_t weight, const std::string& family, const std::string& s) {
    return Bytes()
        .u8(5)
        .f32(0)
        .f32(20)
        .f32(10)
        .f32(size)
        .u16(weight)
        .u32(0xFF000000)
        .str(family)
        .str(s);
  };
  Bytes empty;
  empty.b.clear();
  Bytes wrongMagic;
  wrongMagic.b[0] = 'X';
  Bytes wrongVersion;
  wrongVersion.b[4] = 2;
  Bytes deep;
  // kMaxClipDepth + 1 pushes exceed the limit; ClipsNestUpToTheLimit shows that kMaxClipDepth
  // pushes, each matched by a pop, decode.
  for (int i = 0; i < kMaxClipDepth + 1; ++i) deep.u8(1).rect(0, 0, 1, 1);
  std::vector<BadCase> cases = {
      {"empty", empty, "header"},
      {"magic", wrongMagic, "header"},
      {"version", wrongVersion, "version 2"},
      {"opcode zero", Bytes().u8(0), "unknown operation 0"},
      {"opcode nine", Bytes().u8(9), "unknown operation 9"},
      {"truncated rect", Bytes().u8(3).f32(1).f32(2), "truncated"},
      {"nan", Bytes().u8(3).rect(nan, 0, 1, 1).u32(0), "finite"},
      {"infinity", Bytes().u8(3).rect(0, 0, inf, 1).u32(0), "finite"},
      {"negative width", Bytes().u8(3).rect(0, 0, -1, 1).u32(0), "width out of range"},
      {"huge coordinate", Bytes().u8(3).rect(0, 2e6f, 1, 1).u32(0), "top out of range"},
      {"negative radius", Bytes().u8(4).rect(0, 0, 1, 1).f32(-2).u32(0), "radius"},
      {"zero font size", text(0, 400, "Roboto", "a"), "font size"},
      {"huge font size", text(5000, 400, "Roboto", "a"), "font size"},
      {"weight", text(14, 50, "Roboto", "a"), "weight"},
      {"no family", text(14, 400, "", "a"), "family"},
      {"bad utf-8", text(14, 400, "Roboto", "caf\xC3"), "UTF-8"},
      {"overlong utf-8", text(14, 400, "Roboto", "\xC0\xAF"), "UTF-8"},
      {"surrogate", text(14, 400, "Roboto", "\xED\xA0\x80"), "UTF-8"},
      {"line break", text(14, 400, "Roboto", "a\nb"), "line break"},
      {"string longer than the list",
       Bytes().u8(5).f32(0).f32(20).f32(10).f32(14).u16(400).u32(0).str("Roboto").u32(100).u8('a'),
       "truncated"},
      {"string length near 4 GiB", Bytes().u8(7).rect(0, 0, 1, 1).u32(0xFFFFFFFF), "longer than"},
      {"icon name", Bytes().u8(6).rect(0, 0, 24, 24).f32(24).u32(0).str("Arrow Back"), "icon name"},
      {"empty icon name", Bytes().u8(6).rect(0, 0, 24, 24).f32(24).u32(0).str(""), "icon name"},
      {"asset outside the folder", Bytes().u8(7).rect(0, 0, 1, 1).str("assets/../../x.png"),
       "asset path"},
      {"absolute asset", Bytes().u8(7).rect(0, 0, 1, 1).str("/etc/passwd"), "asset path"},
      {"spinner angle", Bytes().u8(8).f32(10).f32(10).f32(12).f32(4).f32(1e9f).f32(1).u32(0),
       "angle"},
      {"pop without push", Bytes().u8(2), "without a push"},
      {"push never popped", Bytes().u8(1).rect(0, 0, 10, 10), "never popped"},
      {"nesting too deep", deep, "too deep"},
      {"trailing garbage", Bytes().u8(2 + 0).u8(0xEE), "without a push"},
  };
  // Every case must fail with a message containing its expected piece; on a mismatch the case name
  // and the full message are printed.
  for (const auto& c : cases) {
    DecodeResult result = c.bytes.decode();
    EXPECT_FALSE(result.list) << c.name;
    EXPECT_NE(result.error.find(c.error), std::string::npos)
        << c.name << ": got \"" << result.error << "\"";
  }
}

TEST(DisplayListTest, ErrorsNameTheOffsetOfTheBadOperation) {
  // Worked offset: a 5-byte header plus a 21-byte fill puts the unknown opcode 42 at byte 5 + 21 =
  // 26.
  auto result = Bytes().u8(2 + 1).rect(0, 0, 1, 1).u32(0).u8(42).decode();
  ASSERT_FALSE(result.list);
  EXPECT_EQ(result.error, "unknown operation 42 at byte 26");
}

TEST(DisplayListTest, ClipsNestUpToTheLimit) {
  Bytes nested;
  for (int i = 0; i < kMaxClipDepth; ++i) nested.u8(1).rect(0, 0, 1, 1);
  for (int i = 0; i < kMaxClipDepth; ++i) nested.u8(2);
  auto result = nested.decode();
  ASSERT_TRUE(result.list) << result.error;
  // Each push and each pop is kept as its own operation, giving 2 x kMaxClipDepth.
  EXPECT_EQ(result.list->operations.size(), 2u * kMaxClipDepth);
}

TEST(DisplayListTest, BoundsCoverWhatAnOperationPaints) {
  // A clip paints nothing, so Bounds returns an empty optional for it.
  EXPECT_FALSE(Bounds(PushClip{{0, 0, 5, 5}}));
  EXPECT_EQ(*Bounds(FillRect{{1, 2, 3, 4}, 0}), (Rect{1, 2, 3, 4}));
  // The arc's box must reach at least 14 either side of its centre x of 100.
  Rect arc = *Bounds(SpinnerArc{100, 50, 12, 4, 0, 3, 0});
  EXPECT_LE(arc.left, 100 - 14);
  EXPECT_GE(arc.right(), 100 + 14);
  // Text bounds follow the baseline and size: they reach more than 0.9 of the size above the
  // baseline, more than 0.2 below it, and out to x plus width, 10 + 50 = 60.
  Rect text = *Bounds(TextRun{10, 30, 50, 20, 400, 0, "Roboto", "Hg"});
  EXPECT_LT(text.top, 30 - 20 * 0.9);       // ascender
  EXPECT_GT(text.bottom(), 30 + 20 * 0.2);  // descender
  EXPECT_GE(text.right(), 60);
}

}  // namespace
}  // namespace toolkit::paint
