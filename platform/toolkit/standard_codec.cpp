#include "platform/toolkit/standard_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <compare>
#include <cstring>
#include <iterator>
#include <limits>

namespace toolkit {

static_assert(std::endian::native == std::endian::little,
              "the codec copies numbers as they lie in memory");

namespace {

enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Writes a message into a vector in one pass: the vector is grown ahead of
// the writes (doubling) and cut to the written size at the end, so small
// messages cost one allocation and no per-byte bookkeeping. The write
// position is a pointer kept here rather than an index into the vector,
// whose fields every byte store would otherwise make the compiler reload.
// Positions count from the message start, which is what alignment is
// measured from.
class Sink {
 public:
  explicit Sink(std::vector<uint8_t>* out) : out_(out) {
    size_t start = out->size();
    out_->resize(start + kInitialRoom);
    Refresh(start);
  }
  ~Sink() { out_->resize(position()); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  size_t position() const { return static_cast<size_t>(cursor_ - base_); }

  void Byte(uint8_t byte) {
    Room(1);
    *cursor_++ = byte;
  }
  void Bytes(const void* bytes, size_t count) {
    if (count == 0) return;
    Room(count);
    std::memcpy(cursor_, bytes, count);
    cursor_ += count;
  }
  template <typename T>
  void Number(T number) {
    Room(sizeof(T));
    std::memcpy(cursor_, &number, sizeof(T));
    cursor_ += sizeof(T);
  }
  void Align(size_t alignment) {
    size_t mod = position() % alignment;
    if (mod == 0) return;
    Room(alignment - mod);
    std::memset(cursor_, 0, alignment - mod);
    cursor_ += alignment - mod;
  }
  void Size(size_t size) {
    if (size < 254) {
      Byte(static_cast<uint8_t>(size));
    } else if (size <= 0xFFFF) {
      Byte(254);
      Number(static_cast<uint16_t>(size));
    } else {
      // Sizes beyond 32 bits cannot be expressed; nothing sent over a
      // channel comes near that.
      Byte(255);
      Number(static_cast<uint32_t>(size));
    }
  }
  void String(std::string_view text) {
    // Type, a one-byte size and the text in one step when it is short.
    if (text.size() < 254) {
      Room(2 + text.size());
      cursor_[0] = kString;
      cursor_[1] = static_cast<uint8_t>(text.size());
      std::memcpy(cursor_ + 2, text.data(), text.size());
      cursor_ += 2 + text.size();
      return;
    }
    Byte(kString);
    Size(text.size());
    Bytes(text.data(), text.size());
  }

 private:
  static constexpr size_t kInitialRoom = 64;

  void Room(size_t count) {
    if (static_cast<size_t>(end_ - cursor_) < count) Grow(count);
  }
  [[gnu::noinline]] void Grow(size_t count) {
    size_t at = position();
    out_->resize(std::max(at + count, out_->size() * 2));
    Refresh(at);
  }
  void Refresh(size_t at) {
    base_ = out_->data();
    cursor_ = base_ + at;
    end_ = base_ + out_->size();
  }

  std::vector<uint8_t>* out_;
  uint8_t* base_;
  uint8_t* cursor_;
  uint8_t* end_;
};

void Emit(const EncodableValue& value, Sink& sink);

template <typename T>
void EmitTypedList(Type type, const std::vector<T>& list, Sink& sink) {
  sink.Byte(type);
  sink.Size(list.size());
  if (sizeof(T) > 1) sink.Align(sizeof(T));
  sink.Bytes(list.data(), list.size() * sizeof(T));
}

void Emit(const EncodableValue& value, Sink& sink) {
  switch (value.index()) {
    case 0:  // null
      sink.Byte(kNull);
      return;
    case 1:
      sink.Byte(*std::get_if<bool>(&value) ? kTrue : kFalse);
      return;
    case 2:
      sink.Byte(kInt32);
      sink.Number(*std::get_if<int32_t>(&value));
      return;
    case 3: {
      int64_t number = *std::get_if<int64_t>(&value);
      if (number >= std::numeric_limits<int32_t>::min() &&
          number <= std::numeric_limits<int32_t>::max()) {
        sink.Byte(kInt32);
        sink.Number(static_cast<int32_t>(number));
      } else {
        sink.Byte(kInt64);
        sink.Number(number);
      }
      return;
    }
    case 4:
      sink.Byte(kFloat64);
      sink.Align(8);
      sink.Number(*std::get_if<double>(&value));
      return;
    case 5:
      sink.String(*std::get_if<std::string>(&value));
      return;
    case 6:
      EmitTypedList(kUInt8List, *std::get_if<std::vector<uint8_t>>(&value), sink);
      return;
    case 7:
      EmitTypedList(kInt32List, *std::get_if<std::vector<int32_t>>(&value), sink);
      return;
    case 8:
      EmitTypedList(kInt64List, *std::get_if<std::vector<int64_t>>(&value), sink);
      return;
    case 9:
      EmitTypedList(kFloat32List, *std::get_if<std::vector<float>>(&value), sink);
      return;
    case 10:
      EmitTypedList(kFloat64List, *std::get_if<std::vector<double>>(&value), sink);
      return;
    case 11: {
      const auto& list = *std::get_if<EncodableList>(&value);
      sink.Byte(kList);
      sink.Size(list.size());
      for (const auto& item : list) Emit(item, sink);
      return;
    }
    case 12: {
      const auto& map = *std::get_if<EncodableMap>(&value);
      sink.Byte(kMap);
      sink.Size(map.size());
      for (const auto& [key, item] : map) {
        Emit(key, sink);
        Emit(item, sink);
      }
      return;
    }
    default:  // valueless after a failed assignment: nothing sensible to send
      sink.Byte(kNull);
      return;
  }
}
static_assert(std::variant_size_v<EncodableVariant> == 13, "Emit covers every kind");

// Appends what `parts` writes into a sink to `out`.
template <typename Parts>
void AppendEncoded(std::vector<uint8_t>* out, const Parts& parts) {
  Sink sink(out);
  parts(sink);
}

// Items a list reserves room for before they have decoded.
constexpr size_t kListReserve = 64;

// Bounds-checked reading of one message. Positions count from the message
// start, which is also what alignment padding is measured from.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size, size_t position)
      : data_(data), size_(size), position_(position) {}

