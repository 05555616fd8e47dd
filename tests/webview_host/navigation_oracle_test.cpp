// The navigation policy against an outside view of the same URLs: a seeded mix
// of realistic and hostile URLs around the shell's hosts, each with what the
// WHATWG URL parser (Node's URL) made of it (tests/data/url/policy_oracle.json,
// written by tools/url_oracle/generate.js). Every URL the policy lets through
// as application origin, application blob, sign-in, allowed frame or allowed
// download must name there the scheme, host, port and path the policy saw:
// that is the page the browser will load.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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

// The one justified difference: the URL Standard now percent-encodes '^' in
// paths, as our parser does, and the Node version that wrote the table (an
// older reading) keeps it. Both name the same resource, and no path the
// policy tests holds a '^'.
std::u16string CaretAsWritten(std::u16string path) {
  for (size_t at = path.find(u"%5E"); at != std::u16string::npos; at = path.find(u"%5E", at)) {
    path.replace(at, 3, u"^");
  }
  return path;
}

std::optional<mini_json::Value> ReadOracle() {
  const auto path =
      std::filesystem::path(CORVENTA_TEST_DATA_DIR) / "url/policy_oracle.json";
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return mini_json::Parse(buffer.str());
}

TEST(NavigationOracleTest, EveryAllowedUrlIsTheSameUrlToTheBrowser) {
  const std::optional<mini_json::Value> document = ReadOracle();
  ASSERT_TRUE(document && document->kind == mini_json::Value::Kind::Object);
  const mini_json::Value* urls = document->Find(u"urls");
  ASSERT_TRUE(urls && urls->kind == mini_json::Value::Kind::Array);

  const std::u16string appOrigin = u"https://" + std::u16string(AppHost);
  int origin = 0, blob = 0, signIn = 0, frame = 0, download = 0, external = 0, refused = 0;
  for (const mini_json::Value& row : urls->array) {
    const std::u16string input = Member(row, u"input");
    SCOPED_TRACE("input: " + Narrow(input));
    const bool isOrigin = IsAppOriginUrl(input);
    const bool isBlob = IsAppBlobUrl(input);
    const bool isSignIn = IsSignInUrl(input);
    const bool isFrame = IsAllowedFrameUrl(input);
    const bool isDownload = IsAllowedDownloadUrl(input);
    const bool isExternal = CanOpenExternally(input);
    origin += isOrigin;
    blob += isBlob;
    signIn += isSignIn;
    frame += isFrame;
    download += isDownload;
    external += isExternal;

    const mini_json::Value* failure = row.Find(u"failure");
    if (failure && failure->boolean) {
      // Not a URL to the browser: it belongs to no class at all.
      EXPECT_FALSE(isOrigin || isBlob || isSignIn || isFrame || isDownload || isExternal);
      ++refused;
      continue;
    }
    if (!(isOrigin || isBlob || isSignIn || isFrame || isDownload)) continue;

    // Nothing the browser would send as credentials.
    EXPECT_EQ(Narrow(Member(row, u"username") + Member(row, u"password")), "");
    if (isBlob) {
      EXPECT_EQ(Narrow(Member(row, u"protocol")), "blob:");
      EXPECT_EQ(Narrow(Member(row, u"origin")), Narrow(appOrigin));
      continue;
    }
    if (input == u"about:blank") {
      EXPECT_EQ(Narrow(Member(row, u"protocol") + Member(row, u"pathname") +
                       Member(row, u"search") + Member(row, u"hash")),
                "about:blank");
      continue;
    }
    // Every other allowed URL passed ParseUrl: compare its parts.
    const UrlParts parts = ParseUrl(input);
    ASSERT_TRUE(parts.valid);
    EXPECT_EQ(Narrow(parts.scheme + u":"), Narrow(Member(row, u"protocol")));
    EXPECT_EQ(Narrow(parts.host), Narrow(Member(row, u"hostname")));
    EXPECT_EQ(Narrow(Member(row, u"port")), "") << "https on its default port only";
    EXPECT_EQ(Narrow(CaretAsWritten(parts.path)), Narrow(CaretAsWritten(Member(row, u"pathname"))));
  }
  std::printf(
      "oracle: %zu URLs, %d refused by the URL parser; allowed as origin %d, blob %d, sign-in %d, "
      "frame %d, download %d; external %d\n",
      urls->array.size(), refused, origin, blob, signIn, frame, download, external);

  // The mix was written for the default hosts; with those, every class is met
  // often enough for the comparison to mean something.
  if (Member(*document, u"appHost") == AppHost) {
    EXPECT_GT(origin, 200);
    EXPECT_GT(blob, 5);
    EXPECT_GT(signIn, 50);
    EXPECT_GT(frame, 200);
    EXPECT_GT(download, 200);
    EXPECT_GT(refused, 100);
  }
}

}  // namespace

}  // namespace corventa
