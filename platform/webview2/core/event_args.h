// What both browser runtimes (the simulated one and the WebKit module) hand
// the host alike: strings copied out of getters, the arguments of the
// navigation, process-failure and accelerator-key events, and why a
// download's file could not be written.
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "platform/com/com.h"
#include "platform/webview2/webview2.h"

namespace platform::webview2 {

// The interrupt reason of a download whose file failed with the system error
// `error`.
inline COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON InterruptReasonForFileError(int error) {
  // Sorts a failed file write by its errno value; for example, ENOSPC and, where it exists, EDQUOT
  // both give FILE_NO_SPACE. A read-only file system (EROFS) counts as access denied, not as a
  // general failure.
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED;
    case ENOSPC:
#ifdef EDQUOT  // Windows has no disk quota error
    case EDQUOT:
#endif
      return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE;
    case ENAMETOOLONG:
      return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NAME_TOO_LONG;
    case EFBIG:
      return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_LARGE;
    // Every errno not listed above falls here, so an unknown error still yields a valid interrupt
    // reason.
    default:  // a missing folder, a folder that is a file...
      return COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED;
  }
}

// Copies `text` into a CoTaskMemAlloc'd, null-terminated string for a getter.
inline HRESULT CopyOut(std::u16string_view text, LPWSTR* out) {
  // The output is nulled before allocating, so a failed allocation hands the caller a null string,
  // never an old or random pointer.
  if (!out) return E_POINTER;
  *out = nullptr;
  // One extra unit holds the terminator: "Default" is 7 units and takes 8 WCHARs. Empty text still
  // allocates one unit, so the caller gets an empty string rather than null.
  auto* buffer = static_cast<WCHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!buffer) return E_OUTOFMEMORY;
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));  // both UTF-16
  buffer[text.size()] = 0;
  *out = buffer;
  return S_OK;
}

// Null and an empty string come out the same, so a setter that refuses an empty value, such as
// put_ResultFilePath, refuses null with it.
inline std::u16string FromWide(LPCWSTR text) {  // null is empty
  return text ? std::u16string(AsUtf16(text)) : std::u16string();
}

// Unlike the deferrable arguments, put_Cancel here is never refused. The owner reads the answer
// through cancelled().
class NavigationStartingArgs : public RuntimeClass<ICoreWebView2NavigationStartingEventArgs> {
 public:
  // The two bools become BOOL values that are exactly TRUE or FALSE, which the getters then return
  // as they are.
  NavigationStartingArgs(std::u16string uri, bool userInitiated, bool redirected, UINT64 id)
      : uri_(std::move(uri)), userInitiated_(userInitiated), redirected_(redirected), id_(id) {}

  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return CopyOut(uri_, uri); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = userInitiated_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = redirected_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) override {
    if (!cancel) return E_POINTER;
    *cancel = cancel_;
    return S_OK;
  }
  // Any nonzero value is stored as TRUE, so get_Cancel only ever returns TRUE or FALSE.
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel ? TRUE : FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
    if (!id) return E_POINTER;
    *id = id_;
    return S_OK;
  }

  bool cancelled() const { return cancel_; }

 private:
  std::u16string uri_;
  BOOL userInitiated_;
  BOOL redirected_;
  UINT64 id_;
  BOOL cancel_ = FALSE;
};

// Every value is fixed at construction and the object has no setters, so it only reports an
// outcome already decided.
class NavigationCompletedArgs : public RuntimeClass<ICoreWebView2NavigationCompletedEventArgs2> {
 public:
  NavigationCompletedArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status, UINT64 id,
                          int httpStatus)
      : success_(success), status_(status), id_(id), httpStatus_(httpStatus) {}

  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override {
    if (!value) return E_POINTER;
    *value = success_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override {
    if (!value) return E_POINTER;
    *value = status_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* value) override {
    if (!value) return E_POINTER;
    *value = id_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HttpStatusCode(int* value) override {
    if (!value) return E_POINTER;
    *value = httpStatus_;
    return S_OK;
  }

 private:
  BOOL success_;
  COREWEBVIEW2_WEB_ERROR_STATUS status_;
  UINT64 id_;
  int httpStatus_;
};

// Carries only the failure kind that it was built with.
class ProcessFailedArgs : public RuntimeClass<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// Only the key event kind and virtual key are real; the lParam is made up, and handled() is the
// answer the host leaves.
class KeyArgs : public RuntimeClass<ICoreWebView2AcceleratorKeyPressedEventArgs> {
 public:
  KeyArgs(COREWEBVIEW2_KEY_EVENT_KIND kind, UINT virtualKey) : kind_(kind), key_(virtualKey) {}
  HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
    if (!kind) return E_POINTER;
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
    if (!key) return E_POINTER;
    *key = key_;
    return S_OK;
  }
  // In a key message's lParam the low 16 bits are the repeat count, so a value of 1 means one
  // press with the scan code and flag bits all zero.
  HRESULT STDMETHODCALLTYPE get_KeyEventLParam(INT* lParam) override {
    if (!lParam) return E_POINTER;
    *lParam = 1;  // repeat count 1
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) override {
    if (!handled) return E_POINTER;
    *handled = handled_;
    return S_OK;
  }
  // Any nonzero value is stored as TRUE, so handled() and get_Handled agree.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled ? TRUE : FALSE;
    return S_OK;
  }
  bool handled() const { return handled_; }

 private:
  COREWEBVIEW2_KEY_EVENT_KIND kind_;
  UINT key_;
  BOOL handled_ = FALSE;
};

}  // namespace platform::webview2
