#include "platform/toolkit/standard_codec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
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
// messages cost one allocation and no per-byte bookkeeping. Positions count
// from the message start, which is what alignment is measured from.
class Sink {
 public:
  explicit Sink(std::vector<uint8_t>* out) : out_(out), position_(out->size()) {
    out_->resize(position_ + kInitialRoom);
  }
  ~Sink() { out_->resize(position_); }
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;

  void Byte(uint8_t byte) {
    Room(1);
    (*out_)[position_++] = byte;
  }
  void Bytes(const void* bytes, size_t count) {
    if (count == 0) return;
    Room(count);
    std::memcpy(out_->data() + position_, bytes, count);
    position_ += count;
  }
  template <typename T>
  void Number(T number) {
    Room(sizeof(T));
    std::memcpy(out_->data() + position_, &number, sizeof(T));
    position_ += sizeof(T);
  }
  void Align(size_t alignment) {
    size_t mod = position_ % alignment;
    if (mod == 0) return;
    Room(alignment - mod);
    std::memset(out_->data() + position_, 0, alignment - mod);
    position_ += alignment - mod;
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
    Byte(kString);
    Size(text.size());
    Bytes(text.data(), text.size());
  }

 private:
  static constexpr size_t kInitialRoom = 64;

  void Room(size_t count) {
    size_t needed = position_ + count;
    if (needed > out_->size()) out_->resize(std::max(needed, out_->size() * 2));
  }

  std::vector<uint8_t>* out_;
  size_t position_;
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
      auto& list = value->emplace<EncodableList>();
      list.resize(count);
      for (auto& item : list) {
        if (!ReadValue(&item, depth + 1)) return false;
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
      std::less<EncodableValue> less;
      for (size_t i = 0; i < count; ++i) {
        EncodableMap::iterator slot;
        // Text keys in increasing order (what our encoder writes) go
        // straight into a new last entry.
        const std::string* lastText =
            map.empty() ? nullptr : std::get_if<std::string>(&map.rbegin()->first);
        size_t start = position_;
        uint8_t type;
        size_t length;
        const uint8_t* bytes;
        if ((map.empty() || lastText) && ReadByte(&type) && type == kString &&
            ReadSize(&length) && Take(length, &bytes)) {
          std::string_view text(reinterpret_cast<const char*>(bytes), length);
          if (!lastText || std::string_view(*lastText) < text) {
            slot = map.emplace_hint(map.end(), std::piecewise_construct,
                                    std::forward_as_tuple(std::in_place_type<std::string>, text),
                                    std::forward_as_tuple());
            if (!ReadValue(&slot->second, depth + 1)) return false;
            continue;
          }
        }
        position_ = start;
        EncodableValue key;
        if (!ReadValue(&key, depth + 1)) return false;
        if (map.empty() || less(map.rbegin()->first, key)) {
          // Our encoder writes keys in order: append without a search.
          slot = map.emplace_hint(map.end(), std::move(key), EncodableValue());
        } else {
          // Out of order or repeated; for a repeated key the later entry
          // wins, as it would for a sender assigning entries in order.
          slot = map.try_emplace(std::move(key)).first;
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

}  // namespace toolkit

bool std::less<toolkit::EncodableValue>::operator()(const toolkit::EncodableValue& a,
                                                    const toolkit::EncodableValue& b) const {
  using namespace toolkit;
  if (a.index() != b.index()) return a.index() < b.index();
  // Text keys are the common case (the bridge's maps): no visit for them.
  if (const auto* text = std::get_if<std::string>(&a)) return *text < *std::get_if<std::string>(&b);
  return std::visit(
      [&b](const auto& left) -> bool {
        using T = std::decay_t<decltype(left)>;
        const T& right = std::get<T>(b);
        // Floating point keys need a strict weak order too: NaN equals NaN
        // and sorts after every number.
        auto floatLess = [](double x, double y) {
          if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
          return x < y;
        };
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
        } else if constexpr (std::is_same_v<T, double>) {
          return floatLess(left, right);
        } else if constexpr (std::is_same_v<T, std::vector<double>> ||
                             std::is_same_v<T, std::vector<float>>) {
          return std::lexicographical_compare(left.begin(), left.end(), right.begin(),
                                              right.end(), floatLess);
        } else if constexpr (std::is_same_v<T, EncodableList>) {
          return std::lexicographical_compare(left.begin(), left.end(), right.begin(),
                                              right.end(), std::less<EncodableValue>());
        } else if constexpr (std::is_same_v<T, EncodableMap>) {
          std::less<EncodableValue> less;
          return std::lexicographical_compare(
              left.begin(), left.end(), right.begin(), right.end(),
              [&less](const auto& x, const auto& y) {
                if (less(x.first, y.first)) return true;
                if (less(y.first, x.first)) return false;
                return less(x.second, y.second);
              });
        } else {
          return left < right;
        }
      },
      static_cast<const EncodableVariant&>(a));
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
  if (!reader.ReadValue(&call->arguments_, 0) ||
      reader.remaining() != 0) {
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
