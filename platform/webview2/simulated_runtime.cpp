// The simulated runtime behind the loader: what is installed, and the
// environment it creates. ResetRuntime installs it; the shipped program never
// links it.
#include <filesystem>
#include <system_error>

#include "platform/webview2/runtime_internal.h"
#include "platform/webview2/webview2_loader.h"
#include "platform/win32/paths.h"
#include "platform/win32/windowing.h"

namespace platform::webview2 {
namespace {

// The loader backend used in tests: versions come from PickRuntime, and environments are created
// asynchronously on the window thread.
class SimulatedRuntime : public RuntimeBackend {
 public:
  // Only the shared runtime is simulated; any explicit browser folder reports no runtime.
  HRESULT GetVersion(const std::u16string& browserExecutableFolder, const LoaderOptions& options,
                     std::u16string* version) override {
    // Fixed-version runtimes in a folder of their own are not simulated.
    if (!browserExecutableFolder.empty()) return kNoRuntime;
    // The release channels in the options decide which install, if any, is found.
    auto picked = PickRuntime(options.releaseChannels);
    if (!picked) return kNoRuntime;
    *version = *picked;
    return S_OK;
  }

  // Every call is journalled first, so rejected calls also appear, with their failing result. A
  // success return means the handler will be invoked later, unless a reset comes first.
  HRESULT CreateEnvironment(
      const std::u16string& browserExecutableFolder, const std::u16string& userDataFolder,
      const LoaderOptions& options,
      ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> handler) override {
    Journal& journal = MutableJournal();
    EnvironmentRecord record;
    record.browserExecutableFolder = browserExecutableFolder;
    record.userDataFolder = userDataFolder;
    record.targetCompatibleBrowserVersion = options.targetCompatibleBrowserVersion;
    record.additionalBrowserArguments = options.additionalBrowserArguments;
    record.language = options.language;
    record.releaseChannels = options.releaseChannels;
    // The record index, not a pointer, is kept, since later pushes may move the vector.
    journal.environments.push_back(record);
    size_t index = journal.environments.size() - 1;

    // Stores the synchronous failure in this call's record and returns it to the caller.
    auto fail = [&journal, index](HRESULT result) {
      journal.environments[index].result = result;
      return result;
    };
    // The order of checks decides which error a test sees: a missing folder comes before no
    // runtime, which comes before a planned failure.
    if (userDataFolder.empty()) return fail(E_INVALIDARG);
    std::u16string version;
    HRESULT found = GetVersion(browserExecutableFolder, options, &version);
    if (FAILED(found)) return fail(found);
    // Taken only after the earlier checks pass, so a call rejected for another reason does not use
    // up a counted failure.
    auto planned = TakeFailure(RuntimeCall::CreateEnvironment);
    // An immediate failure is returned here; any other mode is delivered through the handler
    // below.
    if (planned && planned->mode == FailureMode::Immediately) return fail(planned->result);

    HRESULT completion = planned ? planned->result : S_OK;
    uint64_t generation = Generation();
    // The handler is captured as a ComPtr, so it stays alive until the task runs or is dropped by
    // a reset.
    Post([handler, userDataFolder, version, completion, index, generation] {
      HRESULT result = completion;
      ComPtr<EnvironmentImpl> environment;
      if (SUCCEEDED(result)) {
        // The browser process makes the profile folder as it starts.
        std::error_code error;
        // A folder that cannot be created turns a planned success into an access-denied failure
        // delivered to the handler.
        std::filesystem::create_directories(NativePath(userDataFolder), error);
        if (error) {
          result = HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
        } else {
          environment = Make<EnvironmentImpl>(userDataFolder, version, generation);
        }
      }
      // The record is updated only while its generation's journal is current.
      if (Journal* current = JournalFor(generation)) {
        current->environments[index].result = result;
        current->environments[index].completed = true;
      }
      // On failure the environment is null, and the handler receives the failing result with it.
      handler->Invoke(result, environment.Get());
    });
    // S_OK here means only that the request was queued.
    return S_OK;
  }

  // Release-channel options count as offered unless the test withholds EnvironmentOptions7.
  bool OffersReleaseChannelOptions() override {
    return IsOffered(OptionalInterface::EnvironmentOptions7);
  }
};

}  // namespace

// Each call installs a new backend instance.
void InstallSimulatedRuntime() { SetRuntimeBackend(std::make_shared<SimulatedRuntime>()); }

// --- Environment -------------------------------------------------------------------

EnvironmentImpl::EnvironmentImpl(std::u16string userDataFolder, std::u16string version,
                                 uint64_t generation)
    : userDataFolder_(std::move(userDataFolder)),
      version_(std::move(version)),
      generation_(generation) {}

// Fails synchronously for a null handler, an environment of an older generation, or a parent that
// is not a window, before anything is journalled; later failures are journalled.
HRESULT EnvironmentImpl::CreateCoreWebView2Controller(
    HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
  if (!handler) return E_POINTER;
  if (generation_ != Generation()) return kInvalidState;
  if (!parentWindow || !IsWindow(parentWindow)) {
    return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
  }
  Journal& journal = MutableJournal();
  ControllerRecord record;
  record.parent = parentWindow;
  // An environment whose browser has exited journals the attempt and refuses it at once.
  if (browserExited_) {
    record.result = kInvalidState;
    journal.controllers.push_back(record);
    return kInvalidState;
  }
  // Taken only after the exit check, so a refused call does not use up a counted failure.
  auto planned = TakeFailure(RuntimeCall::CreateController);
  if (planned && planned->mode == FailureMode::Immediately) {
    record.result = planned->result;
    journal.controllers.push_back(record);
    return planned->result;
  }
  // From here on a success is returned and `index` names this creation's record until it
  // completes.
  journal.controllers.push_back(record);
  size_t index = journal.controllers.size() - 1;
  // The environment and handler are held as ComPtrs so both outlive this call while the completion
  // is parked or queued.
  ComPtr<EnvironmentImpl> self(this);
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> held(handler);
  // A held creation is not queued; it waits until ReleaseHeldControllerCreation is called for it.
  if (HoldingControllerCreations()) {
    // A failure planned for completion is applied when the test releases it.
    if (planned) journal.controllers[index].result = planned->result;
    HoldControllerCreation(self, parentWindow, held, index);
    return S_OK;
  }
  // A planned failure in a mode other than immediate reaches the handler through
  // CompleteControllerCreation.
  HRESULT result = planned ? planned->result : S_OK;
  uint64_t generation = generation_;
  Post([self, parentWindow, held, index, generation, result] {
    CompleteControllerCreation(self, parentWindow, held, index, generation, result);
  });
  return S_OK;
}

// Copies the version picked when the environment was created.
HRESULT EnvironmentImpl::get_BrowserVersionString(LPWSTR* versionInfo) {
  return CopyOut(version_, versionInfo);
}

}  // namespace platform::webview2
