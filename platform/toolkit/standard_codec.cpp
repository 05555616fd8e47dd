#include "platform/toolkit/standard_codec.h"

#include <algorithm>
#include <bit>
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

void Append(std::vector<uint8_t>* out, const void* bytes, size_t count) {
  if (count == 0) return;
  const auto* begin = static_cast<const uint8_t*>(bytes);
  out->insert(out->end(), begin, begin + count);
}

void Align(std::vector<uint8_t>* out, size_t alignment) {
  size_t mod = out->size() % alignment;
  if (mod != 0) out->insert(out->end(), alignment - mod, 0);
}

template <typename T>
void AppendNumber(std::vector<uint8_t>* out, T number) {
  Append(out, &number, sizeof(T));
}

template <typename T>
void WriteTypedList(Type type, const std::vector<T>& list, std::vector<uint8_t>* out) {
  out->push_back(type);
  StandardCodec::WriteSize(list.size(), out);
  if (sizeof(T) > 1) Align(out, sizeof(T));
  Append(out, list.data(), list.size() * sizeof(T));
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

  bool ReadBytes(void* out, size_t count) {
    if (count > remaining()) return false;
    if (count != 0) std::memcpy(out, data_ + position_, count);
    position_ += count;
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
      if (!ReadBytes(&value, sizeof(value))) return false;
      *size = value;
      return true;
    }
    uint32_t value;
    if (!ReadBytes(&value, sizeof(value))) return false;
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
      *value = true;
      return true;
    case kFalse:
      *value = false;
      return true;
    case kInt32: {
      int32_t number;
      if (!ReadBytes(&number, sizeof(number))) return false;
      *value = number;
      return true;
    }
    case kInt64: {
      int64_t number;
      if (!ReadBytes(&number, sizeof(number))) return false;
      *value = number;
      return true;
    }
    case kFloat64: {
      double number;
      if (!Align(8) || !ReadBytes(&number, sizeof(number))) return false;
      *value = number;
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
      for (size_t i = 0; i < count; ++i) {
        EncodableValue key;
        EncodableValue item;
        if (!ReadValue(&key, depth + 1) || !ReadValue(&item, depth + 1)) return false;
        // A repeated key: the later entry wins, as it would for a sender
        // assigning entries in order.
        map.insert_or_assign(std::move(key), std::move(item));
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

void WriteString(std::string_view text, std::vector<uint8_t>* out) {
  out->push_back(kString);
  StandardCodec::WriteSize(text.size(), out);
  Append(out, text.data(), text.size());
}

}  // namespace

}  // namespace toolkit

bool std::less<toolkit::EncodableValue>::operator()(const toolkit::EncodableValue& a,
                                                    const toolkit::EncodableValue& b) const {
  using namespace toolkit;
  if (a.index() != b.index()) return a.index() < b.index();
  return std::visit(
      [&b](const auto& left) -> bool {
        using T = std::decay_t<decltype(left)>;
        const T& right = std::get<T>(b);
        if constexpr (std::is_same_v<T, std::monostate>) {
          return false;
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
  if (size < 254) {
    out->push_back(static_cast<uint8_t>(size));
  } else if (size <= 0xFFFF) {
    out->push_back(254);
    AppendNumber(out, static_cast<uint16_t>(size));
  } else {
    // Sizes beyond 32 bits cannot be expressed; nothing sent over a channel
    // comes near that.
    out->push_back(255);
    AppendNumber(out, static_cast<uint32_t>(size));
  }
}

void StandardCodec::WriteValue(const EncodableValue& value, std::vector<uint8_t>* out) {
  struct Writer {
    std::vector<uint8_t>* out;
    void operator()(std::monostate) const { out->push_back(kNull); }
    void operator()(bool flag) const { out->push_back(flag ? kTrue : kFalse); }
    void operator()(int32_t number) const {
      out->push_back(kInt32);
      AppendNumber(out, number);
    }
    void operator()(int64_t number) const {
      if (number >= std::numeric_limits<int32_t>::min() &&
          number <= std::numeric_limits<int32_t>::max()) {
        (*this)(static_cast<int32_t>(number));
        return;
      }
      out->push_back(kInt64);
      AppendNumber(out, number);
    }
    void operator()(double number) const {
      out->push_back(kFloat64);
      Align(out, 8);
      AppendNumber(out, number);
    }
    void operator()(const std::string& text) const { WriteString(text, out); }
    void operator()(const std::vector<uint8_t>& list) const {
      WriteTypedList(kUInt8List, list, out);
    }
    void operator()(const std::vector<int32_t>& list) const {
      WriteTypedList(kInt32List, list, out);
    }
    void operator()(const std::vector<int64_t>& list) const {
      WriteTypedList(kInt64List, list, out);
    }
    void operator()(const std::vector<float>& list) const {
      WriteTypedList(kFloat32List, list, out);
    }
    void operator()(const std::vector<double>& list) const {
      WriteTypedList(kFloat64List, list, out);
    }
    void operator()(const EncodableList& list) const {
      out->push_back(kList);
      WriteSize(list.size(), out);
      for (const auto& item : list) WriteValue(item, out);
    }
    void operator()(const EncodableMap& map) const {
      out->push_back(kMap);
      WriteSize(map.size(), out);
      for (const auto& [key, item] : map) {
        WriteValue(key, out);
        WriteValue(item, out);
      }
    }
  };
  std::visit(Writer{out}, static_cast<const EncodableVariant&>(value));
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
  out.reserve(64);
  WriteString(method, &out);
  if (arguments) {
    StandardCodec::WriteValue(*arguments, &out);
  } else {
    out.push_back(kNull);
  }
  return out;
}

std::unique_ptr<MethodCall> StandardMethodCodec::DecodeMethodCall(const uint8_t* data,
                                                                  size_t size) const {
  Reader reader(data, size, 0);
  std::string method;
  if (!ReadStringValue(reader, &method)) return nullptr;
  auto arguments = std::make_unique<EncodableValue>();
  if (!reader.ReadValue(arguments.get(), 0) || reader.remaining() != 0) return nullptr;
  return std::make_unique<MethodCall>(std::move(method), std::move(arguments));
}

std::vector<uint8_t> StandardMethodCodec::EncodeSuccessEnvelope(
    const EncodableValue* result) const {
  std::vector<uint8_t> out;
  out.reserve(16);
  out.push_back(0);
  if (result) {
    StandardCodec::WriteValue(*result, &out);
  } else {
    out.push_back(kNull);
  }
  return out;
}

std::vector<uint8_t> StandardMethodCodec::EncodeErrorEnvelope(std::string_view code,
                                                              std::string_view message,
                                                              const EncodableValue* details) const {
  std::vector<uint8_t> out;
  out.reserve(32);
  out.push_back(1);
  WriteString(code, &out);
  WriteString(message, &out);
  if (details) {
    StandardCodec::WriteValue(*details, &out);
  } else {
    out.push_back(kNull);
  }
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
