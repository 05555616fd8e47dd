// What one CreateUri makes of one URL, written as one JSON object on one line,
// the same way on both sides of the URI differential: the Windows probe
// (urlmon's IUri) and the Linux tool (the stand-in's IUri). Include the
// platform's IUri declarations first: <urlmon.h> on Windows,
// "platform/win32/uri.h" on Linux.
//
//   {"url":"...","createUri":"S_OK","absoluteUri":["S_OK","..."],
//    "schemeName":[...],"host":[...],"authority":[...],"path":[...],
//    "userInfo":[...],"userName":[...],"password":[...],"port":["S_OK",443]}
//
// Each read is [its HRESULT, what it gave]. When CreateUri fails, the object
// holds only "url" and "createUri".
#pragma once

#include <cstdio>
#include <string>

#include "tools/policy_check/json_text.h"

namespace uri_differential {

// The string reads, by the name the record uses. The policy reads scheme
// name, host, path and user info; the others show the canonical URL, whether
// a port was written (authority) and why user info is present.
#define URI_DIFFERENTIAL_STRING_READS(X) \
  X(absoluteUri, GetAbsoluteUri)         \
  X(schemeName, GetSchemeName)           \
  X(host, GetHost)                       \
  X(authority, GetAuthority)             \
  X(path, GetPath)                       \
  X(userInfo, GetUserInfo)               \
  X(userName, GetUserName)               \
  X(password, GetPassword)

inline std::string HresultName(long result) {
  if (result == 0) return "S_OK";
  if (result == 1) return "S_FALSE";
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(result) & 0xFFFFFFFFul);
  return text;
}

// The record of `url`: `created` is what CreateUri returned, `uri` the object
// it gave (used only when it succeeded).
template <class Uri>
std::string DescribeUri(const std::u16string& url, HRESULT created, Uri* uri) {
  std::string out = "{\"url\":" + policy_check::JsonString(url) + ",\"createUri\":\"" +
                    HresultName(created) + "\"";
  if (SUCCEEDED(created) && uri) {
    auto text = [&](const char* name, HRESULT result, BSTR value) {
      const std::u16string read =
          value ? std::u16string(reinterpret_cast<const char16_t*>(value), SysStringLen(value))
                : std::u16string();
      SysFreeString(value);
      out += std::string(",\"") + name + "\":[\"" + HresultName(result) + "\"," +
             policy_check::JsonString(read) + "]";
    };
#define URI_DIFFERENTIAL_READ(name, method)     \
  {                                             \
    BSTR value = nullptr;                       \
    const HRESULT result = uri->method(&value); \
    text(#name, result, value);                 \
  }
    URI_DIFFERENTIAL_STRING_READS(URI_DIFFERENTIAL_READ)
#undef URI_DIFFERENTIAL_READ
    DWORD port = 0;
    const HRESULT portResult = uri->GetPort(&port);
    out += ",\"port\":[\"" + HresultName(portResult) + "\"," + std::to_string(port) + "]";
  }
  out += "}";
  return out;
}

}  // namespace uri_differential
