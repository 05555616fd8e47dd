/*
 * Records the URLs passed to CreateUri and replays a recorded parse in their place.
 * ReplayCreateUri sets a single module-wide record. ReplayCreateUriFor then checks each requested
 * URL against that record and hands out a ReplayedUri, whose getters serve the recorded reads. Any
 * read the record marks E_NOTIMPL aborts the process, printing the URL. RecordCreateUriInput
 * appends each input as one JSON string line to a file named by an environment variable, which is
 * opened once on first use. ReplayedUri keeps a reference to the record, so the record must
 * outlive every object handed out.
 */
#include "platform/win32/uri_replay.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/win32/uri_control.h"

namespace platform {

namespace {

// The record set by ReplayCreateUri. While it is null, ReplayCreateUriFor returns false and replay
// is off.
const RecordedUri* replayed = nullptr;

std::string Printable(std::u16string_view text) {
  std::string out;
  for (char16_t c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(c));
      out += escape;
    }
  }
  return out;
}

// Prints the fault with its detail and aborts, so it never returns to the caller.
[[noreturn]] void ReplayFault(const char* what, std::u16string_view detail) {
  std::fprintf(stderr, "CreateUri replay: %s: %s\n", what, Printable(detail).c_str());
  std::abort();
}

// The recorded parse as a URI object. Only what the record holds can be read:
// a read it lacks means the code under test reads more than the record
// covers, and the comparison would be wrong without it.
class ReplayedUri final : public IUri {
 public:
  // The count starts at 0, and ReplayCreateUriFor calls AddRef once right after new, so the caller
  // receives a single reference.
  explicit ReplayedUri(const RecordedUri& record) : record_(record) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only IUnknown and IUri are offered. Any other IID leaves *object null.
    if (riid != IidOf<IUnknown>() && riid != IidOf<IUri>()) return E_NOINTERFACE;
    *object = static_cast<IUri*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    // The object deletes itself when the last reference is released.
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetAbsoluteUri(BSTR* out) override {
    return Give(out, record_.absoluteUri, "GetAbsoluteUri");
  }
  HRESULT STDMETHODCALLTYPE GetRawUri(BSTR* out) override {
    // The URL as written is always in the record, so this read always succeeds with S_OK and never
    // faults.
    return Give(out, RecordedRead{S_OK, record_.url}, "GetRawUri");
  }
  HRESULT STDMETHODCALLTYPE GetSchemeName(BSTR* out) override {
    return Give(out, record_.schemeName, "GetSchemeName");
  }
  HRESULT STDMETHODCALLTYPE GetUserInfo(BSTR* out) override {
    return Give(out, record_.userInfo, "GetUserInfo");
  }
  HRESULT STDMETHODCALLTYPE GetUserName(BSTR* out) override {
    return Give(out, record_.userName, "GetUserName");
  }
  HRESULT STDMETHODCALLTYPE GetPassword(BSTR* out) override {
    return Give(out, record_.password, "GetPassword");
  }
  HRESULT STDMETHODCALLTYPE GetHost(BSTR* out) override {
    return Give(out, record_.host, "GetHost");
  }
  HRESULT STDMETHODCALLTYPE GetAuthority(BSTR* out) override {
    return Give(out, record_.authority, "GetAuthority");
  }
  HRESULT STDMETHODCALLTYPE GetPath(BSTR* out) override {
    return Give(out, record_.path, "GetPath");
  }
  // The record never holds the query, fragment, scheme number, host type or equality, so each of
  // these calls aborts.
  HRESULT STDMETHODCALLTYPE GetQuery(BSTR*) override { NotRecorded("GetQuery"); }
  HRESULT STDMETHODCALLTYPE GetFragment(BSTR*) override { NotRecorded("GetFragment"); }
  HRESULT STDMETHODCALLTYPE GetPort(DWORD* port) override {
    // A port result of E_NOTIMPL marks the port as unrecorded. This check comes before the null
    // check, so the process aborts even when port is null.
    if (record_.portResult == E_NOTIMPL) NotRecorded("GetPort");
    if (!port) return E_POINTER;
    *port = record_.port;
    return record_.portResult;
  }
  HRESULT STDMETHODCALLTYPE GetScheme(DWORD*) override { NotRecorded("GetScheme"); }
  HRESULT STDMETHODCALLTYPE GetHostType(DWORD*) override { NotRecorded("GetHostType"); }
  HRESULT STDMETHODCALLTYPE IsEqual(IUri*, BOOL*) override { NotRecorded("IsEqual"); }