  size_t position() const { return position_; }
  size_t remaining() const { return size_ - position_; }

  bool ReadByte(uint8_t* byte) {
    if (position_ >= size_) return false;
    *byte = data_[position_++];
    return true;
  }

  template <typename T>
  bool ReadNumber(T* out) {
    if (sizeof(T) > remaining()) return false;
    std::memcpy(out, data_ + position_, sizeof(T));
    position_ += sizeof(T);
    return true;
  }

  // Points at `count` bytes and moves past them.
  bool Take(size_t count, const uint8_t** bytes) {
    if (count > remaining()) return false;
    *bytes = data_ + position_;
    position_ += count;
    return true;
  }

  bool Align(size_t alignment) {
    size_t mod = position_ % alignment;
    if (mod == 0) return true;
    size_t pad = alignment - mod;
    if (pad > remaining()) return false;
    position_ += pad;
    return true;
  }

  bool ReadSize(size_t* size) {
    uint8_t first;
    if (!ReadByte(&first)) return false;
    if (first < 254) {
      *size = first;
      return true;
    }
    if (first == 254) {
      uint16_t value;
      if (!ReadNumber(&value)) return false;
      *size = value;
      return true;
    }
    uint32_t value;
    if (!ReadNumber(&value)) return false;
    *size = value;
    return true;
  }

  template <typename T>
  bool ReadTypedList(std::vector<T>* list) {
    size_t count;
    if (!ReadSize(&count)) return false;
    if (sizeof(T) > 1 && !Align(sizeof(T))) return false;
    // count < 2^32 and sizeof(T) <= 8: the product cannot overflow.
    const uint8_t* bytes;
    if (!Take(count * sizeof(T), &bytes)) return false;
    list->resize(count);
    if (count != 0) std::memcpy(list->data(), bytes, count * sizeof(T));
    return true;
  }

