// A small JSON reader for tests: enough for test data files and for checking
// what tools print. Strings come back as UTF-16 (\u escapes kept as code
// units, so unpaired surrogates survive).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mini_json {

// Turns one JSON text into a tree of Value nodes, where kind says which single field carries the
// data and the other fields keep their defaults. Reader holds a view of the text and one cursor,
// pos_, which ReadValue advances by recursive descent, handing quoted text to ReadString.
// ReadDocument then requires the cursor to reach the end of the text. Parse builds a Reader and
// reads one document in a single call, so the text only has to live that long. Object members stay
// in a vector in the order read, duplicates included, and Find searches them.
struct Member;

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::u16string string;
  std::vector<Value> array;
  // In document order. A named record rather than std::pair: a pair needs
  // Value to be complete here, which not every standard library accepts.
  std::vector<Member> object;

  const Value* Find(std::u16string_view key) const;
};

struct Member {
  std::u16string name;
  Value value;
};

// Scans from the front, so with duplicate names the first one read wins; a non-object has an empty
// member list and always gets nullptr.
inline const Value* Value::Find(std::u16string_view key) const {
  for (const Member& member : object) {
    if (member.name == key) return &member.value;
  }
  return nullptr;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // The whole text must be one value (surrounding white space allowed).
  std::optional<Value> ReadDocument() {
    Value value;
    if (!ReadValue(value, 0)) return std::nullopt;
    SkipSpace();
    // Text left over after the value, as in "1 2", makes the whole document fail.
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  // Skips white space first, so punctuation after spaces still matches, as in "{ }" or "[1 , 2]".
  bool Consume(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool ConsumeWord(std::string_view word) {
    // substr stops at the end of the text, so a short tail such as "tru" just compares unequal; no
    // space is skipped here, because ReadValue has already done that.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ReadValue(Value& out, int depth) {
    // The outermost value has depth 0 and each container adds one, so a value inside more than 64
    // containers fails and recursion stays bounded.
    if (depth > 64) return false;
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == '{') {
      ++pos_;
      out.kind = Value::Kind::Object;
      if (Consume('}')) return true;
      do {
        // ReadString expects the quote under the cursor and skips no space itself.
        SkipSpace();
        Value key;
        if (!ReadString(key.string) || !Consume(':')) return false;
        Value member;
        if (!ReadValue(member, depth + 1)) return false;
        out.object.push_back(Member{std::move(key.string), std::move(member)});
      } while (Consume(','));
      // A trailing comma such as "[1,]" fails, because the next ReadValue meets ']' and matches
      // none of its cases.
      return Consume('}');
    }
    if (c == '[') {
      ++pos_;
      out.kind = Value::Kind::Array;
      if (Consume(']')) return true;
      do {
        Value element;
        if (!ReadValue(element, depth + 1)) return false;
        out.array.push_back(std::move(element));
      } while (Consume(','));
      return Consume(']');
    }
    if (c == '"') {
      out.kind = Value::Kind::String;
      return ReadString(out.string);
    }
    if (ConsumeWord("true")) {
      out.kind = Value::Kind::Bool;
      out.boolean = true;
      return true;
    }
    if (ConsumeWord("false")) {
      out.kind = Value::Kind::Bool;
      return true;
    }
    // Null needs no assignment, because out starts as a default Value whose kind is Null.
    if (ConsumeWord("null")) return true;
    size_t start = pos_;
    // Takes an optional minus, then the longest run of digits, '.', 'e', 'E', '+' and '-', and
    // lets stod convert that run; an empty run means no value starts here.
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() &&
           std::string_view("0123456789.eE+-").find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    if (start == pos_) return false;
    out.kind = Value::Kind::Number;
    out.number = std::stod(std::string(text_.substr(start, pos_ - start)));
    return true;
  }

  static int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // UTF-8 in, UTF-16 out. Raw control characters are refused, as JSON says.
  bool ReadString(std::u16string& out) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    ++pos_;
    while (pos_ < text_.size()) {
      unsigned char c = static_cast<unsigned char>(text_[pos_++]);
      if (c == '"') return true;
      // Only bytes below 0x20 are refused; DEL (0x7F) passes as ordinary text.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (pos_ >= text_.size()) return false;
        char e = text_[pos_++];
        switch (e) {
          case '"':
            out.push_back(u'"');
            break;
          case '\\':
            out.push_back(u'\\');
            break;
          case '/':
            out.push_back(u'/');
            break;
          case 'b':
            out.push_back(u'\b');
            break;
          case 'f':
            out.push_back(u'\f');
            break;
          case 'n':
            out.push_back(u'\n');
            break;
          case 'r':
            out.push_back(u'\r');
            break;
          case 't':
            out.push_back(u'\t');
            break;
          case 'u': {
            // All four hex digits must be present before any of them is read.
            if (pos_ + 4 > text_.size()) return false;
            int v = 0;
            for (int i = 0; i < 4; ++i) {
              int h = Hex(text_[pos_++]);
              if (h < 0) return false;
              v = v * 16 + h;
            }
            out.push_back(static_cast<char16_t>(v));
            break;
          }
          default:
            return false;
        }
        continue;
      }
      char32_t cp;
      int extra;
      // The lead byte fixes how many continuation bytes follow and which of its low bits are kept;
      // a stray continuation byte or a byte from 0xF8 up fails. For "é" = C3 A9: cp = 0x03, then
      // (0x03 << 6) | 0x29 = 0xE9.
      if (c < 0x80) {
        cp = c;
        extra = 0;
      } else if ((c & 0xE0) == 0xC0) {
        cp = c & 0x1F;
        extra = 1;
      } else if ((c & 0xF0) == 0xE0) {
        cp = c & 0x0F;
        extra = 2;
      } else if ((c & 0xF8) == 0xF0) {
        cp = c & 0x07;
        extra = 3;
      } else {
        return false;
      }
      for (int i = 0; i < extra; ++i) {
        if (pos_ >= text_.size()) return false;
        unsigned char d = static_cast<unsigned char>(text_[pos_++]);
        if ((d & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (d & 0x3F);
      }
      // Code points above the BMP become a surrogate pair: U+1F600 leaves 0xF600 after the
      // subtraction, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
      if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(cp));
      }
    }
    // Reaching the end of the text without a closing quote fails.
    return false;
  }

  // Only a view, so the text passed to the constructor must outlive the Reader.
  std::string_view text_;
  size_t pos_ = 0;
};

inline std::optional<Value> Parse(std::string_view text) {
  return Reader(text).ReadDocument();
}

}  // namespace mini_json
