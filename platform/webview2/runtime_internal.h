// Shared by the simulated runtime's sources; not for the host or tests.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview2/core/event_args.h"
#include "platform/webview2/core/results.h"
#include "platform/webview2/runtime_control.h"
#include "platform/webview2/webview2.h"
#include "platform/webview2/webview2_loader.h"

namespace platform::webview2 {


std::string Narrow(std::u16string_view text);  // for messages and file names

// Whether the installed runtime offers an optional interface.
bool IsOffered(OptionalInterface which);

// --- The runtime's generation ----------------------------------------------
// ResetRuntime starts a new generation. Objects and queued work of an older
// one stay harmless: they no longer touch the journal or raise events.
uint64_t Generation();

// Queues `task` on the window thread; dropped if the runtime is reset first.
void Post(std::function<void()> task);
void PostDelayed(Microseconds delay, std::function<void()> task);

// The journal, or null when `generation` is not the current one.
Journal* JournalFor(uint64_t generation);
Journal& MutableJournal();

// --- Installation and failures ---------------------------------------------

// Makes the simulated runtime the one the loader functions use.
void InstallSimulatedRuntime();

// The version the loader would pick under these release channels, if any.
std::optional<std::u16string> PickRuntime(COREWEBVIEW2_RELEASE_CHANNELS channels);

// The failure planned for the next call of `call`, consumed by this query.
struct PlannedFailure {
  FailureMode mode;
  HRESULT result;
};
std::optional<PlannedFailure> TakeFailure(RuntimeCall call);

// The result that registering a handler for `event` (the name after add_)
// fails with, if a test asked for one.
std::optional<HRESULT> HandlerRegistrationFailure(const char* event);

// --- Network ----------------------------------------------------------------
UrlAnswer AnswerFor(const std::u16string& url);
// The fault set for a write to `nativePath`.
DiskFault DiskFaultFor(const std::string& nativePath);

// --- Controller creation ----------------------------------------------------
class EnvironmentImpl;
// Completes a creation: a controller and its web view, or `result` (a failure).
void CompleteControllerCreation(
    ComPtr<EnvironmentImpl> environment, HWND parent,
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler, size_t record,
    uint64_t generation, HRESULT result);
bool HoldingControllerCreations();
void HoldControllerCreation(
    ComPtr<EnvironmentImpl> environment, HWND parent,
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler, size_t record);

// --- Environment ------------------------------------------------------------
class EnvironmentImpl : public RuntimeClass<ICoreWebView2Environment> {
 public:
  EnvironmentImpl(std::u16string userDataFolder, std::u16string version, uint64_t generation);

  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow,
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) override;

  const std::u16string& userDataFolder() const { return userDataFolder_; }

  // The browser process behind this environment has exited: its views fail
  // their calls and raise no more events, and no controller can be made.
  // Nothing restarts it; the host needs a new environment.
  bool browserExited() const { return browserExited_; }
  void BrowserProcessExited() { browserExited_ = true; }

 private:
  std::u16string userDataFolder_;
  std::u16string version_;
  uint64_t generation_;
  bool browserExited_ = false;
};

// --- Profile stores -----------------------------------------------------------
// The folder of one single-kind store of a user data folder.
std::string StoreFolder(const std::u16string& userDataFolder,
                        COREWEBVIEW2_BROWSING_DATA_KINDS kind);
void WriteStoreEntry(const std::u16string& userDataFolder, COREWEBVIEW2_BROWSING_DATA_KINDS kind,
                     const std::string& name, const std::string& value);
// Expands composite kinds into single ones; false when unknown bits are set.
bool ExpandKinds(COREWEBVIEW2_BROWSING_DATA_KINDS kinds,
                 std::vector<COREWEBVIEW2_BROWSING_DATA_KINDS>* singles);
ComPtr<ICoreWebView2Profile> MakeProfile(ComPtr<EnvironmentImpl> environment, uint64_t generation);

}  // namespace platform::webview2
