/*
 * Checks the standard message codec against exact byte layouts, round trips of every value kind
 * and the total order it gives map keys, then feeds it truncated, malformed and adversarially
 * nested input. A replaced global operator new records the largest request made while
 * gTrackAllocations is set, so a decoder that reserves memory from a count it read shows up even
 * when it then fails. The work test counts value comparisons through ValueComparisonSteps instead
 * of timing. It builds raw maps with SizeBytes, MapOf, KeyChain and KeyTree, so that keys can
 * repeat or come out of order, and adds the files found in CODEC_CORPUS_DIR.
 */
#include "platform/toolkit/standard_codec.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>

namespace {

// The largest single allocation made while this is set, to prove that a
// decoder does not allocate from a size it read.
bool gTrackAllocations = false;
// The test resets this to 0 before each decode it measures, so each case sees only its own largest
// request.
size_t gLargestAllocation = 0;

}  // namespace

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Every global allocation in the process comes through here, gtest's included, which is why
// tracking is switched on only around a single decode. A zero size still asks malloc for one byte,
// so it gets a distinct block, and a failed malloc throws std::bad_alloc.
void* operator new(size_t size) {
  if (gTrackAllocations && size > gLargestAllocation) gLargestAllocation = size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
// The sized form is replaced too, so that sized deletes of blocks from the malloc above also go
// back to free.
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace toolkit {
namespace {

using Bytes = std::vector<uint8_t>;

// Appends the pieces in order, so brace lists of numbers and Text pieces can be mixed and an
// expected message can be read field by field.
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Only the raw characters, with no size prefix and no terminator; callers write the size byte
// themselves.
Bytes Text(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

EncodableValue StateReport() {
  return EncodableMap{{"phase", "loading"}, {"canGoBack", false}, {"canGoForward", true}};
}

const StandardMethodCodec& Codec() {
  return StandardMethodCodec::GetInstance();
}

TEST(StandardCodecTest, StateReportCallHasExactBytes) {
  MethodCall call("state", StateReport());
  // The entries come out as canGoBack, canGoForward, phase: the map's own key order, not the order
  // StateReport lists them in. Each string is preceded by its one-byte size, such as 5 for "state"
  // and 12 for "canGoForward".
  Bytes expected = Concat({{7, 5},
                           Text("state"),
                           {13, 3, 7, 9},
                           Text("canGoBack"),
                           {2, 7, 12},
                           Text("canGoForward"),
                           {1, 7, 5},
                           Text("phase"),
                           {7, 7},
                           Text("loading")});
  EXPECT_EQ(Codec().EncodeMethodCall(call), expected);

  // Decoding the expected bytes, and not only the encoder's output, checks the read path against
  // the exact layout.
  auto decoded = Codec().DecodeMethodCall(expected.data(), expected.size());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->method_name(), "state");
  EXPECT_EQ(*decoded->arguments(), StateReport());
}

TEST(StandardCodecTest, CallWithNullArgumentsHasExactBytes) {
  // Null arguments still take one byte after the name, and the MethodCall form and the
  // name-plus-pointer form must both produce it.
  Bytes expected = Concat({{7, 10}, Text("initialize"), {0}});
  EXPECT_EQ(Codec().EncodeMethodCall(MethodCall("initialize", nullptr)), expected);
  EXPECT_EQ(Codec().EncodeMethodCall("initialize", nullptr), expected);

  auto decoded = Codec().DecodeMethodCall(expected.data(), expected.size());
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(decoded->method_name(), "initialize");
  EXPECT_TRUE(decoded->arguments()->IsNull());
}

TEST(StandardCodecTest, ScalarsAndAlignedListsHaveExactBytes) {
  struct Case {
    const char* name;
    EncodableValue value;
    Bytes bytes;
  };
  // Padding counts from the start of the message. A lone double has seven zero bytes after its
  // tag, so its eight bytes start at offset 8; inside a list the tag sits at offset 2, and five
  // zero bytes reach the same offset. Typed lists pad after their count the same way: two bytes
  // bring the int32 list to offset 4, and the empty int64 list still pads to offset 8 though
  // nothing follows. Byte lists have no padding.
  const Case cases[] = {
      {"null", EncodableValue(), {0}},
      {"true", true, {1}},
      {"false", false, {2}},
      {"int32", int32_t{-2}, {3, 0xFE, 0xFF, 0xFF, 0xFF}},
      {"small int64 narrowed to int32", int64_t{7}, {3, 7, 0, 0, 0}},
      {"int64", int64_t{1} << 40, {4, 0, 0, 0, 0, 0, 1, 0, 0}},
      {"double padded to 8", 1.0, {6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"double in a list",
       EncodableList{1.0},
       {12, 1, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
      {"int32 list padded to 4", std::vector<int32_t>{1}, {9, 1, 0, 0, 1, 0, 0, 0}},
      {"empty int64 list still padded", std::vector<int64_t>{}, {10, 0, 0, 0, 0, 0, 0, 0}},
      {"byte list unpadded", std::vector<uint8_t>{5, 6}, {8, 2, 5, 6}},
      {"float32 list", std::vector<float>{1.0f}, {14, 1, 0, 0, 0, 0, 0x80, 0x3F}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StandardCodec::EncodeMessage(c.value), c.bytes);
  }
}

TEST(StandardCodecTest, SizesUseOneThreeOrFiveBytes) {
  struct Case {
    size_t size;
    Bytes prefix;
  };
  // Sizes up to 253 take one byte. A 254 marker is followed by a two-byte little-endian size, so
  // 254 becomes 254, 254, 0 and 0xFFFF becomes 254, 0xFF, 0xFF. A 255 marker is followed by four
  // bytes, first needed at 0x10000.
  const Case cases[] = {
      {0, {7, 0}},
      {253, {7, 253}},
      {254, {7, 254, 254, 0}},
      {0xFFFF, {7, 254, 0xFF, 0xFF}},
      {0x10000, {7, 255, 0, 0, 1, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EncodableValue value = std::string(c.size, 'x');
    Bytes bytes = StandardCodec::EncodeMessage(value);
    // The length check proves that nothing but the prefix and the characters is written, with no
    // padding before the string.
    ASSERT_EQ(bytes.size(), c.prefix.size() + c.size);
    EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin()));
    auto decoded = StandardCodec::DecodeMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, value);
  }
}

TEST(StandardCodecTest, EveryKindRoundTrips) {
  EncodableMap nested{{int32_t{1}, "one"}, {"list", EncodableList{true, EncodableValue()}}};
  const EncodableValue values[] = {
      EncodableValue(),
      true,
      false,
      int32_t{-123456},
      int64_t{-(int64_t{1} << 50)},
      -0.25,
      std::nan(""),  // compared below by bits
      std::string("h\xC3\xA9llo"),
      std::string(),
      std::vector<uint8_t>{0, 255, 7},
      std::vector<int32_t>{-1, 2, 3},
      std::vector<int64_t>{int64_t{1} << 40, -5},
      std::vector<float>{1.5f, -2.0f, 3.25f},
      std::vector<double>{0.5, 1e300},
      EncodableList{int32_t{1}, "two", 3.0, EncodableList{}, EncodableMap{}},
      nested,
      EncodableMap{{nested, std::vector<double>{2.0}}},  // a map as a key
  };
  for (const auto& value : values) {
    SCOPED_TRACE(value.index());
    // Behind an odd-length prefix, so that padding is needed everywhere.
    EncodableValue wrapped = EncodableList{"abc", value};
    Bytes bytes = StandardCodec::EncodeMessage(wrapped);
    auto decoded = StandardCodec::DecodeMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.has_value());
    const auto& item = std::get<EncodableList>(*decoded)[1];
    // NaN never equals itself under ==, so that case is checked by kind and isnan instead of
    // EXPECT_EQ.
    if (const double* number = std::get_if<double>(&value); number && std::isnan(*number)) {
      ASSERT_TRUE(std::holds_alternative<double>(item));
      EXPECT_TRUE(std::isnan(std::get<double>(item)));
    } else {
      EXPECT_EQ(item, value);
    }
    // Also as method arguments and as a reply.
    Bytes callBytes = Codec().EncodeMethodCall("m", &wrapped);
    auto call = Codec().DecodeMethodCall(callBytes.data(), callBytes.size());
    ASSERT_NE(call, nullptr);
    // For calls only the kind, and for replies only the list length, is checked, because the
    // element check above already covers the values and a NaN element would fail an equality
    // check.
    EXPECT_EQ(call->arguments()->index(), wrapped.index());
    Bytes envelope = Codec().EncodeSuccessEnvelope(&wrapped);
    auto reply = Codec().DecodeEnvelope(envelope.data(), envelope.size());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind, MethodReply::Kind::kSuccess);
    EXPECT_EQ(std::get<EncodableList>(reply->result).size(), 2u);
  }
}

TEST(StandardCodecTest, IntegersKeepTheirValueAcrossWidths) {
  // These values lie on both edges of the int32 range. Encoding may narrow a value to int32, as
  // the scalar cases show, but LongValue must return the same number whichever width comes back.
  for (int64_t number : {int64_t{0}, int64_t{INT32_MIN}, int64_t{INT32_MAX}, int64_t{INT32_MAX} + 1,
                         int64_t{INT32_MIN} - 1, INT64_MIN}) {
    SCOPED_TRACE(number);
    Bytes bytes = StandardCodec::EncodeMessage(number);
    auto decoded = StandardCodec::DecodeMessage(bytes.data(), bytes.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->LongValue(), number);
  }
}

// Maps from other encoders: keys in any order, repeated keys (the later
// value wins) and keys of every kind, NaN included, still make a proper map.
TEST(StandardCodecTest, MapKeysInAnyOrderDecode) {
  // Whole string values, tag and size included, ready to be used as keys in raw maps.
  const Bytes a = Concat({{7, 1}, Text("a")});
  const Bytes b = Concat({{7, 1}, Text("b")});
  struct Case {
    const char* name;
    Bytes map;
    EncodableMap expected;
  };
  // In "repeated", a is given true and then false, and false stays. In "mixed kinds", the entries
  // are "a" to null, int32 5 to null and null to true, and they come out ordered by kind, null
  // first.
  const std::vector<Case> cases = {
      {"out of order",
       Concat({{13, 2}, b, {3, 2, 0, 0, 0}, a, {3, 1, 0, 0, 0}}),
       {{"a", int32_t{1}}, {"b", int32_t{2}}}},
      {"repeated", Concat({{13, 3}, a, {1}, b, {1}, a, {2}}), {{"a", false}, {"b", true}}},
      {"mixed kinds",
       Concat({{13, 3}, a, {0, 3, 5, 0, 0, 0, 0}, {0, 1}}),
       {{EncodableValue(), true}, {int32_t{5}, EncodableValue()}, {"a", EncodableValue()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = StandardCodec::DecodeMessage(c.map.data(), c.map.size());
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::get<EncodableMap>(*decoded), c.expected);
  }

  // NaN keys: one entry for all of them (the later value), after numbers.
  const Bytes nan = {0, 0, 0, 0, 0, 0, 0xF8, 0x7F};
  const Bytes one = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};
  // Each key's tag is followed by padding that moves its eight bytes to offsets 8, 24 and 40 of
  // the message.
  Bytes nanMap = Concat({{13, 3, 6, 0, 0, 0, 0, 0},
                         nan,
                         {1},  // 0..16: NaN -> true
                         {6, 0, 0, 0, 0, 0, 0},
                         nan,
                         {2},  // 17..32: NaN -> false
                         {6, 0, 0, 0, 0, 0, 0},
                         one,
                         {1}});  // 33..48: 1.0 -> true
  auto decoded = StandardCodec::DecodeMessage(nanMap.data(), nanMap.size());
  ASSERT_TRUE(decoded.has_value());
  const auto& map = std::get<EncodableMap>(*decoded);
  // The two NaN keys merge into one entry. The map's order puts 1.0 first and NaN last, because
  // NaN ranks above every number.
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.begin()->first, EncodableValue(1.0));
  EXPECT_EQ(map.begin()->second, EncodableValue(true));
  EXPECT_TRUE(std::isnan(std::get<double>(map.rbegin()->first)));
  EXPECT_EQ(map.rbegin()->second, EncodableValue(false));
}

// The order map keys sort in: kinds first, then values; nested lists and maps
// element by element (a map's key before its value), a prefix first.
TEST(StandardCodecTest, ValuesHaveOneTotalOrder) {
  const double nan = std::nan("");
  // Each row's values in increasing order.
  const std::vector<std::vector<EncodableValue>> rows = {
      {EncodableValue(),
       false,
       true,
       int32_t{-1},
       int32_t{2},
       int64_t{-5},
       -1.5,
       2.0,
       nan,
       std::string(),
       "a",
       "ab",
       "b",
       std::vector<uint8_t>{},
       std::vector<int32_t>{1},
       std::vector<int64_t>{1},
       std::vector<float>{1.0f},
       std::vector<double>{1.0},
       EncodableList{},
       EncodableMap{}},
      {std::vector<double>{1.0, 2.0}, std::vector<double>{1.0, nan}, std::vector<double>{2.0}},
      {EncodableList{int32_t{1}}, EncodableList{int32_t{1}, int32_t{0}}, EncodableList{"x"}},
      {EncodableMap{{int32_t{1}, int32_t{9}}}, EncodableMap{{int32_t{1}, "x"}},
       EncodableMap{{int32_t{1}, "x"}, {int32_t{2}, false}}, EncodableMap{{int32_t{2}, false}}},
  };
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      for (size_t j = 0; j < row.size(); ++j) {
        SCOPED_TRACE(testing::Message() << "items " << i << " and " << j);
        // Every ordered pair is checked, i equal to j included, so equivalence with itself and
        // both directions of each comparison are covered, and std::less must agree with
        // CompareValues.
        EXPECT_EQ(CompareValues(row[i], row[j]), i <=> j);
        EXPECT_EQ(std::less<EncodableValue>()(row[i], row[j]), i < j);
      }
    }
  }
  // NaN is equivalent to itself here although == on the doubles says otherwise; this is what lets
  // NaN keys merge into one map entry.
  EXPECT_EQ(CompareValues(nan, nan), std::weak_ordering::equivalent);
  EXPECT_EQ(CompareValues(EncodableList{nan, EncodableMap{{nan, nan}}},
                          EncodableList{nan, EncodableMap{{nan, nan}}}),
            std::weak_ordering::equivalent);
}

TEST(StandardCodecTest, EnvelopesEncodeAndDecode) {
  // With no value, the success envelope is just its kind byte and a null result.
  Bytes success = Codec().EncodeSuccessEnvelope();
  EXPECT_EQ(success, (Bytes{0, 0}));
  auto reply = Codec().DecodeEnvelope(success.data(), success.size());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, MethodReply::Kind::kSuccess);
  EXPECT_TRUE(reply->result.IsNull());

  EncodableValue value = "done";
  success = Codec().EncodeSuccessEnvelope(&value);
  reply = Codec().DecodeEnvelope(success.data(), success.size());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->result, value);

  Bytes closed = Codec().EncodeErrorEnvelope("closed", "");
  // An empty message is still written as a zero-size string and absent details as a null, so the
  // error envelope carries its three values after the kind byte.
  EXPECT_EQ(closed, Concat({{1, 7, 6}, Text("closed"), {7, 0, 0}}));
  reply = Codec().DecodeEnvelope(closed.data(), closed.size());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, MethodReply::Kind::kError);
  EXPECT_EQ(reply->errorCode, "closed");
  EXPECT_EQ(reply->errorMessage, "");
  EXPECT_TRUE(reply->errorDetails.IsNull());

  EncodableValue details = EncodableList{int32_t{4}, 2.5};
  Bytes error = Codec().EncodeErrorEnvelope("bad", "went wrong", &details);
  reply = Codec().DecodeEnvelope(error.data(), error.size());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->errorMessage, "went wrong");
  EXPECT_EQ(reply->errorDetails, details);

  // A null message is accepted as empty.
  Bytes nullMessage = Concat({{1, 7, 1}, Text("x"), {0, 0}});
  reply = Codec().DecodeEnvelope(nullMessage.data(), nullMessage.size());
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->errorCode, "x");

  // An empty reply decodes as not implemented rather than as a failure, which is why the
  // truncation test below starts envelopes at length 1.
  reply = Codec().DecodeEnvelope(nullptr, 0);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->kind, MethodReply::Kind::kNotImplemented);
}

