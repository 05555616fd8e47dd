// Contract of CreateUri / IUri: canonical parts as a browser engine loads
// them, failures as HRESULTs, and agreement with the URL Standard's data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "platform/win32/uri.h"
#include "platform/win32/uri_parser.h"
#include "tests/support/mini_json.h"

namespace {

std::string Narrow(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof(buffer), "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out;
}

// Reads one string part through a BSTR and frees it.
template <class Method>
std::u16string Read(IUri* uri, Method method, HRESULT* hr = nullptr) {
  BSTR value = nullptr;
  HRESULT result = (uri->*method)(&value);
  if (hr) *hr = result;
  std::u16string text = value ? std::u16string(value, SysStringLen(value)) : u"<null>";
  SysFreeString(value);
  return text;
}

struct Parts {
  std::u16string href, scheme, userInfo, host, path, query, fragment;
  DWORD port = 0;
};

bool Parse(const std::u16string& input, Parts& parts) {
  ComPtr<IUri> uri;
  if (FAILED(CreateUri(input.c_str(), Uri_CREATE_CANONICALIZE, 0, &uri))) return false;
  parts.href = Read(uri.Get(), &IUri::GetAbsoluteUri);
  parts.scheme = Read(uri.Get(), &IUri::GetSchemeName);
  parts.userInfo = Read(uri.Get(), &IUri::GetUserInfo);
  parts.host = Read(uri.Get(), &IUri::GetHost);
  parts.path = Read(uri.Get(), &IUri::GetPath);
  parts.query = Read(uri.Get(), &IUri::GetQuery);
  parts.fragment = Read(uri.Get(), &IUri::GetFragment);
  uri->GetPort(&parts.port);
  return true;
}

TEST(BstrTest, KeepsLengthAndEmbeddedNulls) {
  const char16_t text[] = {u'a', 0, u'b'};
  BSTR value = SysAllocStringLen(text, 3);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(SysStringLen(value), 3u);
  EXPECT_EQ(std::u16string(value, 3), std::u16string(text, 3));
  EXPECT_EQ(value[3], 0);
  SysFreeString(value);

  // Freed strings are reused: lengths must come back right whatever the
  // block they land in.
  for (UINT round = 0; round < 2; ++round) {
    for (UINT length : {0u, 1u, 13u, 14u, 15u, 61u, 126u, 127u, 300u}) {
      std::u16string text(length, u'x');
      BSTR s = SysAllocStringLen(text.data(), length);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(SysStringLen(s), length);
      EXPECT_EQ(std::u16string(s, length), text);
      EXPECT_EQ(s[length], 0);
      SysFreeString(s);
    }
  }

  BSTR copy = SysAllocString(u"https");
  EXPECT_EQ(SysStringLen(copy), 5u);
  SysFreeString(copy);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(CreateUriTest, CanonicalisesLikeABrowser) {
  struct Case {
    const char* name;
    std::u16string input;
    std::u16string href;
    std::u16string host;
    std::u16string path;
    DWORD port;
  };
  const Case cases[] = {
      {"scheme and host lower-cased", u"HTTPS://App.Corventa.COM/Docs",
       u"https://app.corventa.com/Docs", u"app.corventa.com", u"/Docs", 443},
      {"default port written out", u"https://app.corventa.com:443/", u"https://app.corventa.com/",
       u"app.corventa.com", u"/", 443},
      {"default port with leading zeros", u"https://a.b:000443/", u"https://a.b/", u"a.b", u"/",
       443},
      {"other port kept", u"https://a.b:8443/x", u"https://a.b:8443/x", u"a.b", u"/x", 8443},
      {"empty port", u"https://a.b:/x", u"https://a.b/x", u"a.b", u"/x", 443},
      {"http default port", u"http://a.b/", u"http://a.b/", u"a.b", u"/", 80},
      {"empty path becomes /", u"https://a.b", u"https://a.b/", u"a.b", u"/", 443},
      {"dot segments", u"https://a.b/x/./y/../../z/..", u"https://a.b/", u"a.b", u"/", 443},
      {"dot segments above the root", u"https://a.b/../../x", u"https://a.b/x", u"a.b", u"/x", 443},
      {"encoded dot segments", u"https://a.b/x/%2e/%2E%2e/y/.%2E/z", u"https://a.b/z", u"a.b",
       u"/z", 443},
      {"trailing dot segment keeps the slash", u"https://a.b/x/y/..", u"https://a.b/x/", u"a.b",
       u"/x/", 443},
      {"dots that are not segments", u"https://a.b/x.../...y/%2e%2e%2e",
       u"https://a.b/x.../...y/%2e%2e%2e", u"a.b", u"/x.../...y/%2e%2e%2e", 443},
      {"escapes kept as written", u"https://a.b/%7e%7E%41?q=%7e", u"https://a.b/%7e%7E%41?q=%7e",
       u"a.b", u"/%7e%7E%41", 443},
      {"path characters escaped", u"https://a.b/<x> \"y\"`{}^",
       u"https://a.b/%3Cx%3E%20%22y%22%60%7B%7D%5E", u"a.b", u"/%3Cx%3E%20%22y%22%60%7B%7D%5E",
       443},
      {"non-ASCII path as UTF-8 escapes", u"https://a.b/caf\u00e9/\U0001F600",
       u"https://a.b/caf%C3%A9/%F0%9F%98%80", u"a.b", u"/caf%C3%A9/%F0%9F%98%80", 443},
      {"unpaired surrogate", std::u16string(u"https://a.b/") + char16_t(0xD800),
       u"https://a.b/%EF%BF%BD", u"a.b", u"/%EF%BF%BD", 443},
      {"backslashes are slashes", u"https:\\\\a.b\\x\\y", u"https://a.b/x/y", u"a.b", u"/x/y", 443},
      {"missing slashes", u"https:a.b/x", u"https://a.b/x", u"a.b", u"/x", 443},
      {"extra slashes", u"https:////a.b/x", u"https://a.b/x", u"a.b", u"/x", 443},
      {"trailing-dot host kept", u"https://app.corventa.com./", u"https://app.corventa.com./",
       u"app.corventa.com.", u"/", 443},
      {"escaped host characters decoded", u"https://%61pp.corventa.%63om/",
       u"https://app.corventa.com/", u"app.corventa.com", u"/", 443},
      {"IPv4 dotted", u"https://192.168.0.1/", u"https://192.168.0.1/", u"192.168.0.1", u"/", 443},
      {"IPv4 single number", u"https://3232235521/", u"https://192.168.0.1/", u"192.168.0.1", u"/",
       443},
      {"IPv4 hex and octal", u"https://0xC0.0250.1/", u"https://192.168.0.1/", u"192.168.0.1", u"/",
       443},
      {"IPv4 trailing dot", u"https://127.1./", u"https://127.0.0.1/", u"127.0.0.1", u"/", 443},
      {"IPv6 literal", u"https://[0:0:0:0:0:0:0:1]:8443/", u"https://[::1]:8443/", u"::1", u"/",
       8443},
      {"IPv6 longest zero run compressed", u"http://[1:0:0:2:0:0:0:3]/", u"http://[1:0:0:2::3]/",
       u"1:0:0:2::3", u"/", 80},
      {"IPv6 with IPv4 tail", u"http://[::ffff:192.0.2.128]/", u"http://[::ffff:c000:280]/",
       u"::ffff:c000:280", u"/", 80},
      {"punycode label kept", u"https://XN--BCHER-KVA.example/", u"https://xn--bcher-kva.example/",
       u"xn--bcher-kva.example", u"/", 443},
      {"query and fragment split off", u"https://a.b/p?q='1' 2#f <g>",
       u"https://a.b/p?q=%271%27%202#f%20%3Cg%3E", u"a.b", u"/p", 443},
      {"tabs and newlines dropped, ends trimmed", u"  ht\ttps://a.\nb/x\r  ", u"https://a.b/x",
       u"a.b", u"/x", 443},
      {"mailto keeps an opaque path", u"MailTo:Someone@Example.com?subject=Hi there",
       u"mailto:Someone@Example.com?subject=Hi%20there", u"", u"Someone@Example.com", 0},
      {"tel", u"tel:+33 1 23 45 67 89", u"tel:+33 1 23 45 67 89", u"", u"+33 1 23 45 67 89", 0},
      {"about:blank", u"about:blank", u"about:blank", u"", u"blank", 0},
      {"blob of an https origin", u"blob:https://app.corventa.com/1f2e-3d",
       u"blob:https://app.corventa.com/1f2e-3d", u"", u"https://app.corventa.com/1f2e-3d", 0},
      {"non-special host keeps its case", u"foo://Host.Example:99/A/./b",
       u"foo://Host.Example:99/A/b", u"Host.Example", u"/A/b", 99},
      {"file with a drive letter", u"file:///C|/x/../y", u"file:///C:/y", u"", u"/C:/y", 0},
      {"file on localhost", u"file://LOCALHOST/etc", u"file:///etc", u"", u"/etc", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parts parts;
    ASSERT_TRUE(Parse(c.input, parts));
    EXPECT_EQ(Narrow(parts.href), Narrow(c.href));
    EXPECT_EQ(Narrow(parts.host), Narrow(c.host));
    EXPECT_EQ(Narrow(parts.path), Narrow(c.path));
    EXPECT_EQ(parts.port, c.port);
  }
}

TEST(CreateUriTest, DropsTabsAndLineBreaksAnywhere) {
  // The scan for them works in blocks of eight characters.
  const std::u16string base = u"https://a.example/abcdefghijklmnopqrstuvwxyz?q=1#f";
  for (char16_t c : {u'\t', u'\n', u'\r'}) {
    for (size_t at = 1; at < base.size(); ++at) {
      std::u16string input = base;
      input.insert(at, 1, c);
      SCOPED_TRACE(testing::Message() << int(c) << " at " << at);
      Parts parts;
      ASSERT_TRUE(Parse(input, parts));
      EXPECT_EQ(Narrow(parts.href), Narrow(base));
    }
  }
}

TEST(CreateUriTest, SplitsUserInfoQueryAndFragment) {
  struct Case {
    std::u16string input;
    std::u16string userInfo, query, fragment, href;
  };
  const Case cases[] = {
      {u"https://user@a.b/", u"user", u"", u"", u"https://user@a.b/"},
      {u"https://user:secret@a.b/", u"user:secret", u"", u"", u"https://user:secret@a.b/"},
      {u"https://:secret@a.b/", u":secret", u"", u"", u"https://:secret@a.b/"},
      // Written but empty: the canonical URL drops it, the user info shows it.
      {u"https://:@a.b/", u":", u"", u"", u"https://a.b/"},
      {u"https://@a.b/", u"", u"", u"", u"https://a.b/"},
      {u"https://a@b@a.b/", u"a%40b", u"", u"", u"https://a%40b@a.b/"},
      {u"https://a.b/?", u"", u"?", u"", u"https://a.b/?"},
      {u"https://a.b/?x#", u"", u"?x", u"#", u"https://a.b/?x#"},
      {u"https://a.b/#a#b?c", u"", u"", u"#a#b?c", u"https://a.b/#a#b?c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.input));
    Parts parts;
    ASSERT_TRUE(Parse(c.input, parts));
    EXPECT_EQ(Narrow(parts.userInfo), Narrow(c.userInfo));
    EXPECT_EQ(Narrow(parts.query), Narrow(c.query));
    EXPECT_EQ(Narrow(parts.fragment), Narrow(c.fragment));
    EXPECT_EQ(Narrow(parts.href), Narrow(c.href));
  }
}

TEST(CreateUriTest, MissingPartsAreSFalseWithAnEmptyString) {
  ComPtr<IUri> uri;
  ASSERT_EQ(CreateUri(u"mailto:a@b.c", Uri_CREATE_CANONICALIZE, 0, &uri), S_OK);
  HRESULT hr = E_FAIL;
  EXPECT_EQ(Read(uri.Get(), &IUri::GetUserInfo, &hr), u"");
  EXPECT_EQ(hr, S_FALSE);
  EXPECT_EQ(Read(uri.Get(), &IUri::GetHost, &hr), u"");
  EXPECT_EQ(hr, S_FALSE);
  DWORD port = 7;
  EXPECT_EQ(uri->GetPort(&port), S_FALSE);
  EXPECT_EQ(port, 0u);
  EXPECT_EQ(Read(uri.Get(), &IUri::GetSchemeName, &hr), u"mailto");
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(uri->GetSchemeName(nullptr), E_POINTER);

  DWORD scheme = 0, hostType = 0;
  ComPtr<IUri> v6;
  ASSERT_EQ(CreateUri(u"HTTPS://[::1]/", 0, 0, &v6), S_OK);
  EXPECT_EQ(v6->GetScheme(&scheme), S_OK);
  EXPECT_EQ(scheme, URL_SCHEME_HTTPS);
  EXPECT_EQ(v6->GetHostType(&hostType), S_OK);
  EXPECT_EQ(hostType, Uri_HOST_IPV6);
  EXPECT_EQ(Read(v6.Get(), &IUri::GetAuthority), u"[::1]");
  // The authority holds the user info, as Windows documents it.
  ComPtr<IUri> credentials;
  ASSERT_EQ(CreateUri(u"https://user:pw@example.com:8443/", 0, 0, &credentials), S_OK);
  EXPECT_EQ(Read(credentials.Get(), &IUri::GetAuthority), u"user:pw@example.com:8443");
  EXPECT_EQ(Read(v6.Get(), &IUri::GetRawUri), u"HTTPS://[::1]/");

  ComPtr<IUri> same;
  ASSERT_EQ(CreateUri(u"https://[0::1]:443", 0, 0, &same), S_OK);
  BOOL equal = FALSE;
  EXPECT_EQ(v6->IsEqual(same.Get(), &equal), S_OK);
  EXPECT_TRUE(equal);
}

TEST(CreateUriTest, RefusesWhatIsNotAUrl) {
  const std::u16string cases[] = {
      u"",
      u"   ",
      u"app.corventa.com/path",  // no scheme
      u"/relative",
      u"#fragment",
      u"1https://a.b/",  // scheme must start with a letter
      u"ht tps://a.b/",
      u"https://",  // special scheme without host
      u"https://?x",
      u"https://user@/x",
      u"https://:443/",
      u"https://a.b:65536/",
      u"https://a.b:99999999999999999999/",
      u"https://a.b:44x/",
      u"https://a b/",
      u"https://a<b/",
      u"https://a%2fb/",  // decodes to a forbidden character
      u"https://a%zzb/",  // a stray '%' stays and is forbidden
      u"https://256.0.0.1/",
      u"https://1.2.3.4.5/",
      u"https://09.1/",  // leading zero means octal
      u"https://0x100000000/",
      u"https://[::1/",
      u"https://[1:2:3:4:5:6:7:8:9]/",
      u"https://[1::2::3]/",
      u"https://[::1.2.3]/",
      u"https://[::01.2.3.4]/",
      u"https://xn--a-\u00e9.example/",
      u"https://xn--ls8h!/",  // '!' is no Punycode digit
      // Hosts that need IDNA mapping are refused instead of guessed at.
      u"https://b\u00fccher.example/",
      u"https://%C3%BC.example/",
      u"https://\uFF41pp.corventa.com/",  // fullwidth letter: the browser maps it to 'a'
      u"foo://a b/",
      u"foo://:1/",
  };
  for (const std::u16string& input : cases) {
    SCOPED_TRACE(Narrow(input));
    IUri* uri = reinterpret_cast<IUri*>(0x1);
    EXPECT_EQ(CreateUri(input.c_str(), Uri_CREATE_CANONICALIZE, 0, &uri), E_INVALIDARG);
    EXPECT_EQ(uri, nullptr);
  }
  IUri* uri = nullptr;
  EXPECT_EQ(CreateUri(nullptr, Uri_CREATE_CANONICALIZE, 0, &uri), E_INVALIDARG);
  EXPECT_EQ(CreateUri(u"https://a.b/", Uri_CREATE_CANONICALIZE, 0, nullptr), E_POINTER);
  EXPECT_EQ(CreateUri(u"https://a.b/", Uri_CREATE_CANONICALIZE, 1, &uri), E_INVALIDARG);
  EXPECT_EQ(CreateUri(u"https://a.b/", Uri_CREATE_NO_CANONICALIZE, 0, &uri), E_INVALIDARG);
}

// The terminator is found wherever the string starts and ends relative to the
// blocks the length scan reads.
TEST(CreateUriTest, ReadsTheWholeStringAtAnyAlignment) {
  const std::u16string url = u"https://a.b/abcdefghijklmnopqrstuvwxyz0123456789";
  for (size_t offset = 0; offset < 8; ++offset) {
    for (size_t length = 12; length <= url.size(); ++length) {
      std::u16string buffer(offset, u'x');
      buffer += url.substr(0, length);
      ComPtr<IUri> uri;
      ASSERT_EQ(CreateUri(buffer.c_str() + offset, Uri_CREATE_CANONICALIZE, 0, &uri), S_OK);
      EXPECT_EQ(Narrow(Read(uri.Get(), &IUri::GetRawUri)), Narrow(url.substr(0, length)))
          << "offset " << offset;
    }
  }
}

// "xn--" labels stay as written, and only when they are what an IDNA encoder
// writes for a label a browser accepts.
TEST(CreateUriTest, AcceptsOnlyValidPunycodeLabels) {
  struct Case {
    const char16_t* host;
    bool accepted;
  };
  const Case cases[] = {
      {u"xn--bcher-kva.example", true},   // b\u00fccher
      {u"XN--BCHER-KVA.example", true},   // lower-cased first
      {u"xn--4ca.example", true},         // \u00e4
      {u"xn--wxa.example", true},         // Greek small lambda
      {u"xn--80ak6aa92e.com", true},      // Cyrillic
      {u"xn--cq5a.example", true},        // a CJK ideograph
      {u"xn---bcher-kva.example", true},  // a leading hyphen is kept as a basic character
      {u"www.xn--bcher-kva.example", true},
      {u"xn--app.corventa.com", false},  // decodes to C1 controls
      {u"xn--.corventa.com", false},     // nothing to decode
      {u"app.xn--.com", false},
      {u"xn--a.example", false},     // unfinished number
      {u"xn--abc-.example", false},  // decodes to ASCII only
      {u"xn--xn--abc-.example", false},
      {u"xn--xn---epa.example", false},        // decodes to a label starting with "xn--"
      {u"xn---abc.example", false},            // delimiter with no basic characters: not canonical
      {u"xn--1ug.example", false},             // a lone zero-width joiner
      {u"xn--a-ecp.example", false},           // a compatibility character (mapped by IDNA)
      {u"xn--7ba.example", false},             // \u00c4, upper case (mapped by IDNA)
      {u"xn--lsa.example", false},             // starts with a combining mark
      {u"xn--ls8h.la", false},                 // a symbol: stricter than a browser, see uri_idna.h
      {u"xn--f-egb6385a2u0h.example", false},  // a default-ignorable mark (IDNA drops it)
      {u"xn--e-xbb.example", false},           // 'e' + combining acute: not NFC
      {u"xn--ls8h!.la", false},                // '!' is no Punycode digit
      {u"xn--99999999999999999a.example", false},  // overflow
      {u"xn--aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example",
       false},  // longer than any DNS label
  };
  for (const Case& c : cases) {
    const std::u16string input = u"https://" + std::u16string(c.host) + u"/";
    SCOPED_TRACE(Narrow(input));
    Parts parts;
    ASSERT_EQ(Parse(input, parts), c.accepted);
    if (c.accepted) {
      std::u16string lower = c.host;
      for (char16_t& ch : lower) ch = (ch >= u'A' && ch <= u'Z') ? ch + 0x20 : ch;
      EXPECT_EQ(Narrow(parts.host), Narrow(lower));
    }
  }
}

// --- URL Standard data --------------------------------------------------------

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::filesystem::path DataFile() {
  return std::filesystem::path(CORVENTA_TEST_DATA_DIR) / "url/urltestdata.json";
}

std::u16string Member(const mini_json::Value& value, std::u16string_view key) {
  const mini_json::Value* member = value.Find(key);
  return member && member->kind == mini_json::Value::Kind::String ? member->string : u"";
}

// URLs the standard accepts and CreateUri refuses, with the reason. Any other
// disagreement fails the test below.
const std::map<std::u16string, const char*>& KnownRefusals() {
  static const std::map<std::u16string, const char*> refusals = {
      {u"#x", "relative reference against about:blank: CreateUri has no base"},
      {u"#x:y", "relative reference against about:blank: CreateUri has no base"},
      // Hosts the browser runs through IDNA (UTS #46) mapping. Without the
      // Unicode tables a mapping could differ from the browser's, so these
      // are refused.
      {u"http://\u00e9@\u00e9", "non-ASCII host needs IDNA"},
      {u"https://fa\u00df.ExAmPlE/", "non-ASCII host needs IDNA"},
      {u"ftp://%e2%98%83", "escaped non-ASCII host needs IDNA"},
      {u"https://%e2%98%83", "escaped non-ASCII host needs IDNA"},
      {u"file://a\u00adb/p", "soft hyphen in the host: IDNA drops it"},
      {u"file://a%C2%ADb/p", "escaped soft hyphen in the host: IDNA drops it"},
      {u"https://a%C2%ADb/", "escaped soft hyphen in the host: IDNA drops it"},
      {u"file://loC\U0001D400\U0001D40B\U0001D407\U0001D428\U0001D42C\U0001D42D/usr/bin",
       "mathematical letters in the host: IDNA maps them to ASCII"},
      // This copy of the data predates IDNA checks of ASCII "xn--" labels;
      // browsers (and Node's URL) now refuse these.
      {u"http://a.b.c.xn--pokxncvks", "xn-- label decoding to enclosed ideographs (mapped)"},
      {u"http://10.0.0.xn--pokxncvks", "xn-- label decoding to enclosed ideographs (mapped)"},
      {u"http://a.b.c.XN--pokxncvks", "xn-- label decoding to enclosed ideographs (mapped)"},
      {u"http://a.b.c.Xn--pokxncvks", "xn-- label decoding to enclosed ideographs (mapped)"},
      {u"http://10.0.0.XN--pokxncvks", "xn-- label decoding to enclosed ideographs (mapped)"},
      {u"http://10.0.0.xN--pokxncvks", "xn-- label decoding to enclosed ideographs (mapped)"},
      {u"file://xn--/p", "empty xn-- label"},
      {u"https://xn--/", "empty xn-- label"},
  };
  return refusals;
}

// Random "xn--" hosts with Node's verdict (tests/data/url/idna_labels.json):
// CreateUri may refuse more than a browser, never less.
TEST(CreateUriTest, NeverAcceptsAPunycodeLabelTheUrlParserRefuses) {
  const std::string text =
      ReadFile(std::filesystem::path(CORVENTA_TEST_DATA_DIR) / "url/idna_labels.json");
  std::optional<mini_json::Value> document = mini_json::Parse(text);
  ASSERT_TRUE(document && document->kind == mini_json::Value::Kind::Object);
  const mini_json::Value* hosts = document->Find(u"hosts");
  ASSERT_TRUE(hosts && hosts->array.size() > 1000);
  int both = 0, stricter = 0;
  for (const mini_json::Value& row : hosts->array) {
    ASSERT_EQ(row.array.size(), 2u);
    const std::u16string input = u"https://" + row.array[0].string + u"/";
    const bool nodeAccepts = row.array[1].boolean;
    Parts parts;
    const bool accepted = Parse(input, parts);
    EXPECT_TRUE(!accepted || nodeAccepts) << Narrow(input);
    both += accepted && nodeAccepts;
    stricter += !accepted && nodeAccepts;
  }
  // The check is not so strict that it refuses everything.
  EXPECT_GT(both, hosts->array.size() / 10);
  std::printf("xn-- hosts: %d accepted by both, %d refused here only\n", both, stricter);
}

TEST(CreateUriTest, AgreesWithTheUrlStandardData) {
  const std::string text = ReadFile(DataFile());
  ASSERT_FALSE(text.empty()) << "missing " << DataFile();
  std::optional<mini_json::Value> document = mini_json::Parse(text);
  ASSERT_TRUE(document && document->kind == mini_json::Value::Kind::Array);

  int checked = 0, agreed = 0, refused = 0;
  for (const mini_json::Value& item : document->array) {
    if (item.kind != mini_json::Value::Kind::Object) continue;  // comments
    const mini_json::Value* base = item.Find(u"base");
    const bool aboutBlankBase =
        base && base->kind == mini_json::Value::Kind::String && base->string == u"about:blank";
    if (base && base->kind != mini_json::Value::Kind::Null && !aboutBlankBase) continue;
    const std::u16string input = Member(item, u"input");
    // A C string cannot carry U+0000; such inputs are covered through ParseUrl.
    if (input.find(char16_t(0)) != std::u16string::npos) continue;
    ++checked;
    SCOPED_TRACE("input: " + Narrow(input));
    const mini_json::Value* failure = item.Find(u"failure");
    Parts parts;
    const bool parsed = Parse(input, parts);
    if (failure && failure->boolean) {
      EXPECT_FALSE(parsed) << "the standard fails this URL; got " << Narrow(parts.href);
      continue;
    }
    if (!parsed) {
      const auto known = KnownRefusals().find(input);
      EXPECT_NE(known, KnownRefusals().end()) << "refused a URL the standard accepts";
      ++refused;
      continue;
    }
    std::u16string protocol = Member(item, u"protocol");
    std::u16string hostname = Member(item, u"hostname");
    if (hostname.size() >= 2 && hostname.front() == u'[')
      hostname = hostname.substr(1, hostname.size() - 2);
    EXPECT_EQ(Narrow(parts.href), Narrow(Member(item, u"href")));
    EXPECT_EQ(Narrow(parts.scheme + u":"), Narrow(protocol));
    EXPECT_EQ(Narrow(parts.host), Narrow(hostname));
    EXPECT_EQ(Narrow(parts.path), Narrow(Member(item, u"pathname")));
    const std::u16string port = Member(item, u"port");
    if (!port.empty()) {
      EXPECT_EQ(parts.port, static_cast<DWORD>(std::stoul(Narrow(port))));
    }
    const std::u16string search = Member(item, u"search");
    EXPECT_TRUE(parts.query == search || (search.empty() && parts.query == u"?"));
    ++agreed;
  }
  // The whole file was read: several hundred absolute cases.
  EXPECT_GT(checked, 500);
  // Every listed refusal still happens; a fixed one must leave the list.
  EXPECT_EQ(refused, static_cast<int>(KnownRefusals().size()));
  std::printf("url data: %d cases, %d agreed, %d refused as listed\n", checked, agreed, refused);
}

// The shortcut for URLs that are canonical already must give exactly what the
// general parser gives, for every input: the URL Standard's data, the policy
// oracle's mix and the edges of the shortcut's own rules.
TEST(CreateUriTest, ShortcutAgreesWithTheGeneralParser) {
  std::vector<std::u16string> inputs = {
      u"https://a.b/",        u"https://a.b",         u"https://a.b?x",
      u"https://a.b#x",       u"https://a.b./",       u"https://a..b/",
      u"https://-/",          u"https://1.2.3.4/",    u"https://a.4/",
      u"https://a.0x10/",     u"https://a.b4/x",      u"https://xn--bcher-kva.example/",
      u"https://a.xn--app/",  u"https://axn--b/",     u"https://A.b/",
      u"HTTPS://a.b/",        u"https://a.b:443/",    u"https://a.b:8443/",
      u"https://u@a.b/",      u"https://a%2eb/",      u"https:///a.b/",
      u"https:/a.b/",         u"https://a.b/./x",     u"https://a.b/../x",
      u"https://a.b/x/..",    u"https://a.b/%2e/x",   u"https://a.b/.hidden",
      u"https://a.b/%41",     u"https://a.b/a%2eb",   u"https://a.b/a b",
      u"https://a.b/a\\b",    u"https://a.b/^",       u"https://a.b/{}",
      u"https://a.b/?q='\"",  u"https://a.b/?q=<>",   u"https://a.b/#`",
      u"https://a.b/##?",     u"https://a.b/?#",      u"https://a.b/\u00e9",
      u"https://a.b/?\u00e9", u"https://a.b/#\u00e9", u"http://a.b/",
      u"ws://a.b/",           u"wss://a.b/x?y#z",     u"ftp://a.b/",
      u"file:///a/b",         u"foo://a.b/",          u"mailto:a@b",
      u" https://a.b/",       u"https://a.b/ ",       u"https://a.b/\tx",
  };
  // Schemes that are not special, whose rest is an opaque path.
  for (const char16_t* input : {u"mailto:a@b?subject=Hi%20there#x",
                                u"tel:+331",
                                u"about:blank",
                                u"about:",
                                u"about:?#",
                                u"blob:https://a.b/1-2",
                                u"MAILTO:a@b",
                                u"mailto:a b",
                                u"mailto:a@b?x\"y",
                                u"a+b-c.d:x",
                                u"javascript:alert(1)",
                                u"x:/y",
                                u"x://y/z",
                                u"x:?a<b",
                                u"x:#a`b",
                                u"x:\u00e9",
                                u"http:x",
                                u"https:x",
                                u"file:x",
                                u"ws:x",
                                u"1a:x",
                                u"a\u00e9:x"}) {
    inputs.push_back(input);
  }
  // Every character that ends or spoils a run, at every offset of the blocks
  // the scan reads eight characters at a time.
  for (size_t offset = 0; offset < 20; ++offset) {
    const std::u16string lead = u"https://a.b/" + std::u16string(offset, u'x');
    for (const char16_t* tail :
         {u"/./y", u"/../y", u"/%2e/y", u"/.well-known", u"/%41", u"/x.y", u"/", u"?q", u"#f", u"^",
          u"\\", u" ", u"\u00e9", u"%2e", u"?a'b", u"?a#b", u"?a<b", u"#a`b"}) {
      inputs.push_back(lead + tail);
      inputs.push_back(u"https://a.b/p?" + std::u16string(offset, u'x') + tail);
    }
  }
  for (const char* file : {"urltestdata.json", "policy_oracle.json"}) {
    const std::string text =
        ReadFile(std::filesystem::path(CORVENTA_TEST_DATA_DIR) / "url" / file);
    std::optional<mini_json::Value> document = mini_json::Parse(text);
    ASSERT_TRUE(document) << file;
    const mini_json::Value* list =
        document->kind == mini_json::Value::Kind::Array ? &*document : document->Find(u"urls");
    ASSERT_TRUE(list) << file;
    for (const mini_json::Value& item : list->array) {
      if (item.kind == mini_json::Value::Kind::Object) inputs.push_back(Member(item, u"input"));
    }
  }
  ASSERT_GT(inputs.size(), 3000u);
  // And seeded random edits of all of those, with the characters that matter
  // to the shortcut's rules.
  std::mt19937 random(15);
  const std::u16string alphabet = u"/.%2eE?#:@[]\\ \t'\"<>^`{}|xn-aZ09~\u00e9";
  const size_t seeds = inputs.size();
  for (int round = 0; round < 10; ++round) {
    for (size_t i = 0; i < seeds; ++i) {
      std::u16string input = inputs[i];
      for (int edit = 0, edits = 1 + random() % 3; edit < edits; ++edit) {
        const size_t at = random() % (input.size() + 1);
        const char16_t c = alphabet[random() % alphabet.size()];
        if (random() % 2 == 0) {
          input.insert(at, 1, c);
        } else if (at < input.size()) {
          input[at] = c;
        }
      }
      inputs.push_back(std::move(input));
    }
  }
  int shortcut = 0;
  for (const std::u16string& input : inputs) {
    SCOPED_TRACE(Narrow(input));
    platform::uri::ParsedUrl fast, general;
    fast.text = general.text = u"raw:";  // the canonical URL is appended
    const bool fastParsed = platform::uri::Parse(input, fast);
    ASSERT_EQ(fastParsed, platform::uri::ParseWithoutShortcut(input, general));
    if (!fastParsed) continue;
    shortcut += fast.text.size() == 4 + input.size() && fast.View(fast.href) == input;
    EXPECT_EQ(Narrow(fast.View(fast.href)), Narrow(general.View(general.href)));
    EXPECT_EQ(Narrow(fast.View(fast.scheme)), Narrow(general.View(general.scheme)));
    EXPECT_EQ(Narrow(fast.View(fast.host)), Narrow(general.View(general.host)));
    EXPECT_EQ(Narrow(fast.View(fast.path)), Narrow(general.View(general.path)));
    EXPECT_EQ(fast.hasQuery, general.hasQuery);
    EXPECT_EQ(Narrow(fast.View(fast.query)), Narrow(general.View(general.query)));
    EXPECT_EQ(fast.hasFragment, general.hasFragment);
    EXPECT_EQ(Narrow(fast.View(fast.fragment)), Narrow(general.View(general.fragment)));
    EXPECT_EQ(fast.hostKind, general.hostKind);
    EXPECT_EQ(fast.special, general.special);
    EXPECT_EQ(fast.opaquePath, general.opaquePath);
    EXPECT_EQ(fast.port, general.port);
    EXPECT_EQ(fast.defaultPort, general.defaultPort);
    EXPECT_EQ(fast.hasUserInfo, general.hasUserInfo);
    EXPECT_EQ(Narrow(fast.userInfo), Narrow(general.userInfo));
  }
  // The shortcut is taken often enough for the comparison to mean something.
  EXPECT_GT(shortcut, 1000);
}

}  // namespace
