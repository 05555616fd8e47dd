// The toolkit's standard method codec: values, method calls and reply
// envelopes as bytes. Used on both sides of a channel (the executable and the
// UI library), so it depends on nothing but the standard library.
//
// Byte format, little-endian. A value is a type byte and its payload:
//   0 null, 1 true, 2 false, 3 int32, 4 int64, 6 float64 (aligned to 8 from
//   the message start), 7 string (size + UTF-8), 8 byte list, 9 int32 list,
//   10 int64 list, 11 float64 list, 12 list, 13 map, 14 float32 list. Typed
//   lists align their elements to the element size.
//   A size is one byte below 254, else 254 + uint16, else 255 + uint32.
// Method call: name (string value), arguments (one value).
// Reply envelope: 0 + result value; 1 + code (string) + message (string or
// null) + details (value); zero bytes for "not implemented".
//
// Decoding takes no size on trust: truncated, oversized, unknown-type or
// trailing data fails, never reads out of bounds, and allocates no more than
// the input could hold.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace toolkit {

class EncodableValue;
}  // namespace toolkit

// Map keys are ordered by CompareValues (below). Spelled out rather than left
// to std::variant's comparisons, which cannot compare a type that contains
// itself.
template <>
struct std::less<toolkit::EncodableValue> {
  bool operator()(const toolkit::EncodableValue& a, const toolkit::EncodableValue& b) const;
};

namespace toolkit {

using EncodableList = std::vector<EncodableValue>;
using EncodableMap = std::map<EncodableValue, EncodableValue>;

// The kinds a value can have. The order of the alternatives is the order in
// which values of different kinds sort (map keys).
using EncodableVariant =
    std::variant<std::monostate, bool, int32_t, int64_t, double, std::string, std::vector<uint8_t>,
                 std::vector<int32_t>, std::vector<int64_t>, std::vector<float>,
                 std::vector<double>, EncodableList, EncodableMap>;

class EncodableValue : public EncodableVariant {
 public:
  using EncodableVariant::EncodableVariant;
  using EncodableVariant::operator=;

  EncodableValue() = default;
  // A C string is text, never a bool.
  EncodableValue(const char* text) : EncodableVariant(std::string(text)) {}
  EncodableValue& operator=(const char* text) {
    EncodableVariant::operator=(std::string(text));
    return *this;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(*this); }

  // An int32 or int64 as 64 bits (the codec narrows integers that fit in 32
  // bits, so a receiver should not depend on which of the two it gets).
  // Throws std::bad_variant_access for other kinds.
  int64_t LongValue() const;
};

// The order of map keys: by kind first (the order of the alternatives), then
// by value; NaN equals NaN and sorts after every number; lists and maps
// element by element (a map's entries in key order, key before value), the
// shorter first when one is a prefix of the other. Each nested element is
// visited at most once, so a comparison costs at most the size of the
// smaller value whatever the nesting.
std::weak_ordering CompareValues(const EncodableValue& a, const EncodableValue& b);

// How many value pairs CompareValues has visited in this process (nested
// ones included): lets tests bound the work of decoding without timing it.
uint64_t ValueComparisonSteps();

// A call of `method_name` with arguments (null when there are none).
class MethodCall {
 public:
  MethodCall(std::string method_name, std::unique_ptr<EncodableValue> arguments)
      : method_name_(std::move(method_name)) {
    if (arguments) arguments_ = std::move(*arguments);
  }
  MethodCall(std::string method_name, std::nullptr_t) : method_name_(std::move(method_name)) {}
  MethodCall(std::string method_name, EncodableValue arguments)
      : method_name_(std::move(method_name)), arguments_(std::move(arguments)) {}

  const std::string& method_name() const { return method_name_; }
  // Never null: a call without arguments has a null value.
  const EncodableValue* arguments() const { return &arguments_; }

 private:
  friend class StandardMethodCodec;  // decodes the arguments in place

  std::string method_name_;
  EncodableValue arguments_;
};

// A decoded reply envelope.
struct MethodReply {
  enum class Kind { kSuccess, kError, kNotImplemented };
  Kind kind = Kind::kNotImplemented;
  EncodableValue result;        // kSuccess
  std::string errorCode;        // kError
  std::string errorMessage;     // kError; empty when the message was null
  EncodableValue errorDetails;  // kError
};

// Values as bytes. Appends to / reads from whole messages: the float64
// alignment counts from the first byte of `out` / `data`.
class StandardCodec {
 public:
  // Deepest nesting of lists and maps a decoder accepts.
  static constexpr int kMaxDepth = 64;

  static void WriteValue(const EncodableValue& value, std::vector<uint8_t>* out);
  static void WriteSize(size_t size, std::vector<uint8_t>* out);

  // Reads one value at `*offset` and moves the offset past it.
  static bool ReadValue(const uint8_t* data, size_t size, size_t* offset, EncodableValue* value);

  // One value that fills the whole message exactly.
  static std::optional<EncodableValue> DecodeMessage(const uint8_t* data, size_t size);
  static std::vector<uint8_t> EncodeMessage(const EncodableValue& value);
};

class StandardMethodCodec {
 public:
  // The shared instance, without custom value types.
  static const StandardMethodCodec& GetInstance();

  std::vector<uint8_t> EncodeMethodCall(const MethodCall& call) const;
  std::vector<uint8_t> EncodeMethodCall(std::string_view method,
                                        const EncodableValue* arguments) const;
  // Null when the bytes are not exactly one method call.
  std::unique_ptr<MethodCall> DecodeMethodCall(const uint8_t* data, size_t size) const;

  std::vector<uint8_t> EncodeSuccessEnvelope(const EncodableValue* result = nullptr) const;
  std::vector<uint8_t> EncodeErrorEnvelope(std::string_view code, std::string_view message = {},
                                           const EncodableValue* details = nullptr) const;
  // Zero bytes decode as kNotImplemented. Empty when the bytes are malformed.
  std::optional<MethodReply> DecodeEnvelope(const uint8_t* data, size_t size) const;

 private:
  StandardMethodCodec() = default;
};

}  // namespace toolkit