// Every proper prefix of a well-formed message is rejected.
TEST(StandardCodecTest, TruncationAtEveryPositionIsRejected) {
  // Every typed list is included, along with a 300-character string whose size needs the
  // three-byte form, so the cut points fall inside each kind of field.
  EncodableValue arguments =
      EncodableMap{{"phase", "loading"},
                   {"numbers", EncodableList{int32_t{1}, int64_t{1} << 40, 2.5}},
                   {"lists", EncodableList{std::vector<uint8_t>{1}, std::vector<int32_t>{2},
                                           std::vector<int64_t>{3}, std::vector<float>{4},
                                           std::vector<double>{5}}},
                   {"long", std::string(300, 'y')}};
  Bytes call = Codec().EncodeMethodCall("state", &arguments);
  ASSERT_NE(Codec().DecodeMethodCall(call.data(), call.size()), nullptr);
  // Length 0 is included here because an empty call must fail, unlike an empty envelope.
  for (size_t length = 0; length < call.size(); ++length) {
    SCOPED_TRACE(length);
    // A copy of exactly `length` bytes, so that a reader going past it is
    // caught by the address sanitizer.
    Bytes prefix(call.begin(), call.begin() + length);
    EXPECT_EQ(Codec().DecodeMethodCall(prefix.data(), prefix.size()), nullptr);
  }

  for (const Bytes& envelope : {Codec().EncodeSuccessEnvelope(&arguments),
                                Codec().EncodeErrorEnvelope("code", "message", &arguments)}) {
    ASSERT_TRUE(Codec().DecodeEnvelope(envelope.data(), envelope.size()).has_value());
    for (size_t length = 1; length < envelope.size(); ++length) {
      SCOPED_TRACE(length);
      Bytes prefix(envelope.begin(), envelope.begin() + length);
      EXPECT_FALSE(Codec().DecodeEnvelope(prefix.data(), prefix.size()).has_value());
    }
  }
}

