// Inside the embedding library: the engine behind the C API. Not a public
// header; the control header's implementation uses it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/toolkit/embedding.h"
#include "platform/toolkit/ui_library_abi.h"
#include "platform/toolkit/tooltip_window.h"
#include "platform/toolkit/view_painting.h"
#include "platform/toolkit/engine_system.h"
#include "platform/windows_api.h"

namespace toolkit::internal {

class EngineCore;

}  // namespace toolkit::internal

struct ToolkitDesktopMessenger {
  std::atomic<int> references{1};
  std::mutex mutex;
  // Null once the engine has shut down; changed only under `mutex`.
  toolkit::internal::EngineCore* engine = nullptr;
};

struct ToolkitDesktopEngine {
  std::shared_ptr<toolkit::internal::EngineCore> core;
  bool ownedByController = false;
};

struct ToolkitDesktopView {
  HWND hwnd = nullptr;
};

struct ToolkitDesktopViewController {
  ToolkitDesktopEngine* engine = nullptr;
  ToolkitDesktopView view;
};

namespace toolkit::internal {

// Files the engine was created from, as native absolute paths.
struct EngineFiles {
  std::string assetsFolder;
  std::string icuDataFile;
  std::string uiLibrary;
};

// The engine: loads the UI library, runs it on the window thread's loop and
// carries messages between it and the executable.
//
// Every piece of UI library code the engine keeps (handlers, tasks, reply
// callbacks) lives in maps owned here, never in the window thread's queue:
// shutdown clears them before the library is unloaded. Work posted to the
// queue carries only a weak reference and an id.
class EngineCore : public EngineHost, public std::enable_shared_from_this<EngineCore> {
 public:
  using EntryPoint = UiLibrary* (*)(EngineHost*, int, const char* const*);

  EngineCore(EngineFiles files, void* library, EntryPoint entry, std::vector<std::string> args);
  ~EngineCore() override;

  ToolkitDesktopMessenger* messenger() const { return messenger_; }
  bool running() const { return ui_ != nullptr; }
  HWND viewWindow() const { return view_; }

  // Creates the view window and starts the UI library. False (with a line on
  // standard error) when either fails.
  bool Start(int width, int height);
  // UiLibrary::Shutdown, the library object deleted, the messenger made
  // unavailable, the view window destroyed, the library unloaded. Idempotent.
  void Shutdown();

  // --- Embedding API --------------------------------------------------------
  void SetNextFrameCallback(ToolkitDesktopVoidCallback callback, void* userData);
  void ReloadSystemFonts();
  bool HandleTopLevelMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam,
                             LRESULT* result);
  bool SendToUi(const char* channel, const uint8_t* data, size_t size,
                ToolkitDesktopBinaryReply reply, void* userData);
  void SendResponse(const ToolkitDesktopMessageResponseHandle* handle, const uint8_t* data,
                    size_t size);
  void SetHostCallback(const char* channel, ToolkitDesktopMessageCallback callback,
                       void* userData);

  // --- EngineHost -------------------------------------------------------------
  void SendPlatformMessage(const std::string& channel, const uint8_t* data, size_t size,
                           BinaryReply reply) override;
  void SetMessageHandler(const std::string& channel, MessageHandler handler) override;
  void ScheduleFrame() override;
  uint64_t PostTask(int64_t delayMicroseconds, std::function<void()> task) override;
  void CancelTask(uint64_t id) override;
  int64_t NowMicroseconds() override;
  std::vector<std::string> PreferredLocales() override;
  std::string AssetPath(const std::string& relativePath) override;
  TextMetrics MeasureText(std::string_view utf8, const TextRunStyle& style) override;
  void SubmitDisplayList(const uint8_t* data, size_t size) override;

  // --- For the view window and the control header ----------------------------
  void OnViewMessage(UINT message, WPARAM wparam, LPARAM lparam);
  void OnViewDestroyed() {
    view_ = nullptr;
    tooltip_.Destroy();
  }
  void PostTap(double logicalX, double logicalY);
  void PostPointerEvent(const PointerEvent& event);
  std::vector<SemanticsNode> Semantics();
  uint64_t frameCount() const { return frameCount_; }
  const FrameInfo& lastFrame() const { return lastFrame_; }
  bool framePending() const { return framePending_; }
  double DevicePixelRatio() const;

