// URL parsing: CreateUri and the IUri reads, with BSTR strings.
//
// The parser canonicalises the way a current browser engine does (the WHATWG
// URL rules), so that what a caller checks is what the browser will load.
// Where that differs from the Windows parser, the implementation says so.
#pragma once

#include "platform/com/com.h"
#include "platform/win32/win32_types.h"

using DWORD_PTR = ULONG_PTR;

// ---------------------------------------------------------------------------
// BSTR: a length-prefixed, null-terminated UTF-16 string. The pointer points
// at the first character; the byte length sits in the four bytes before it.

using BSTR = WCHAR*;

// Copies a null-terminated string; null gives null.
BSTR SysAllocString(const WCHAR* text);
// Copies `length` characters (embedded nulls kept); null `text` gives a
// zero-filled string of that length.
BSTR SysAllocStringLen(const WCHAR* text, UINT length);
// Frees a BSTR; null is allowed.
void SysFreeString(BSTR text);
// Number of characters, not counting the terminator; 0 for null.
UINT SysStringLen(BSTR text);

// ---------------------------------------------------------------------------
// CreateUri flags. Only canonicalisation is implemented; the other flags are
// accepted and ignored, except where noted.

inline constexpr DWORD Uri_CREATE_ALLOW_RELATIVE = 0x00000001;   // relative references still fail
inline constexpr DWORD Uri_CREATE_NO_CANONICALIZE = 0x00000004;  // refused with E_INVALIDARG
inline constexpr DWORD Uri_CREATE_CANONICALIZE = 0x00000100;

// Host kinds (IUri::GetHostType).
enum Uri_HOST_TYPE : DWORD {
  Uri_HOST_UNKNOWN = 0,
  Uri_HOST_DNS = 1,
  Uri_HOST_IPV4 = 2,
  Uri_HOST_IPV6 = 3,
  Uri_HOST_IDN = 4,
};

// Scheme numbers (IUri::GetScheme) for the schemes this system meets.
enum URL_SCHEME : DWORD {
  URL_SCHEME_UNKNOWN = static_cast<DWORD>(-1),
  URL_SCHEME_FTP = 1,
  URL_SCHEME_HTTP = 2,
  URL_SCHEME_MAILTO = 7,
  URL_SCHEME_FILE = 9,
  URL_SCHEME_HTTPS = 11,
  URL_SCHEME_ABOUT = 17,
  URL_SCHEME_WEBSOCKET = 34,
  URL_SCHEME_SECUREWEBSOCKET = 35,
  // Not numbered by Windows; the parser knows them.
  URL_SCHEME_BLOB = 0x1000,
  URL_SCHEME_TEL = 0x1001,
};

// ---------------------------------------------------------------------------
// IUri: the parsed, immutable URL.
//
// String reads return a new BSTR the caller frees with SysFreeString. A part
// the URL does not have gives S_FALSE and an empty (non-null) string. A null
// out pointer gives E_POINTER.

struct IUri : IUnknown {
  using ComBase = IUnknown;

  // The whole canonical URL.
  virtual HRESULT STDMETHODCALLTYPE GetAbsoluteUri(BSTR* uri) = 0;
  // The string given to CreateUri, unchanged.
  virtual HRESULT STDMETHODCALLTYPE GetRawUri(BSTR* uri) = 0;
  // Scheme name, lower case, without the colon.
  virtual HRESULT STDMETHODCALLTYPE GetSchemeName(BSTR* scheme) = 0;
  // "user:password" as written (percent-encoded), without the '@'.
  virtual HRESULT STDMETHODCALLTYPE GetUserInfo(BSTR* userInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetUserName(BSTR* userName) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPassword(BSTR* password) = 0;
  // Host, lower case; an IPv6 address without its brackets.
  virtual HRESULT STDMETHODCALLTYPE GetHost(BSTR* host) = 0;
  // "userinfo@" when user info was written, the host (IPv6 bracketed) and,
  // when it is not the scheme's default, ":port".
  virtual HRESULT STDMETHODCALLTYPE GetAuthority(BSTR* authority) = 0;
  // Path without query and fragment.
  virtual HRESULT STDMETHODCALLTYPE GetPath(BSTR* path) = 0;
  // "?..." (with the question mark) or empty.
  virtual HRESULT STDMETHODCALLTYPE GetQuery(BSTR* query) = 0;
  // "#..." (with the number sign) or empty.
  virtual HRESULT STDMETHODCALLTYPE GetFragment(BSTR* fragment) = 0;
  // The port written in the URL, else the scheme's default port. S_FALSE
  // and 0 when there is neither.
  virtual HRESULT STDMETHODCALLTYPE GetPort(DWORD* port) = 0;
  // A URL_SCHEME value.
  virtual HRESULT STDMETHODCALLTYPE GetScheme(DWORD* scheme) = 0;
  // A Uri_HOST_TYPE value.
  virtual HRESULT STDMETHODCALLTYPE GetHostType(DWORD* hostType) = 0;
  // Same canonical URL.
  virtual HRESULT STDMETHODCALLTYPE IsEqual(IUri* other, BOOL* equal) = 0;
};
COM_DECLARE_INTERFACE_ID(IUri, 0xA39EE748, 0x6A27, 0x4817, 0xA6, 0xF2, 0x13, 0x91, 0x4B, 0xEF, 0x58,
                         0x90);

// Parses and canonicalises an absolute URL. E_INVALIDARG when `uri` is null or
// the text is not a URL; E_POINTER when `result` is null.
HRESULT CreateUri(LPCWSTR uri, DWORD flags, DWORD_PTR reserved, IUri** result);