// A call named "m" whose arguments are `depth` one-element lists, each inside the last, around a
// final null. Nested(2) is the name, then 12, 1, 12, 1, then 0.
Bytes Nested(int depth) {
  Bytes bytes = Concat({{7, 1}, Text("m")});
  for (int i = 0; i < depth; ++i) bytes.insert(bytes.end(), {12, 1});
  bytes.push_back(0);
  return bytes;
}

TEST(StandardCodecTest, MalformedMessagesAreRejectedWithoutLargeAllocations) {
  const Bytes name = Concat({{7, 1}, Text("m")});
  struct Case {
    const char* name;
    Bytes call;
  };
  // Returning null is only half of each check. The 4096-byte limit shows that counts such as
  // 0x7FFFFFFF, the four-byte count in the list case, were rejected before memory was reserved
  // from them.
  const Case cases[] = {
      {"empty", {}},
      {"name is not a string", {3, 1, 0, 0, 0, 0}},
      {"name size beyond the end", Concat({{7, 9}, Text("abc"), {0}})},
      {"missing arguments", name},
      {"trailing byte", Concat({name, {0, 0}})},
      {"unknown type 5", Concat({name, {5}})},
      {"unknown type 15", Concat({name, {15}})},
      {"unknown type 255", Concat({name, {255}})},
      {"string size beyond the end", Concat({name, {7, 200, 'a'}})},
      {"16-bit size beyond the end", Concat({name, {8, 254, 0xFF, 0xFF, 1, 2}})},
      {"32-bit size beyond the end", Concat({name, {8, 255, 0xFF, 0xFF, 0xFF, 0xFF, 1}})},
      {"truncated 16-bit size", Concat({name, {7, 254, 3}})},
      {"list count beyond the end", Concat({name, {12, 255, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0}})},
      {"map count beyond the end", Concat({name, {13, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}})},
      // The count passes the one-byte-per-item check, then the items fail.
      {"list count equal to the bytes left",
       Concat({name, {12, 254, 0x10, 0x27}, Bytes(10000, 5)})},
      {"list of valid items cut short", Concat({name, {12, 254, 0x10, 0x27}, Bytes(60, 0)})},
      {"map missing a value", Concat({name, {13, 1, 0}})},
      {"int64 list elements beyond the end",
       Concat({name, {10, 255, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 0, 0}})},
      {"float32 list elements beyond the end", Concat({name, {14, 2, 0, 0, 0, 0, 0x80}})},
      {"int32 cut short", Concat({name, {3, 1, 2}})},
      {"double padding beyond the end", Concat({name, {6, 0}})},
      {"nesting too deep", Nested(StandardCodec::kMaxDepth + 1)},
      {"nesting far too deep", Nested(100000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Tracking covers only the decode, so allocations made by gtest around it are not counted.
    gLargestAllocation = 0;
    gTrackAllocations = true;
    auto decoded = Codec().DecodeMethodCall(c.call.data(), c.call.size());
    gTrackAllocations = false;
    EXPECT_EQ(decoded, nullptr);
    EXPECT_LE(gLargestAllocation, 4096u);
  }
  // The nesting limit itself is fine.
  Bytes deepest = Nested(StandardCodec::kMaxDepth);
  EXPECT_NE(Codec().DecodeMethodCall(deepest.data(), deepest.size()), nullptr);
}

// Adversarial maps whose keys are maps and lists, as raw bytes so that keys
// can repeat and come in any order.
Bytes SizeBytes(size_t size) {
  std::vector<uint8_t> out;
  StandardCodec::WriteSize(size, &out);
  return out;
}

// Writes the entries exactly as given, with no sorting and no removal of repeats, which an
// EncodableMap could not hold.
Bytes MapOf(const std::vector<std::pair<Bytes, Bytes>>& entries) {
  Bytes out = Concat({{13}, SizeBytes(entries.size())});
  for (const auto& [key, value] : entries) {
    out.insert(out.end(), key.begin(), key.end());
    out.insert(out.end(), value.begin(), value.end());
  }
  return out;
}

// A map whose only key is the next map, `levels` deep, ending in `innermost`.
Bytes KeyChain(int levels, const Bytes& innermost) {
  // Each pass wraps the key in one more map with a null value. KeyChain(2, {0}) is a map whose key
  // is a map whose key is null.
  Bytes key = innermost;
  for (int i = 0; i < levels; ++i) key = MapOf({{key, {0}}});
  return key;
}

// A map with two keys that are maps of two keys, and so on: every level's
// keys are equal up to their last byte, so comparing them walks them whole.
Bytes KeyTree(int levels, uint8_t last) {
  // The first branch always passes 1, so KeyTree(11, last) has 2048 int32 leaves, all 1 except the
  // final one, which holds `last`.
  if (levels == 0) return {3, last, 0, 0, 0};
  return MapOf({{KeyTree(levels - 1, 1), {0}}, {KeyTree(levels - 1, last), {0}}});
}

struct WorkCase {
  std::string name;
  Bytes arguments;  // a value, decoded as a call's arguments and as a reply's result
};

std::vector<WorkCase> AdversarialNestings() {
  std::vector<WorkCase> cases;
  const int deepest = StandardCodec::kMaxDepth - 2;  // below the outer map
  cases.push_back({"two keys nested to the deepest level, out of order",
                   MapOf({{KeyChain(deepest, {1}), {0}}, {KeyChain(deepest, {0}), {0}}})});
  // Every copy equals the others, so each match must walk all 20 levels before the copies merge
  // into one entry.
  std::vector<std::pair<Bytes, Bytes>> equal(2000, {KeyChain(20, {0}), {0}});
  cases.push_back({"2000 equal nested keys", MapOf(equal)});
  std::vector<std::pair<Bytes, Bytes>> descending;
  // Each key is a two-element list with the same nested first element and an int32 second element
  // counting down from 1000. The second element is written from i's low and high bytes,
  // little-endian as in the scalar cases.
  for (int i = 1000; i > 0; --i) {
    descending.push_back(
        {Concat({{12, 2}, KeyChain(10, {0}), {3}, Bytes{uint8_t(i), uint8_t(i >> 8), 0, 0}}), {0}});
  }
  cases.push_back({"1000 descending keys sharing a nested prefix", MapOf(descending)});
  cases.push_back({"keys of keys equal up to their last byte",
                   MapOf({{KeyTree(11, 0), {0}}, {KeyTree(11, 2), {0}}, {KeyTree(11, 1), {0}}})});
  for (const auto& entry : std::filesystem::directory_iterator(CODEC_CORPUS_DIR)) {
    std::ifstream file(entry.path(), std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // A corpus file is a whole message; as arguments it is most likely
    // trailing garbage, which is just as fine to reject.
    cases.push_back({"corpus " + entry.path().filename().string(), bytes});
  }
  return cases;
}

// Decoding work stays proportional to the message however its map keys
// nest, counted in value comparisons so that no timing is involved. A key
// meets at most twice the tree's height of other keys, and each comparison
// visits at most the key's own values (a byte each at least): the count stays
// below size * (2 * log2(size) + 2). Comparing in both directions at every
// level took billions of steps for the 777-byte corpus message.
TEST(StandardCodecTest, DecodingWorkIsBoundedByTheMessageSize) {
  for (const auto& c : AdversarialNestings()) {
    SCOPED_TRACE(c.name);
    // Each value is tried on its own, as a call's arguments after the name "m", and behind a 0
    // byte as a success envelope. All three are fed to both decoders, so most of the decodes are
    // expected to fail.
    const Bytes messages[] = {c.arguments, Concat({{7, 1}, Text("m"), c.arguments}),
                              Concat({{0}, c.arguments})};
    for (const Bytes& message : messages) {
      uint64_t before = ValueComparisonSteps();
      (void)Codec().DecodeMethodCall(message.data(), message.size());
      (void)Codec().DecodeEnvelope(message.data(), message.size());
      uint64_t steps = ValueComparisonSteps() - before;
      // For a 777-byte message, bit_width is 10, so at most 777 * 22 = 17094 comparisons are
      // allowed.
      EXPECT_LE(steps, message.size() * (2 * std::bit_width(message.size()) + 2))
          << message.size() << " bytes";
    }
  }
  // The adversarial maps are proper maps: they decode.
  for (const auto& c : AdversarialNestings()) {
    // Corpus files are skipped here because, as bare values, they need not decode.
    if (c.name.rfind("corpus", 0) == 0) continue;
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(StandardCodec::DecodeMessage(c.arguments.data(), c.arguments.size()));
  }
}

TEST(StandardCodecTest, MalformedEnvelopesAreRejected) {
  struct Case {
    const char* name;
    Bytes envelope;
  };
  // An envelope must be used up exactly: a missing value or a trailing byte fails, as does an
  // error code that is not a string.
  const Case cases[] = {
      {"unknown tag", {2, 0}},
      {"success without a value", {0}},
      {"success with trailing byte", {0, 0, 0}},
      {"error code not a string", {1, 0, 7, 0, 0}},
      {"error message not a string or null", Concat({{1, 7, 1}, Text("c"), {3, 1, 0, 0, 0, 0}})},
      {"error without details", Concat({{1, 7, 1}, Text("c"), {7, 0}})},
      {"error with trailing byte", Concat({{1, 7, 1}, Text("c"), {7, 0, 0, 9}})},
      {"error code size beyond the end", {1, 7, 50, 'c'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Codec().DecodeEnvelope(c.envelope.data(), c.envelope.size()).has_value());
  }
}

}  // namespace
}  // namespace toolkit