  bool ReadValue(EncodableValue* value, int depth);

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_;
};

bool Reader::ReadValue(EncodableValue* value, int depth) {
  uint8_t type;
  if (!ReadByte(&type)) return false;
  switch (type) {
    case kNull:
      value->emplace<std::monostate>();
      return true;
    case kTrue:
      value->emplace<bool>(true);
      return true;
    case kFalse:
      value->emplace<bool>(false);
      return true;
    case kInt32: {
      int32_t number;
      if (!ReadNumber(&number)) return false;
      value->emplace<int32_t>(number);
      return true;
    }
    case kInt64: {
      int64_t number;
      if (!ReadNumber(&number)) return false;
      value->emplace<int64_t>(number);
      return true;
    }
    case kFloat64: {
      double number;
      if (!Align(8) || !ReadNumber(&number)) return false;
      value->emplace<double>(number);
      return true;
    }
    case kString: {
      size_t count;
      const uint8_t* bytes;
      if (!ReadSize(&count) || !Take(count, &bytes)) return false;
      value->emplace<std::string>(reinterpret_cast<const char*>(bytes), count);
      return true;
    }
    case kUInt8List:
      return ReadTypedList(&value->emplace<std::vector<uint8_t>>());
    case kInt32List:
      return ReadTypedList(&value->emplace<std::vector<int32_t>>());
    case kInt64List:
      return ReadTypedList(&value->emplace<std::vector<int64_t>>());
    case kFloat32List:
      return ReadTypedList(&value->emplace<std::vector<float>>());
    case kFloat64List:
      return ReadTypedList(&value->emplace<std::vector<double>>());
    case kList: {
      if (depth >= StandardCodec::kMaxDepth) return false;
      size_t count;
      if (!ReadSize(&count)) return false;
      // Every value takes at least one byte.
      if (count > remaining()) return false;
      // A value in memory is many times its smallest encoding, so the list
      // grows as its items decode rather than on the count's word (doubling,
      // never past the count).
      auto& list = value->emplace<EncodableList>();
      list.reserve(std::min(count, kListReserve));
      for (size_t i = 0; i < count; ++i) {
        if (list.size() == list.capacity()) list.reserve(std::min(count, 2 * list.capacity()));
        if (!ReadValue(&list.emplace_back(), depth + 1)) return false;
      }
      return true;
    }
    case kMap: {
      if (depth >= StandardCodec::kMaxDepth) return false;
      size_t count;
      if (!ReadSize(&count)) return false;
      // Every entry takes at least two bytes.
      if (count > remaining() / 2) return false;
      auto& map = value->emplace<EncodableMap>();
      for (size_t i = 0; i < count; ++i) {
        // With the end as hint, a key above every key so far (the order our
        // encoder writes) is appended after one comparison; any other key is
        // searched for. A repeated key finds its entry, whose value the later
        // one then replaces, as for a sender assigning entries in order.
        EncodableMap::iterator slot;
        size_t start = position_;
        uint8_t type;
        size_t length;
        const uint8_t* bytes;
        if (ReadByte(&type) && type == kString && ReadSize(&length) && Take(length, &bytes)) {
          // Text keys (the bridge's maps) are built in place in their entry.
          slot = map.emplace_hint(
              map.end(), std::piecewise_construct,
              std::forward_as_tuple(std::in_place_type<std::string>,
                                    std::string_view(reinterpret_cast<const char*>(bytes), length)),
              std::forward_as_tuple());
        } else {
          position_ = start;
          EncodableValue key;
          if (!ReadValue(&key, depth + 1)) return false;
          slot = map.emplace_hint(map.end(), std::move(key), EncodableValue());
        }
        if (!ReadValue(&slot->second, depth + 1)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

// The string value that starts a method call or an error envelope.
bool ReadStringValue(Reader& reader, std::string* text) {
  uint8_t type;
  size_t count;
  const uint8_t* bytes;
  if (!reader.ReadByte(&type) || type != kString) return false;
  if (!reader.ReadSize(&count) || !reader.Take(count, &bytes)) return false;
  text->assign(reinterpret_cast<const char*>(bytes), count);
  return true;
}

}  // namespace

// Counted for ValueComparisonSteps.
uint64_t gComparisonSteps = 0;

namespace {

// NaN equals NaN and sorts after every number, so that doubles have a total
// order as map keys.
std::weak_ordering CompareFloat(double x, double y) {
  bool xNan = std::isnan(x), yNan = std::isnan(y);
  if (xNan || yNan) return xNan <=> yNan;
  if (x < y) return std::weak_ordering::less;
  if (y < x) return std::weak_ordering::greater;
  return std::weak_ordering::equivalent;
}

// Element by element, then the shorter first. Each element pair is compared
// once, so the cost is bounded by the shorter sequence.
template <typename Sequence, typename Compare>
std::weak_ordering CompareSequences(const Sequence& a, const Sequence& b, Compare compare) {
  auto x = a.begin(), y = b.begin();
  for (; x != a.end() && y != b.end(); ++x, ++y) {
    if (auto order = compare(*x, *y); order != 0) return order;
  }
  return a.size() <=> b.size();
}

}  // namespace

std::weak_ordering CompareValues(const EncodableValue& a, const EncodableValue& b) {
  ++gComparisonSteps;
  if (a.index() != b.index()) return a.index() <=> b.index();
  switch (a.index()) {
    case 0:
      return std::weak_ordering::equivalent;
    case 1:
      return *std::get_if<bool>(&a) <=> *std::get_if<bool>(&b);
    case 2:
      return *std::get_if<int32_t>(&a) <=> *std::get_if<int32_t>(&b);
    case 3:
      return *std::get_if<int64_t>(&a) <=> *std::get_if<int64_t>(&b);
    case 4:
      return CompareFloat(*std::get_if<double>(&a), *std::get_if<double>(&b));
    case 5:
      return std::get_if<std::string>(&a)->compare(*std::get_if<std::string>(&b)) <=> 0;
    case 6:
      return *std::get_if<std::vector<uint8_t>>(&a) <=> *std::get_if<std::vector<uint8_t>>(&b);
    case 7:
      return *std::get_if<std::vector<int32_t>>(&a) <=> *std::get_if<std::vector<int32_t>>(&b);
    case 8:
      return *std::get_if<std::vector<int64_t>>(&a) <=> *std::get_if<std::vector<int64_t>>(&b);
    case 9:
      return CompareSequences(*std::get_if<std::vector<float>>(&a),
                              *std::get_if<std::vector<float>>(&b), CompareFloat);
    case 10:
      return CompareSequences(*std::get_if<std::vector<double>>(&a),
                              *std::get_if<std::vector<double>>(&b), CompareFloat);
    case 11:
      return CompareSequences(*std::get_if<EncodableList>(&a), *std::get_if<EncodableList>(&b),
                              CompareValues);
    case 12:
      // Entries in key order: the key decides, then the value; each visited
      // once (a two-way "less" in both directions would revisit them at
      // every level, which grows exponentially with the nesting).
      return CompareSequences(*std::get_if<EncodableMap>(&a), *std::get_if<EncodableMap>(&b),
                              [](const auto& x, const auto& y) {
                                if (auto order = CompareValues(x.first, y.first); order != 0) {
                                  return order;
                                }
                                return CompareValues(x.second, y.second);
                              });
    default:  // both valueless after a failed assignment
      return std::weak_ordering::equivalent;
  }
}
static_assert(std::variant_size_v<EncodableVariant> == 13, "CompareValues covers every kind");

uint64_t ValueComparisonSteps() {
  return gComparisonSteps;
}

}  // namespace toolkit

bool std::less<toolkit::EncodableValue>::operator()(const toolkit::EncodableValue& a,
                                                    const toolkit::EncodableValue& b) const {
  // Text keys are the common case (the bridge's maps): no dispatch for them.
  const auto* left = std::get_if<std::string>(&a);
  const auto* right = std::get_if<std::string>(&b);
  if (left && right) {
    ++toolkit::gComparisonSteps;
    return *left < *right;
  }
  return toolkit::CompareValues(a, b) < 0;
}

namespace toolkit {

int64_t EncodableValue::LongValue() const {
  if (const auto* small = std::get_if<int32_t>(this)) return *small;
  return std::get<int64_t>(*this);
}

void StandardCodec::WriteSize(size_t size, std::vector<uint8_t>* out) {
  AppendEncoded(out, [size](auto& sink) { sink.Size(size); });
}

void StandardCodec::WriteValue(const EncodableValue& value, std::vector<uint8_t>* out) {
  AppendEncoded(out, [&value](auto& sink) { Emit(value, sink); });
}

bool StandardCodec::ReadValue(const uint8_t* data, size_t size, size_t* offset,
                              EncodableValue* value) {
  if (*offset > size) return false;
  Reader reader(data, size, *offset);
  if (!reader.ReadValue(value, 0)) return false;
  *offset = reader.position();
  return true;
}

std::optional<EncodableValue> StandardCodec::DecodeMessage(const uint8_t* data, size_t size) {
  EncodableValue value;
  size_t offset = 0;
  if (!ReadValue(data, size, &offset, &value) || offset != size) return std::nullopt;
  return value;
}

std::vector<uint8_t> StandardCodec::EncodeMessage(const EncodableValue& value) {
  std::vector<uint8_t> out;
  WriteValue(value, &out);
  return out;
}

const StandardMethodCodec& StandardMethodCodec::GetInstance() {
  static const StandardMethodCodec instance;
  return instance;
}

std::vector<uint8_t> StandardMethodCodec::EncodeMethodCall(const MethodCall& call) const {
  return EncodeMethodCall(call.method_name(), call.arguments());
}

std::vector<uint8_t> StandardMethodCodec::EncodeMethodCall(std::string_view method,
                                                           const EncodableValue* arguments) const {
  std::vector<uint8_t> out;
  AppendEncoded(&out, [method, arguments](auto& sink) {
    sink.String(method);
    if (arguments) {
      Emit(*arguments, sink);
    } else {
      sink.Byte(kNull);
    }
  });
  return out;
}

std::unique_ptr<MethodCall> StandardMethodCodec::DecodeMethodCall(const uint8_t* data,
                                                                  size_t size) const {
  Reader reader(data, size, 0);
  std::string method;
  if (!ReadStringValue(reader, &method)) return nullptr;
  auto call = std::make_unique<MethodCall>(std::move(method), nullptr);
  // Decoded in place: the call is the only allocation besides the value's.
  if (!reader.ReadValue(&call->arguments_, 0) || reader.remaining() != 0) {
    return nullptr;
  }
  return call;
}

std::vector<uint8_t> StandardMethodCodec::EncodeSuccessEnvelope(
    const EncodableValue* result) const {
  std::vector<uint8_t> out;
  AppendEncoded(&out, [result](auto& sink) {
    sink.Byte(0);
    if (result) {
      Emit(*result, sink);
    } else {
      sink.Byte(kNull);
    }
  });
  return out;
}

std::vector<uint8_t> StandardMethodCodec::EncodeErrorEnvelope(std::string_view code,
                                                              std::string_view message,
                                                              const EncodableValue* details) const {
  std::vector<uint8_t> out;
  AppendEncoded(&out, [code, message, details](auto& sink) {
    sink.Byte(1);
    sink.String(code);
    sink.String(message);
    if (details) {
      Emit(*details, sink);
    } else {
      sink.Byte(kNull);
    }
  });
  return out;
}

std::optional<MethodReply> StandardMethodCodec::DecodeEnvelope(const uint8_t* data,
                                                               size_t size) const {
  MethodReply reply;
  if (size == 0) {
    reply.kind = MethodReply::Kind::kNotImplemented;
    return reply;
  }
  Reader reader(data, size, 0);
  uint8_t tag;
  reader.ReadByte(&tag);
  if (tag == 0) {
    reply.kind = MethodReply::Kind::kSuccess;
    if (!reader.ReadValue(&reply.result, 0)) return std::nullopt;
  } else if (tag == 1) {
    reply.kind = MethodReply::Kind::kError;
    if (!ReadStringValue(reader, &reply.errorCode)) return std::nullopt;
    EncodableValue message;
    if (!reader.ReadValue(&message, 0)) return std::nullopt;
    if (auto* text = std::get_if<std::string>(&message)) {
      reply.errorMessage = std::move(*text);
    } else if (!message.IsNull()) {
      return std::nullopt;
    }
    if (!reader.ReadValue(&reply.errorDetails, 0)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (reader.remaining() != 0) return std::nullopt;
  return reply;
}

}  // namespace toolkit
