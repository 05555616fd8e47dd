/*
 * Builds the single line policy-check prints for one URL: the parts ParseUrl finds, a port from
 * the system URI parser, each classification, the navigation decision per view kind and the
 * new-window decision. Every value goes through one local lambda, which switches between text
 * (name=value pairs separated by spaces) and JSON (quoted keys, commas, enclosing braces), so both
 * formats always list the same fields in the same order.
 */
#include "tools/policy_check/policy_report.h"

#include "platform/win32/uri.h"
#include "webview_host/navigation_policy.h"

using namespace corventa;

namespace policy_check {
namespace {

const char* Bool(bool value) {
  return value ? "true" : "false";
}

// The port the URL names or its scheme's default; -1 when it has neither or
// does not parse.
int PortOf(const std::u16string& url) {
  ComPtr<IUri> uri;
  // The URL is parsed again with the system parser and canonicalisation, so GetPort can give the
  // scheme's default port when the URL names none; a failed parse or any GetPort result other than
  // S_OK gives -1.
  if (FAILED(CreateUri(url.c_str(), Uri_CREATE_CANONICALIZE, 0, &uri))) return -1;
  DWORD port = 0;
  return uri->GetPort(&port) == S_OK ? static_cast<int>(port) : -1;
}

}  // namespace

std::string Report(const std::u16string& url, Format format) {
  const UrlParts parts = ParseUrl(url);
  // PortOf is only asked about URLs ParseUrl accepts; for any other URL the port is -1 and prints
  // as null.
  const int port = parts.valid ? PortOf(url) : -1;
  const bool json = format == Format::kJson;
  std::string out = json ? "{" : "";
  bool first = true;
  // The first flag keeps a separator off the first field, e.g. text 'url="a" valid=true' and JSON
  // '{"url":"a","valid":true}'.
  auto field = [&](const char* name, const std::string& value) {
    if (!first) out += json ? "," : " ";
    first = false;
    // Field names are ASCII, so widening each char to UTF-16 lets JsonString quote the key.
    out += json ? JsonString(std::u16string(name, name + std::char_traits<char>::length(name)))
                : std::string(name);
    out += json ? ":" : "=";
    out += value;
  };

  // String values are JSON-quoted in both formats; Bool results and the port are written bare.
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
      // In JSON each view kind gets a nested object; in text the two decisions are written as
      // user/script.
      field(ToString(kind),
            std::string("{\"userInitiated\":\"") + user + "\",\"script\":\"" + script + "\"}");
    } else {
      field(ToString(kind), std::string(user) + "/" + script);
    }
  }
  // Both flags are true: a trusted opener acting on a user gesture.
  const char* newWindow = ToString(DecideNewWindow(url, true, true));
  field("newWindow", json ? std::string("\"") + newWindow + "\"" : std::string(newWindow));
  if (json) out += "}";
  return out;
}

}  // namespace policy_check
