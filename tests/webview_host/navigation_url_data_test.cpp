// ParseUrl against the URL Standard's shared test data: what the standard
// fails is never valid, and what both accept has the same scheme, host, port
// and path. Every refusal of a URL the standard accepts has a reason below.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/win32/uri.h"
#include "tests/support/mini_json.h"
#include "webview_host/navigation_policy.h"

namespace corventa {

namespace {

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

std::u16string Member(const mini_json::Value& value, std::u16string_view key) {
  const mini_json::Value* member = value.Find(key);
  return member && member->kind == mini_json::Value::Kind::String ? member->string : u"";
}

std::u16string Lower(std::u16string text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
  }
  return text;
}

bool HasRefusedCharacter(const std::u16string& url) {
  for (char16_t c : url) {
    if (c <= 0x20 || c == u'\\' || c == 0x7F) return true;
  }
  return false;
}

// A '%' without two hex digits after it.
bool HasMalformedEscape(const std::u16string& url) {
  auto hex = [](char16_t c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
  };
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == u'%' && (i + 2 >= url.size() || !hex(url[i + 1]) || !hex(url[i + 2]))) {
      return true;
    }
  }
  return false;
}

// Whether an https URL is written as plainly as the policy asks (see
// ParseUrl): "https://", then the standard's host and port exactly as
// written (escapes of ASCII letters decoded, case aside), and no IDNA label.
bool IsPlainHttps(const std::u16string& input, const std::u16string& standardHost) {
  if (Lower(input.substr(0, 8)) != u"https://") return false;
  const std::u16string rest = input.substr(8);
  std::u16string written = rest.substr(0, rest.find_first_of(u"/?#"));
  std::u16string decoded;
  for (size_t i = 0; i < written.size(); ++i) {
    if (written[i] == u'%' && i + 2 < written.size()) {
      decoded.push_back(static_cast<char16_t>(
          std::stoi(std::string(written.begin() + i + 1, written.begin() + i + 3), nullptr, 16)));
      i += 2;
    } else {
      decoded.push_back(written[i]);
    }
  }
  return Lower(decoded) == Lower(standardHost) &&
         standardHost.find(u"xn--") == std::u16string::npos;
}

// What CreateUri alone says about the input: refused, or the user info it read.
struct UriFacts {
  bool parsed = false;
  std::u16string userInfo;
};
UriFacts ReadUri(const std::u16string& input) {
  UriFacts facts;
  if (input.find(char16_t(0)) != std::u16string::npos) return facts;
  ComPtr<IUri> uri;
  if (FAILED(CreateUri(input.c_str(), Uri_CREATE_CANONICALIZE, 0, &uri))) return facts;
  facts.parsed = true;
  BSTR userInfo = nullptr;
  uri->GetUserInfo(&userInfo);
  if (userInfo) facts.userInfo.assign(userInfo, SysStringLen(userInfo));
  SysFreeString(userInfo);
  return facts;
}

TEST(NavigationUrlDataTest, ParseUrlNeverDisagreesWithTheUrlStandard) {
  const auto path = std::filesystem::path(CORVENTA_TEST_DATA_DIR) / "url/urltestdata.json";
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::optional<mini_json::Value> document = mini_json::Parse(buffer.str());
  ASSERT_TRUE(document && document->kind == mini_json::Value::Kind::Array) << path;

  int cases = 0, failuresRefused = 0, agreed = 0;
  int refusedCharacter = 0, refusedUserInfo = 0, refusedPort = 0, refusedByParser = 0,
      refusedAsWindowsReadsIt = 0;
  for (const mini_json::Value& item : document->array) {
    if (item.kind != mini_json::Value::Kind::Object) continue;
    const mini_json::Value* base = item.Find(u"base");
    if (base && base->kind != mini_json::Value::Kind::Null &&
        !(base->kind == mini_json::Value::Kind::String && base->string == u"about:blank")) {
      continue;
    }
    ++cases;
    const std::u16string input = Member(item, u"input");
    SCOPED_TRACE("input: " + Narrow(input));
    const UrlParts parts = ParseUrl(input);
    const mini_json::Value* failure = item.Find(u"failure");
    if (failure && failure->boolean) {
      EXPECT_FALSE(parts.valid) << "the standard fails this URL";
      ++failuresRefused;
      continue;
    }

    const std::u16string scheme = Member(item, u"protocol");
    const std::u16string port = Member(item, u"port");
    if (!parts.valid) {
      // The policy's own refusals, each checked apart from ParseUrl.
      const UriFacts facts = ReadUri(input);
      const bool character = HasRefusedCharacter(input) || input.empty();
      const bool userInfo = facts.parsed && !facts.userInfo.empty();
      const bool otherPort = scheme == u"https:" && !port.empty() && port != u"443";
      // Refused as the Windows parser would read them otherwise
      // (tools/uri_differential).
      const bool malformedEscape = HasMalformedEscape(input);
      const bool notPlainHttps = scheme == u"https:" && !IsPlainHttps(input, Member(item, u"host"));
      // CreateUri's refusals of URLs the standard accepts are listed, with
      // their reasons, in the CreateUri contract test.
      const bool byParser = !facts.parsed;
      EXPECT_TRUE(character || userInfo || otherPort || byParser || malformedEscape ||
                  notPlainHttps)
          << "refused without a reason; scheme " << Narrow(parts.scheme) << " host "
          << Narrow(parts.host);
      refusedCharacter += character;
      refusedUserInfo += !character && userInfo;
      refusedPort += !character && !userInfo && otherPort;
      refusedByParser += !character && !userInfo && !otherPort && byParser;
      refusedAsWindowsReadsIt += !character && !userInfo && !otherPort && !byParser;
      continue;
    }

    std::u16string hostname = Member(item, u"hostname");
    if (hostname.size() >= 2 && hostname.front() == u'[') {
      hostname = hostname.substr(1, hostname.size() - 2);  // GetHost drops the brackets
    }
    EXPECT_EQ(Narrow(parts.scheme + u":"), Narrow(scheme));
    EXPECT_EQ(Narrow(parts.host), Narrow(Lower(hostname)));
    EXPECT_EQ(Narrow(parts.path), Narrow(Member(item, u"pathname")));
    if (parts.scheme == u"https") {
      EXPECT_TRUE(port.empty() || port == u"443") << Narrow(port);
    }
    // Nothing the browser would send as credentials survives.
    EXPECT_EQ(Member(item, u"username") + Member(item, u"password"), u"");
    ++agreed;
  }
  EXPECT_GT(cases, 500);
  std::printf(
      "url data through ParseUrl: %d cases; %d standard failures refused; %d agreed; refused: "
      "%d for a character, %d for user info, %d for the https port, %d by the parser, %d as "
      "the Windows parser would read them otherwise\n",
      cases, failuresRefused, agreed, refusedCharacter, refusedUserInfo, refusedPort,
      refusedByParser, refusedAsWindowsReadsIt);
}

}  // namespace

}  // namespace corventa