 private:
  [[noreturn]] void NotRecorded(const char* read) const {
    ReplayFault((std::string(read) + " is not recorded for").c_str(), record_.url);
  }

  // Checks in order: an unrecorded read aborts, then a null out gives E_POINTER. A recorded
  // failure returns that HRESULT with *out null. Otherwise the value is copied with an explicit
  // length, so embedded NULs survive, and a failed allocation becomes E_OUTOFMEMORY.
  HRESULT Give(BSTR* out, const RecordedRead& read, const char* name) const {
    if (read.result == E_NOTIMPL) NotRecorded(name);
    if (!out) return E_POINTER;
    *out = nullptr;
    if (FAILED(read.result)) return read.result;
    *out = SysAllocStringLen(read.value.data(), static_cast<UINT>(read.value.size()));
    return *out ? read.result : E_OUTOFMEMORY;
  }

  const RecordedUri& record_;
  ULONG refs_ = 0;
};

// The record file named by the environment, opened on first use; null when
// recording is off.
std::FILE* RecordFile() {
  // Runs once per process. An unset or empty variable turns recording off. Mode "ab" appends, so
  // successive runs add to one file. Failing to open the file aborts.
  static std::FILE* file = [] {
    const char* path = std::getenv(kRecordCreateUriVariable);
    if (!path || !*path) return static_cast<std::FILE*>(nullptr);
    std::FILE* opened = std::fopen(path, "ab");
    if (!opened) {
      std::fprintf(stderr, "CreateUri: cannot open %s=%s for appending\n", kRecordCreateUriVariable,
                   path);
      std::abort();
    }
    return opened;
  }();
  return file;
}

}  // namespace

void ReplayCreateUri(const RecordedUri* uri) {
  // Passing null turns replay off again.
  replayed = uri;
}

namespace uri {

void RecordCreateUriInput(std::u16string_view url) {
  std::FILE* file = RecordFile();
  if (!file) return;
  // A JSON string with every character outside printable ASCII escaped, so
  // that the line needs no UTF-8 and keeps unpaired surrogates.
  std::string line = "\"";
  for (char16_t c : url) {
    if (c == u'"' || c == u'\\') {
      line.push_back('\\');
      line.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      line.push_back(static_cast<char>(c));
    } else {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(c));
      line += escape;
    }
  }
  line += "\"\n";
  std::fwrite(line.data(), 1, line.size(), file);
  // Flushing after each line keeps the inputs written so far if the process aborts later.
  std::fflush(file);
}

bool ReplayCreateUriFor(std::u16string_view url, IUri** uri, HRESULT* result) {
  if (!replayed) return false;
  // CreateUri reads up to the first NUL, as the record's CreateUri did.
  std::u16string_view expected = replayed->url;
  // find returns npos when there is no NUL, and substr with npos keeps the whole URL. A record of
  // "a\0b" therefore expects "a".
  expected = expected.substr(0, expected.find(u'\0'));
  // Any request for a different URL aborts rather than replaying the wrong parse.
  if (url != expected) ReplayFault("asked for a URL other than the replayed one", url);
  if (replayed->createResult == E_NOTIMPL) ReplayFault("CreateUri is not recorded for", url);
  *result = replayed->createResult;
  *uri = nullptr;
  // On a failed recorded result *uri stays null. On success the caller owns the one reference.
  if (SUCCEEDED(*result)) {
    *uri = new ReplayedUri(*replayed);
    (*uri)->AddRef();
  }
  return true;
}

}  // namespace uri

}  // namespace platform
