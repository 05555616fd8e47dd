// Control of the CreateUri stand-in for tests and tools. Product code never
// includes this header.
#pragma once

#include <string>

#include "platform/win32/uri.h"

namespace platform {

// How CreateUri reads path segments written as "%2e" or "%2e%2e" (either
// case, or mixed with plain dots). A browser engine, and this parser by
// default, resolves them like "." and ".."; a parser may leave them in the
// path (urlmon under Wine resolves them; what Windows does is not written
// down). Tests switch to keeping them to check that callers do not depend on
// dot segments being resolved for them.
enum class EncodedDotSegments { Resolve, Keep };
void SetEncodedDotSegments(EncodedDotSegments mode);

// A parse made by another CreateUri (the Windows one, for the URI
// differential in tools/uri_differential): what CreateUri returned and what
// each read of the URI object answered.
struct RecordedRead {
  HRESULT result = E_NOTIMPL;  // E_NOTIMPL: not recorded
  std::u16string value;
};
struct RecordedUri {
  std::u16string url;
  HRESULT createResult = E_NOTIMPL;
  RecordedRead absoluteUri, schemeName, userInfo, userName, password, host, authority, path;
  HRESULT portResult = E_NOTIMPL;
  DWORD port = 0;
};

// While `uri` is set (and outlives the replay), CreateUri of uri->url answers
// with the recorded parse instead of parsing, so that the code above it runs
// on the other parser's reading. CreateUri of any other string, or a read the
// record does not hold, is a fault of the caller: it aborts with a message.
// Null ends the replay.
void ReplayCreateUri(const RecordedUri* uri);

// When the environment variable CORVENTA_RECORD_CREATE_URI names a file, every
// string given to CreateUri is appended to it, one JSON string per line. This
// is how the URI differential collects the URLs that the policy tests parse.
inline constexpr char kRecordCreateUriVariable[] = "CORVENTA_RECORD_CREATE_URI";

}  // namespace platform
