// uri-probe FILE: what the system's CreateUri makes of each URL in FILE.
//
// FILE holds one URL per line, written as a JSON string (UTF-8), so that a
// URL may hold line breaks, NUL and unpaired surrogates. Each URL is parsed
// with the flags the navigation policy passes (Uri_CREATE_CANONICALIZE) and
// one record per line goes to standard output (tools/uri_differential/
// uri_record.h). Exit 0, or 1 with a message when FILE cannot be read or a
// line is no JSON string.
// <windows.h> first: the other Windows headers build on it.
#include <windows.h>

#include <oleauto.h>
#include <urlmon.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/mini_json.h"
#include "tools/uri_differential/uri_record.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: uri-probe FILE (one JSON string per line)\n");
    return 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "uri-probe: cannot read %s\n", argv[1]);
    return 1;
  }
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::optional<mini_json::Value> value = mini_json::Parse(line);
    if (!value || value->kind != mini_json::Value::Kind::String) {
      std::fprintf(stderr, "uri-probe: %s:%d: not a JSON string\n", argv[1], lineNumber);
      return 1;
    }
    const std::u16string& url = value->string;
    IUri* uri = nullptr;
    const HRESULT created =
        CreateUri(reinterpret_cast<LPCWSTR>(url.c_str()), Uri_CREATE_CANONICALIZE, 0, &uri);
    std::string record = uri_differential::DescribeUri(url, created, uri);
    if (uri) uri->Release();
    record.push_back('\n');
    std::fwrite(record.data(), 1, record.size(), stdout);
  }
  return 0;
}
