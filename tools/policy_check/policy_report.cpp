#include "tools/policy_check/policy_report.h"

#include <cstdio>

#include "platform/win32/uri.h"
#include "webview_host/navigation_policy.h"

using namespace corventa;

namespace policy_check {
namespace {

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendEscape(std::string& out, unsigned unit) {
  char buffer[8];
  std::snprintf(buffer, sizeof(buffer), "\\u%04X", unit);
  out += buffer;
}

const char* Bool(bool value) {
  return value ? "true" : "false";
}

// The port the URL names or its scheme's default; -1 when it has neither or
// does not parse.
int PortOf(const std::u16string& url) {
  ComPtr<IUri> uri;
  if (FAILED(CreateUri(url.c_str(), Uri_CREATE_CANONICALIZE, 0, &uri))) return -1;
  DWORD port = 0;
  return uri->GetPort(&port) == S_OK ? static_cast<int>(port) : -1;
}

}  // namespace

std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    switch (c) {
      case u'"':
        out += "\\\"";
        continue;
      case u'\\':
        out += "\\\\";
        continue;
      case u'\n':
        out += "\\n";
        continue;
      case u'\r':
        out += "\\r";
        continue;
      case u'\t':
        out += "\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || c == 0x7F) {
      AppendEscape(out, c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendEscape(out, c);
    } else {
      AppendUtf8(out, c);
    }
  }
  out += "\"";
  return out;
}

std::u16string FromUtf8(std::string_view bytes) {
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  std::u16string out;
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    size_t extra = lead < 0x80             ? 0
                   : (lead & 0xE0) == 0xC0 ? 1
                   : (lead & 0xF0) == 0xE0 ? 2
                   : (lead & 0xF8) == 0xF0 ? 3
                                           : 4;  // not a lead byte
    char32_t cp = 0xFFFD;
    size_t length = 1;
    if (extra == 0) {
      cp = lead;
    } else if (extra < 4 && i + extra < bytes.size()) {
      char32_t value = lead & (0x3F >> extra);
      bool ok = true;
      for (size_t k = 1; ok && k <= extra; ++k) {
        const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
        ok = (next & 0xC0) == 0x80;
        value = (value << 6) | (next & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are invalid.
      if (ok && value >= kMinimum[extra] && value <= 0x10FFFF &&
          !(value >= 0xD800 && value <= 0xDFFF)) {
        cp = value;
        length = extra + 1;
      }
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return out;
}

std::string Report(const std::u16string& url, Format format) {
  const UrlParts parts = ParseUrl(url);
  const int port = parts.valid ? PortOf(url) : -1;
  const bool json = format == Format::kJson;
  std::string out = json ? "{" : "";
  bool first = true;
  auto field = [&](const char* name, const std::string& value) {
    if (!first) out += json ? "," : " ";
    first = false;
    out += json ? JsonString(std::u16string(name, name + std::char_traits<char>::length(name)))
                : std::string(name);
    out += json ? ":" : "=";
    out += value;
  };

  field("url", JsonString(url));
  field("valid", Bool(parts.valid));
  field("scheme", JsonString(parts.scheme));
  field("host", JsonString(parts.host));
  field("path", JsonString(parts.path));
  field("port", port >= 0 ? std::to_string(port) : "null");
  field("appOrigin", Bool(IsAppOriginUrl(url)));
  field("appBlob", Bool(IsAppBlobUrl(url)));
  field("signIn", Bool(IsSignInUrl(url)));
  field("allowedFrame", Bool(IsAllowedFrameUrl(url)));
  field("allowedDownload", Bool(IsAllowedDownloadUrl(url)));
  field("openExternally", Bool(CanOpenExternally(url)));
  // Navigation in each view kind: user-initiated, then script-started.
  for (ViewKind kind : {ViewKind::Main, ViewKind::SignInPopup, ViewKind::BlobPopup}) {
    const char* user = ToString(DecideNavigation(url, kind, true));
    const char* script = ToString(DecideNavigation(url, kind, false));
    if (json) {
      field(ToString(kind),
            std::string("{\"userInitiated\":\"") + user + "\",\"script\":\"" + script + "\"}");
    } else {
      field(ToString(kind), std::string(user) + "/" + script);
    }
  }
  const char* newWindow = ToString(DecideNewWindow(url, true, true));
  field("newWindow", json ? std::string("\"") + newWindow + "\"" : std::string(newWindow));
  if (json) out += "}";
  return out;
}

}  // namespace policy_check