  // --- The view's pixels --------------------------------------------------------
  // What the view shows: the UI's last display list, painted at the physical
  // size of the frame it came with (so it can differ from the window's client
  // size until the next frame). Null pixels before the first painted frame;
  // valid until the next frame is drawn.
  //
  // After each frame that changed pixels the engine invalidates that area of
  // the view window (InvalidateRect, no erase) and, when the view is visible,
  // has it painted at once (UpdateWindow sends WM_PAINT). A
  // display backend presents the image from there: BeginPaint, then the
  // pixels of the image (a 32-bit top-down DIB of width x height, `stride`
  // pixels a row) to the device context, then EndPaint. Without a display
  // backend nothing else is needed: tests read the image directly
  // (toolkit::control::ViewPixels).
  ViewImage viewImage() const { return painting_ ? painting_->image() : ViewImage{}; }
  // Display lists refused as malformed so far.
  uint64_t refusedDisplayLists() const { return painting_ ? painting_->refusedLists() : 0; }

 private:
  struct HostCallback {
    ToolkitDesktopMessageCallback callback = nullptr;
    void* userData = nullptr;
  };
  struct UiTask {
    std::function<void()> run;
    system::TimerId timer = 0;  // 0: posted without delay
  };

  // Runs `work` later from the loop while the engine runs; the closure is
  // kept here, so it is dropped (not run) at shutdown.
  uint64_t PostUiWork(int64_t delayMicroseconds, std::function<void()> work);
  void RunUiWork(uint64_t id);
  void DeliverToHost(const std::string& channel, const std::vector<uint8_t>& data, uint64_t id);
  void DrawFrame();
  void PresentFrame();
  // Shows the UI's tooltip, if any, in its window above the view.
  void UpdateTooltipWindow();

  EngineFiles files_;
  void* library_;
  EntryPoint entry_;
  std::vector<std::string> args_;
  ToolkitDesktopMessenger* messenger_;
  std::unique_ptr<UiLibrary> ui_;
  bool stopped_ = false;

  HWND view_ = nullptr;
  HWND parking_ = nullptr;  // hidden owner of the view until the host adopts it

  std::map<std::string, MessageHandler> uiHandlers_;
  std::map<std::string, HostCallback> hostCallbacks_;
  // Messages from the UI waiting for the executable's response, by handle.
  std::unordered_map<uint64_t, BinaryReply> awaitingResponse_;
  uint64_t nextResponseId_ = 1;
  std::unordered_map<uint64_t, UiTask> uiWork_;
  uint64_t nextWorkId_ = 1;

  std::pair<double, double> lastPointer_{0, 0};  // logical pixels
  bool framePending_ = false;
  uint64_t frameCount_ = 0;
  FrameInfo lastFrame_;
  // The frame being drawn, during UiLibrary::DrawFrame only.
  std::optional<FrameInfo> drawingFrame_;
  std::unique_ptr<ViewPainting> painting_;
  TooltipWindow tooltip_;
  ToolkitDesktopVoidCallback nextFrameCallback_ = nullptr;
  void* nextFrameUserData_ = nullptr;
};

// Overrides the folder relative project paths are taken from (empty: the
// executable's folder).
void SetBaseFolderOverride(std::string folder);
std::string BaseFolder();

// The control header's observers (toolkit_control.h); empty when unset.
struct ObservedMessageData {
  int direction = 0;  // control::MessageDirection
  const std::string* channel = nullptr;
  uint64_t exchange = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
};
extern std::function<void(const ObservedMessageData&)> g_messageObserver;
extern std::function<void()> g_frameObserver;

// The engines that run, oldest first.
std::vector<std::shared_ptr<EngineCore>> RunningEngines();

}  // namespace toolkit::internal
