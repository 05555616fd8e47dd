// uri-differential: the Linux half of the URI differential (README.md).
//
//   uri-differential decode-fuzz-input FILE...
//     Each fuzz corpus file as the policy fuzzer reads it (fuzz/policy), as a
//     JSON string on one line.
//   uri-differential records FILE
//     What the stand-in's CreateUri makes of each URL in FILE (one JSON
//     string per line), one record per line as uri-probe.exe prints them on
//     Windows (uri_record.h).
//   uri-differential compare RECORDS
//     RECORDS holds uri-probe's records (the Windows CreateUri), one per
//     line. For each, one JSON object per line:
//       {"url":..., "standIn":<record>, "windows":<record>,
//        "standInPolicy":<report>, "windowsPolicy":<report>}
//     where a record is the stand-in's or the recorded CreateUri reading
//     (uri_record.h) and a report is policy-check's JSON report of the
//     navigation policy, computed on the stand-in's parse and then with the
//     stand-in replaying the recorded parse.
//
// Exit 0, 1 with a message on unreadable input, 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "corventa/settings.h"
#include "platform/win32/uri.h"
#include "platform/win32/uri_control.h"
#include "tests/support/mini_json.h"
#include "tools/policy_check/policy_report.h"
#include "tools/uri_differential/uri_record.h"

namespace {

void Usage() {
  std::fputs(
      "usage: uri-differential decode-fuzz-input FILE...\n"
      "       uri-differential records FILE\n"
      "       uri-differential compare RECORDS\n",
      stderr);
}

bool ReadFile(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "uri-differential: cannot read %s\n", path);
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void PrintLine(std::string line) {
  line.push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
}

// The fuzzer's reading of its input (fuzz/policy/policy_fuzz.cpp): an odd
// number of bytes is one character per byte, an even number UTF-16LE, and a
// leading '~' stands for the application origin.
std::u16string FuzzInputUrl(const std::string& bytes) {
  std::u16string url;
  if (bytes.size() % 2 == 1) {
    for (unsigned char byte : bytes) url.push_back(byte);
  } else {
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
      url.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
  }
  if (!url.empty() && url[0] == u'~') url = std::u16string(AppOriginUrl) + url.substr(1);
  return url;
}

HRESULT ParseHresult(const std::u16string& name) {
  if (name == u"S_OK") return S_OK;
  if (name == u"S_FALSE") return S_FALSE;
  const std::string narrow(name.begin(), name.end());
  return static_cast<HRESULT>(std::strtoul(narrow.c_str(), nullptr, 16));
}

// One read of a record: [HRESULT name, value]. Absent reads stay "not
// recorded", which the replay refuses to answer.
template <class Assign>
void ReadPair(const mini_json::Value& record, std::u16string_view name, Assign assign) {
  const mini_json::Value* pair = record.Find(name);
  if (!pair || pair->kind != mini_json::Value::Kind::Array || pair->array.size() != 2) return;
  assign(ParseHresult(pair->array[0].string), pair->array[1]);
}

platform::RecordedUri ToRecordedUri(const mini_json::Value& record) {
  platform::RecordedUri uri;
  if (const mini_json::Value* url = record.Find(u"url")) uri.url = url->string;
  if (const mini_json::Value* created = record.Find(u"createUri")) {
    uri.createResult = ParseHresult(created->string);
  }
  auto text = [&](std::u16string_view name, platform::RecordedRead& read) {
    ReadPair(record, name, [&](HRESULT result, const mini_json::Value& value) {
      read.result = result;
      read.value = value.string;
    });
  };
  text(u"absoluteUri", uri.absoluteUri);
  text(u"schemeName", uri.schemeName);
  text(u"host", uri.host);
  text(u"authority", uri.authority);
  text(u"path", uri.path);
  text(u"userInfo", uri.userInfo);
  text(u"userName", uri.userName);
  text(u"password", uri.password);
  ReadPair(record, u"port", [&](HRESULT result, const mini_json::Value& value) {
    uri.portResult = result;
    uri.port = static_cast<DWORD>(value.number);
  });
  return uri;
}

std::string StandInRecord(const std::u16string& url) {
  ComPtr<IUri> uri;
  const HRESULT created = CreateUri(url.c_str(), Uri_CREATE_CANONICALIZE, 0, &uri);
  return uri_differential::DescribeUri(url, created, uri.Get());
}

int Records(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "uri-differential: cannot read %s\n", path);
    return 1;
  }
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::optional<mini_json::Value> url = mini_json::Parse(line);
    if (!url || url->kind != mini_json::Value::Kind::String) {
      std::fprintf(stderr, "uri-differential: %s:%d: not a JSON string\n", path, lineNumber);
      return 1;
    }
    PrintLine(StandInRecord(url->string));
  }
  return 0;
}

int Compare(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "uri-differential: cannot read %s\n", path);
    return 1;
  }
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const std::optional<mini_json::Value> record = mini_json::Parse(line);
    if (!record || record->kind != mini_json::Value::Kind::Object || !record->Find(u"url") ||
        !record->Find(u"createUri")) {
      std::fprintf(stderr, "uri-differential: %s:%d: not a CreateUri record\n", path, lineNumber);
      return 1;
    }
    const platform::RecordedUri windows = ToRecordedUri(*record);
    const std::u16string& url = windows.url;
    const std::string standInPolicy = policy_check::Report(url, policy_check::Format::kJson);
    const std::string standIn = StandInRecord(url);
    platform::ReplayCreateUri(&windows);
    const std::string windowsPolicy = policy_check::Report(url, policy_check::Format::kJson);
    platform::ReplayCreateUri(nullptr);
    PrintLine("{\"url\":" + policy_check::JsonString(url) + ",\"standIn\":" + standIn +
              ",\"windows\":" + line + ",\"standInPolicy\":" + standInPolicy +
              ",\"windowsPolicy\":" + windowsPolicy + "}");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "decode-fuzz-input") == 0) {
    for (int i = 2; i < argc; ++i) {
      std::string bytes;
      if (!ReadFile(argv[i], bytes)) return 1;
      PrintLine(policy_check::JsonString(FuzzInputUrl(bytes)));
    }
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "records") == 0) return Records(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "compare") == 0) return Compare(argv[2]);
  Usage();
  return 2;
}
