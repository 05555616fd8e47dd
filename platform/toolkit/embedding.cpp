/*
 * Embeds a UI library, loaded from a shared library, into a Win32 child window and connects it to
 * a host through a C API. ToolkitDesktopEngineCreate resolves and checks the asset, ICU and
 * library paths, opens the library and finds its entry point; ToolkitDesktopViewControllerCreate
 * takes ownership of that engine and starts it, which creates a hidden parking popup, a visible
 * child view inside it, and the UI through the entry point. Host-to-UI and UI-to-host messages,
 * replies, pointer input and frames all pass through posted tasks. Each engine is tracked weakly
 * in process-wide registries. The ref-counted messenger can outlive its engine because Shutdown
 * clears its back-pointer under the messenger's mutex.
 */
#include "platform/toolkit/embedding.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <unordered_map>

#include "platform/toolkit/engine_core.h"
#include "platform/toolkit/engine_system.h"
#include "platform/toolkit/paint/text_measure.h"
#include "platform/toolkit/toolkit_control.h"
#include "platform/windows_api.h"

namespace toolkit::internal {
namespace {

// Prefix for every line LogLine writes to standard error.
constexpr const char* kLogPrefix = "Toolkit engine: ";
using control::kParkingWindowClassName;
using control::kViewWindowClassName;

// Process-wide folder set by SetBaseFolderOverride; empty means BaseFolder falls back to the
// executable's folder. The string is heap-allocated and not deleted here, so it stays usable even
// during static destruction.
std::string& BaseFolderOverride() {
  static std::string* folder = new std::string();
  return *folder;
}

// Registry of started engines, held weakly so it never keeps one alive; Start appends and
// RunningEngines prunes expired entries.
std::vector<std::weak_ptr<EngineCore>>& Engines() {
  static auto* engines = new std::vector<std::weak_ptr<EngineCore>>();
  return *engines;
}

// View windows -> their engine, for the window procedure.
std::unordered_map<HWND, std::weak_ptr<EngineCore>>& ViewWindows() {
  // Entries are added in Start and removed on WM_NCDESTROY or in Shutdown, whichever comes first.
  static auto* windows = new std::unordered_map<HWND, std::weak_ptr<EngineCore>>();
  return *windows;
}

// std::endl flushes, so each line reaches stderr even if the process dies right after.
void LogLine(const std::string& text) {
  std::cerr << kLogPrefix << text << std::endl;
}

// Passes BaseFolder() as the base, so an override set before engine creation changes where
// relative property paths point.
std::string Resolve(const WCHAR* path) { return system::ResolvePath(AsUtf16(path), BaseFolder()); }

bool IsDirectory(const std::string& path) { return system::IsDirectory(path); }
bool IsFile(const std::string& path) { return system::IsFile(path); }

// --- WM_PAINT of the view window: the view's last painted image to the
// screen. Before the first painted frame the client area shows the view's
// plain background.
constexpr uint32_t kViewBackground = 0xFFFFFFFF;

// Copies the engine's last painted image into the client area. With no engine, or no pixels yet,
// it fills a buffer the size of the client area with kViewBackground instead. BeginPaint/EndPaint
// must bracket the work so the update region is validated and WM_PAINT stops repeating.
void PaintViewWindow(HWND hwnd, const EngineCore* engine) {
  PAINTSTRUCT paint{};
  HDC hdc = BeginPaint(hwnd, &paint);
  if (!hdc) return;
  // engine is null when the handle is not, or no longer, in ViewWindows.
  ViewImage image = engine ? engine->viewImage() : ViewImage{};
  std::vector<uint32_t> plain;
  if (!image.pixels) {
    RECT client{};
    GetClientRect(hwnd, &client);
    image.width = image.stride = client.right - client.left;
    image.height = client.bottom - client.top;
    // Negative sizes clamp to zero before multiplying; e.g. an 800x600 client area gives 480000
    // background pixels.
    plain.assign(static_cast<size_t>(std::max(image.width, 0)) * std::max(image.height, 0),
                 kViewBackground);
    image.pixels = plain.data();
  }
  // A zero-sized client area, such as a minimized window, skips the blit but still reaches
  // EndPaint.
  if (image.width > 0 && image.height > 0) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    // biWidth is the stride, so each source row advances stride pixels; only width columns are
    // drawn.
    info.bmiHeader.biWidth = image.stride;
    info.bmiHeader.biHeight = -image.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBitsToDevice(hdc, 0, 0, static_cast<DWORD>(image.width),
                      static_cast<DWORD>(image.height), 0, 0, 0,
                      static_cast<UINT>(image.height), image.pixels, &info, DIB_RGB_COLORS);
  }
  EndPaint(hwnd, &paint);
}

// Holds a strong reference for the whole message, so a handler that shuts the engine down cannot
// free it in the middle of the call.
LRESULT CALLBACK ViewWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  auto& windows = ViewWindows();
  auto found = windows.find(hwnd);
  std::shared_ptr<EngineCore> engine =
      found != windows.end() ? found->second.lock() : std::shared_ptr<EngineCore>();
  // WM_PAINT is fully handled here and never reaches DefWindowProcW.
  if (message == WM_PAINT) {
    PaintViewWindow(hwnd, engine.get());
    return 0;
  }
  // WM_NCDESTROY is the last message a window receives. The engine is told first, then the mapping
  // is dropped so the handle value no longer resolves to this engine; the message still goes on to
  // DefWindowProcW.
  if (message == WM_NCDESTROY) {
    if (engine) engine->OnViewDestroyed();
    if (found != windows.end()) windows.erase(found);
  } else if (engine) {
    // Any other message reaches the engine and is then default-processed as well.
    engine->OnViewMessage(message, wparam, lparam);
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Procedure of the hidden parent that holds the view until the host re-parents it.
LRESULT CALLBACK ParkingWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Only the engine closes it (a close request aimed at every top-level
  // window must not take the view down).
  if (message == WM_CLOSE) return 0;
  // WM_CLOSE is swallowed above; DestroyWindow in Shutdown still destroys it, because that path
  // does not go through WM_CLOSE.
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Returns true at once when a class of that name is already known, so a second engine reuses it.
// Otherwise it registers one with only a procedure, name and arrow cursor; with no background
// brush, erasing is left to WM_PAINT.
bool EnsureClass(const char16_t* name, WNDPROC proc) {
  WNDCLASSW existing{};
  if (GetClassInfoW(nullptr, AsWide(name), &existing)) return true;
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.lpszClassName = AsWide(name);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  return RegisterClassW(&wc) != 0;
}

}  // namespace

// Affects only paths resolved after the call; engines created earlier keep their resolved paths.
void SetBaseFolderOverride(std::string folder) { BaseFolderOverride() = std::move(folder); }

// A non-empty override always wins over the executable's folder.
std::string BaseFolder() {
  if (!BaseFolderOverride().empty()) return BaseFolderOverride();
  return system::ExecutableFolder();
}

// Process-wide hooks: when set, the message observer sees messages in all four directions for
// every engine, and the frame observer runs after every drawn frame.
std::function<void(const ObservedMessageData&)> g_messageObserver;
std::function<void()> g_frameObserver;

namespace {
// Directions as in toolkit::control::MessageDirection.
enum : int { kUiToHost, kHostReplyToUi, kHostToUi, kUiReplyToHost };
// Host-to-UI exchanges are numbered apart from the response handles.
constexpr uint64_t kHostExchangeBit = uint64_t{1} << 63;
// Shared by all engines. The top bit is set on each number, so the first exchange is
// kHostExchangeBit | 1, and none can equal a response handle below 2^63.
uint64_t g_nextHostExchange = 1;

// Does nothing while no observer is set. Otherwise the observer gets the direction, the channel
// (empty for replies), the exchange number linking a reply to its request, and the payload.
void Observe(int direction, const std::string& channel, uint64_t exchange, const uint8_t* data,
             size_t size) {
  if (!g_messageObserver) return;
  // The copy keeps the running std::function alive even if the observer reassigns
  // g_messageObserver.
  auto observer = g_messageObserver;  // it may replace itself
  observer(ObservedMessageData{direction, &channel, exchange, data, size});
}
}  // namespace

// Returns strong references to engines that are alive and report running(). Expired weak entries
// are erased in passing, so the registry shrinks only when this is called.
std::vector<std::shared_ptr<EngineCore>> RunningEngines() {
  std::vector<std::shared_ptr<EngineCore>> running;
  auto& engines = Engines();
  for (auto it = engines.begin(); it != engines.end();) {
    if (auto engine = it->lock()) {
      if (engine->running()) running.push_back(engine);
      ++it;
    } else {
      it = engines.erase(it);
    }
  }
  return running;
}

// The messenger is heap-allocated with its own reference count and points back at this engine
// until Shutdown clears it.
EngineCore::EngineCore(EngineFiles files, void* library, EntryPoint entry,
                       std::vector<std::string> args)
    : files_(std::move(files)),
      library_(library),
      entry_(entry),
      args_(std::move(args)),
      messenger_(new ToolkitDesktopMessenger()) {
  messenger_->engine = this;
}

// Shutdown is idempotent through stopped_, so an earlier explicit call makes this a no-op.
EngineCore::~EngineCore() { Shutdown(); }

// Fails when the engine has already stopped or has a UI. Steps run in order: classes, parking
// window, view window, handle mapping, entry point, registry, first frame. Both windows are
// created with the given size in physical pixels.
bool EngineCore::Start(int width, int height) {
  if (stopped_ || ui_) return false;
  if (!EnsureClass(kViewWindowClassName, ViewWindowProc) ||
      !EnsureClass(kParkingWindowClassName, ParkingWindowProc)) {
    LogLine("cannot register the view window class");
    return false;
  }
  // A child window needs a parent: a hidden one of ours holds the view until
  // the host re-parents it into its own window.
  parking_ = CreateWindowExW(WS_EX_TOOLWINDOW, AsWide(kParkingWindowClassName), AsWide(u""), WS_POPUP, 0, 0, width,
                             height, nullptr, nullptr, nullptr, nullptr);
  if (!parking_) {
    LogLine("cannot create the view window");
    return false;
  }
  // Registered before creation so that the creation messages (WM_SIZE) reach
  // the engine; the window procedure maps the handle once it is known.
  view_ = CreateWindowExW(0, AsWide(kViewWindowClassName), AsWide(u""), WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                          0, width, height, parking_, nullptr, nullptr, nullptr);
  // Only the parking window exists at this point, so it is destroyed here to leave no orphan.
  if (!view_) {
    DestroyWindow(parking_);
    parking_ = nullptr;
    LogLine("cannot create the view window");
    return false;
  }
  // The mapping is made only after CreateWindowExW returns, so messages sent during creation find
  // no engine and get default processing only; the first frame comes from ScheduleFrame below.
  ViewWindows()[view_] = weak_from_this();

  std::vector<const char*> argv;
  for (const auto& arg : args_) argv.push_back(arg.c_str());
  // The argv array lives only for this call, but the strings it points to live in args_ for the
  // engine's lifetime. Empty args pass a null argv with argc 0.
  UiLibrary* ui = entry_(this, static_cast<int>(argv.size()), argv.empty() ? nullptr : argv.data());
  // The windows created above stay in place; Shutdown, run when the controller is destroyed on
  // this failure, removes them.
  if (!ui) {
    LogLine("the UI library's entry point returned no UI");
    return false;
  }
  ui_.reset(ui);
  // Only engines whose UI started enter the registry.
  Engines().push_back(weak_from_this());
  ScheduleFrame();
  return true;
}

// Idempotent. Order matters: the UI stops first; the messenger is cut off next; then the windows
// go; then every callback is dropped; the library closes last, because those std::function objects
// and callbacks may hold its code.
void EngineCore::Shutdown() {
  if (stopped_) return;
  stopped_ = true;
  if (ui_) {
    ui_->Shutdown();
    ui_.reset();
  }
  {
    // A host thread holding the messenger through ToolkitDesktopMessengerLock makes this wait, so
    // the engine pointer it read stays valid until it unlocks.
    std::lock_guard<std::mutex> lock(messenger_->mutex);
    messenger_->engine = nullptr;
  }
  // Drops the engine's reference. The messenger lives on while the host holds AddRef'd references,
  // and then reports itself unavailable.
  ToolkitDesktopMessengerRelease(messenger_);

  tooltip_.Destroy();
  if (view_) {
    // The mapping is erased before DestroyWindow, so the resulting WM_NCDESTROY finds no engine
    // and does not call OnViewDestroyed during shutdown.
    ViewWindows().erase(view_);
    if (IsWindow(view_)) DestroyWindow(view_);
    view_ = nullptr;
  }
  // The view is gone by now; the parking window was its parent.
  if (parking_) {
    if (IsWindow(parking_)) DestroyWindow(parking_);
    parking_ = nullptr;
  }

  // Everything that may hold code of the UI library goes before it does.
  for (auto& [id, work] : uiWork_) {
    // Delayed timers are cancelled. Already-posted immediate runners hold only a weak reference
    // and an id, and after clear() RunUiWork finds no entry for them.
    if (work.timer != 0) system::CancelDelayedTask(work.timer);
  }
  uiWork_.clear();
  uiHandlers_.clear();
  awaitingResponse_.clear();
  hostCallbacks_.clear();
  nextFrameCallback_ = nullptr;
  if (library_) {
    system::CloseLibrary(library_);
    library_ = nullptr;
  }
}

// --- UI work -----------------------------------------------------------------

uint64_t EngineCore::PostUiWork(int64_t delayMicroseconds, std::function<void()> work) {
  // Returns 0 without posting after shutdown.
  if (stopped_) return 0;
  uint64_t id = nextWorkId_++;
  // The entry exists before posting, so RunUiWork and CancelTask can always find it by id.
  UiTask& task = uiWork_[id];
  task.run = std::move(work);
  // The runner captures only a weak reference and the id, not the work, so cancelling or shutting
  // down only needs to erase the map entry.
  auto runner = [weak = weak_from_this(), id] {
    if (auto engine = weak.lock()) engine->RunUiWork(id);
  };
  // A zero or negative delay posts straight to the queue, with timer left at its default.
  if (delayMicroseconds > 0) {
    task.timer = system::PostDelayedTask(delayMicroseconds, std::move(runner));
  } else {
    system::PostTask(std::move(runner));
  }
  return id;
}

// The work is moved out and its entry erased before it runs. Work that posts or cancels tasks
// therefore cannot invalidate the iterator, and cancelling its own id is harmless.
void EngineCore::RunUiWork(uint64_t id) {
  auto found = uiWork_.find(id);
  if (found == uiWork_.end()) return;
  std::function<void()> run = std::move(found->second.run);
  uiWork_.erase(found);
  if (!stopped_ && run) run();
}

uint64_t EngineCore::PostTask(int64_t delayMicroseconds, std::function<void()> task) {
  return PostUiWork(delayMicroseconds, std::move(task));
}

// Unknown or already-run ids are ignored. An immediate task has timer 0, so it is simply erased
// and its runner later finds nothing.
void EngineCore::CancelTask(uint64_t id) {
  auto found = uiWork_.find(id);
  if (found == uiWork_.end()) return;
  if (found->second.timer != 0) system::CancelDelayedTask(found->second.timer);
  uiWork_.erase(found);
}

int64_t EngineCore::NowMicroseconds() { return system::NowMicroseconds(); }

std::vector<std::string> EngineCore::PreferredLocales() {
  return system::PreferredLocales();
}

// Plain concatenation, with no normalization: assetsFolder "base" and "img/a.png" give
// "base/img/a.png".
std::string EngineCore::AssetPath(const std::string& relativePath) {
  return files_.assetsFolder + "/" + relativePath;
}

TextMetrics EngineCore::MeasureText(std::string_view utf8, const TextRunStyle& style) {
  // One measurer serves all engines in the process.
  return paint::TextMeasurer::Shared().Measure(utf8, style);
}

// Accepted only while drawingFrame_ is set, which is only inside ui_->DrawFrame. The painter is
// created on the first accepted submit. Only the changed rectangle is invalidated: a change
// {10,20,100,50} invalidates (10,20)-(110,70), with FALSE so no background erase runs.
void EngineCore::SubmitDisplayList(const uint8_t* data, size_t size) {
  if (stopped_) return;
  if (!drawingFrame_) {
    LogLine("display list submitted outside a frame; ignored");
    return;
  }
  if (!painting_) painting_ = std::make_unique<ViewPainting>(files_.assetsFolder);
  paint::PixelRect changed = painting_->Submit(data, size, *drawingFrame_);
  if (!changed.empty() && view_) {
    RECT area{changed.x, changed.y, changed.x + changed.width, changed.y + changed.height};
    InvalidateRect(view_, &area, FALSE);
  }
}

// --- Messages ----------------------------------------------------------------

void EngineCore::SendPlatformMessage(const std::string& channel, const uint8_t* data,
                                     size_t size, BinaryReply reply) {
  // UI to host. The reply is stored under a new id even when empty. The bytes are copied because
  // the caller's buffer need not outlive the post, and delivery is posted so the host callback
  // never runs inside the UI's call.
  if (stopped_) return;
  uint64_t id = nextResponseId_++;
  awaitingResponse_[id] = std::move(reply);
  std::vector<uint8_t> bytes(data, data + size);
  system::PostTask([weak = weak_from_this(), channel, bytes = std::move(bytes), id] {
    if (auto engine = weak.lock()) engine->DeliverToHost(channel, bytes, id);
  });
}

void EngineCore::DeliverToHost(const std::string& channel, const std::vector<uint8_t>& data,
                               uint64_t id) {
  if (stopped_) return;
  // Static, so this trace fires once per process, not once per engine.
  static bool traced = false;
  if (!traced) {
    traced = true;
    system::TraceStart("first call from the UI to the host");
  }
  Observe(kUiToHost, channel, id, data.data(), data.size());
  auto found = hostCallbacks_.find(channel);
  // With no listener, the request is answered at once through the normal response path, so the
  // UI's reply still runs, with an empty payload.
  if (found == hostCallbacks_.end()) {
    // Nobody listens: "not implemented".
    SendResponse(reinterpret_cast<const ToolkitDesktopMessageResponseHandle*>(id), nullptr, 0);
    return;
  }
  // The copy keeps the callback and its user data stable even if the callback replaces its own
  // entry in hostCallbacks_.
  HostCallback target = found->second;  // the callback may replace itself
  ToolkitDesktopMessage message{};
  message.struct_size = sizeof(message);
  message.channel = channel.c_str();
  message.message = data.data();
  message.message_size = data.size();
  message.response_handle = reinterpret_cast<const ToolkitDesktopMessageResponseHandle*>(id);
  // The messenger is passed so the host can answer through ToolkitDesktopMessengerSendResponse.
  target.callback(messenger_, &message, target.userData);
}

// Each handle is answered at most once: the entry is erased before the reply is posted, so a
// second response is a no-op. An empty reply still consumes the handle. The reply runs through
// PostUiWork, so it is dropped if the engine shuts down first.
void EngineCore::SendResponse(const ToolkitDesktopMessageResponseHandle* handle,
                              const uint8_t* data, size_t size) {
  if (stopped_) return;
  auto found = awaitingResponse_.find(reinterpret_cast<uint64_t>(handle));
  if (found == awaitingResponse_.end()) return;  // unknown or answered already
  BinaryReply reply = std::move(found->second);
  awaitingResponse_.erase(found);
  if (!reply) return;
  std::vector<uint8_t> bytes(data, data + size);
  PostUiWork(0, [reply = std::move(reply), bytes = std::move(bytes),
                 id = reinterpret_cast<uint64_t>(handle)] {
    // Replies carry an empty channel; the exchange number ties them to the request.
    Observe(kHostReplyToUi, std::string(), id, bytes.data(), bytes.size());
    reply(bytes.data(), bytes.size());
  });
}

void EngineCore::SetHostCallback(const char* channel, ToolkitDesktopMessageCallback callback,
                                 void* userData) {
  // A null callback removes the channel; the channel text is copied into a std::string key.
  if (stopped_ || !channel) return;
  if (callback) {
    hostCallbacks_[channel] = HostCallback{callback, userData};
  } else {
    hostCallbacks_.erase(channel);
  }
}

// Registers what runs for host-to-UI messages on a channel; an empty handler removes it.
void EngineCore::SetMessageHandler(const std::string& channel, MessageHandler handler) {
  if (stopped_) return;
  if (handler) {
    uiHandlers_[channel] = std::move(handler);
  } else {
    uiHandlers_.erase(channel);
  }
}

bool EngineCore::SendToUi(const char* channel, const uint8_t* data, size_t size,
                          ToolkitDesktopBinaryReply reply, void* userData) {
  // Returns true once the message is queued, not delivered; false for a stopped engine or a null
  // channel.
  if (stopped_ || !channel) return false;
  std::vector<uint8_t> bytes(data, data + size);
  const uint64_t exchange = kHostExchangeBit | g_nextHostExchange++;
  system::PostTask([weak = weak_from_this(), name = std::string(channel),
                      bytes = std::move(bytes), reply, userData, exchange] {
    auto engine = weak.lock();
    if (!engine || engine->stopped_) return;
    Observe(kHostToUi, name, exchange, bytes.data(), bytes.size());
    // The response goes back through the queue, and only while the engine
    // still runs.
    auto answered = std::make_shared<bool>(false);
    BinaryReply respond = [weak, answered, reply, userData, exchange](const uint8_t* data,
                                                                      size_t size) {
      if (*answered) return;
      *answered = true;
      // When the host asked for no reply, the call is only marked as answered.
      if (!reply) return;
      std::vector<uint8_t> response(data, data + size);
      // The reply is posted once more and rechecked against stopped_, so the host's reply callback
      // never runs after shutdown.
      system::PostTask([weak, reply, userData, response = std::move(response), exchange] {
        auto engine = weak.lock();
        if (!engine || engine->stopped_) return;
        Observe(kUiReplyToHost, std::string(), exchange, response.data(), response.size());
        reply(response.data(), response.size(), userData);
      });
    };
    // The handler is looked up when the task runs, so one registered after SendToUi but before
    // delivery still receives the message.
    auto found = engine->uiHandlers_.find(name);
    if (found == engine->uiHandlers_.end()) {
      respond(nullptr, 0);
      return;
    }
    MessageHandler handler = found->second;  // the handler may replace itself
    handler(bytes.data(), bytes.size(), std::move(respond));
  });
  return true;
}

// --- Frames ------------------------------------------------------------------

void EngineCore::ScheduleFrame() {
  // Requests coalesce: while a frame task is pending, further ones are dropped, so a burst of
  // WM_SIZE messages yields one frame.
  if (stopped_ || framePending_) return;
  framePending_ = true;
  system::PostTask([weak = weak_from_this()] {
    if (auto engine = weak.lock()) engine->DrawFrame();
  });
}

// Worked example: 144 DPI gives 1.5. With no view, or when GetDpiForWindow returns 0, the ratio is
// 1.0.
double EngineCore::DevicePixelRatio() const {
  UINT dpi = view_ ? GetDpiForWindow(view_) : 0;
  return (dpi == 0 ? 96.0 : static_cast<double>(dpi)) / 96.0;
}

// Clears the pending flag first, so a ScheduleFrame made during drawing queues the next frame.
// Frame sizes come from the view's client area in physical pixels.
void EngineCore::DrawFrame() {
  framePending_ = false;
  if (stopped_ || !ui_) return;
  RECT client{};
  if (view_) GetClientRect(view_, &client);
  FrameInfo frame;
  frame.physicalWidth = client.right - client.left;
  frame.physicalHeight = client.bottom - client.top;
  frame.devicePixelRatio = DevicePixelRatio();
  // drawingFrame_ is set only around ui_->DrawFrame; this is the only time SubmitDisplayList
  // accepts a list.
  drawingFrame_ = frame;
  ui_->DrawFrame(frame);
  drawingFrame_.reset();
  // frameCount_ is per engine, so each engine traces its first frame once.
  if (frameCount_ == 0) system::TraceStart("first frame drawn");
  ++frameCount_;
  lastFrame_ = frame;
  if (g_frameObserver) {
    auto observer = g_frameObserver;
    observer();
  }
  // The callback may shut the engine down (and drop the controller's hold
  // on it); this one keeps it alive until the frame is presented.
  std::shared_ptr<EngineCore> self = shared_from_this();
  if (nextFrameCallback_) {
    auto callback = nextFrameCallback_;
    void* userData = nextFrameUserData_;
    // Cleared before the call, so the callback is one-shot and can register a new one without it
    // being wiped.
    nextFrameCallback_ = nullptr;
    nextFrameUserData_ = nullptr;
    callback(userData);  // may show the window, or end the engine
  }
  // If the callback ended the engine, both calls return early through stopped_.
  PresentFrame();
  UpdateTooltipWindow();
}

// When several tooltip nodes exist, the last one in semantics order is shown.
void EngineCore::UpdateTooltipWindow() {
  if (stopped_ || !ui_) return;
  std::optional<SemanticsNode> shown;
  for (const SemanticsNode& node : ui_->Semantics()) {
    if (node.kind == "tooltip") shown = node;
  }
  tooltip_.Update(view_, viewImage(), shown);
}

void EngineCore::PresentFrame() {
  // A frame is on the screen as soon as it is drawn, the way an engine that
  // renders into its window presents it: the view paints now rather than
  // when the queue has nothing else to do (a posted WM_PAINT waits behind
  // all the work the frame set off). The first frame's callback usually
  // shows the window, so this comes after it. Hidden views keep their
  // invalid area until they are shown.
  if (stopped_ || !view_ || !IsWindowVisible(view_)) return;
  // UpdateWindow sends WM_PAINT directly, and only when the update region is non-empty.
  UpdateWindow(view_);
}

void EngineCore::SetNextFrameCallback(ToolkitDesktopVoidCallback callback, void* userData) {
  if (stopped_) return;
  nextFrameCallback_ = callback;
  // Clearing the callback also clears its user data.
  nextFrameUserData_ = callback ? userData : nullptr;
}

void EngineCore::ReloadSystemFonts() {
  if (stopped_ || !ui_) return;
  PostUiWork(0, [this] {
    // Runs only while the engine runs (the work is dropped at shutdown).
    paint::TextMeasurer::Shared().ReloadFonts();
    if (painting_) painting_->ReloadFonts();
    ui_->OnSystemFontsChanged();
    ScheduleFrame();
  });
}

// Always returns false and leaves *result untouched, so the host must still process every message
// itself.
bool EngineCore::HandleTopLevelMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT*) {
  // The view follows the top-level window's DPI; a change of DPI alone
  // (without a resize) still needs a new frame. No message is claimed.
  if (message == WM_DPICHANGED) ScheduleFrame();
  return false;
}

// --- The view window -----------------------------------------------------------

void EngineCore::OnViewMessage(UINT message, WPARAM, LPARAM lparam) {
  // kind stays unset only on the paths that return inside the switch.
  PointerEventKind kind;
  switch (message) {
    case WM_SIZE:
      ScheduleFrame();
      return;
    case WM_MOUSEMOVE:
      kind = PointerEventKind::move;
      break;
    case WM_MOUSELEAVE:
      kind = PointerEventKind::leave;
      break;
    case WM_LBUTTONDOWN:
      kind = PointerEventKind::down;
      break;
    case WM_LBUTTONUP:
      kind = PointerEventKind::up;
      break;
    default:
      return;
  }
  // WM_MOUSELEAVE carries no point: the pointer is wherever it was last.
  double ratio = DevicePixelRatio();
  if (kind != PointerEventKind::leave) {
    // GET_X_LPARAM sign-extends, so points left of or above the view stay negative.
    lastPointer_ = {GET_X_LPARAM(lparam) / ratio, GET_Y_LPARAM(lparam) / ratio};
  }
  PostPointerEvent({kind, lastPointer_.first, lastPointer_.second});
}

void EngineCore::PostPointerEvent(const PointerEvent& event) {
  // Capturing a raw this relies on PostUiWork's runner, which runs the work only while a weak
  // reference locks and the engine is not stopped.
  if (stopped_ || !ui_) return;
  PostUiWork(0, [this, event] { ui_->OnPointerEvent(event); });
}

void EngineCore::PostTap(double logicalX, double logicalY) {
  // The coordinates are already logical, so no DPI division happens here.
  if (stopped_ || !ui_) return;
  PostUiWork(0, [this, logicalX, logicalY] { ui_->OnPointerTap(logicalX, logicalY); });
}

std::vector<SemanticsNode> EngineCore::Semantics() {
  // Empty once the engine has stopped or before it has a UI.
  if (stopped_ || !ui_) return {};
  return ui_->Semantics();
}

namespace {

EngineCore* Core(ToolkitDesktopEngineRef engine) {
  // Null for a null handle or one without a core.
  return engine && engine->core ? engine->core.get() : nullptr;
}

}  // namespace
}  // namespace toolkit::internal

using toolkit::internal::Core;
using toolkit::internal::EngineCore;
using toolkit::internal::LogLine;

// --- C API: engine ---------------------------------------------------------------

ToolkitDesktopEngineRef ToolkitDesktopEngineCreate(
    const ToolkitDesktopEngineProperties* properties) {
  // The three paths are required; the entry point name and arguments are optional.
  if (!properties || !properties->assets_path || !properties->icu_data_path ||
      !properties->ui_library_path) {
    LogLine("engine properties are incomplete");
    return nullptr;
  }
  toolkit::internal::EngineFiles files;
  // Resolved now, against BaseFolder at this moment.
  files.assetsFolder = toolkit::internal::Resolve(properties->assets_path);
  files.icuDataFile = toolkit::internal::Resolve(properties->icu_data_path);
  files.uiLibrary = toolkit::internal::Resolve(properties->ui_library_path);

  if (!toolkit::internal::IsDirectory(files.assetsFolder)) {
    LogLine("asset folder not found: " + files.assetsFolder);
    return nullptr;
  }
  if (!toolkit::internal::IsFile(files.icuDataFile)) {
    LogLine("ICU data file not found: " + files.icuDataFile);
    return nullptr;
  }
  if (!toolkit::internal::IsFile(files.uiLibrary)) {
    LogLine("UI library not found: " + files.uiLibrary);
    return nullptr;
  }
  std::string error;
  void* library = toolkit::internal::system::OpenLibrary(files.uiLibrary, &error);
  // Traced after the open attempt, whether or not it succeeded.
  toolkit::internal::system::TraceStart("UI library open");
  if (!library) {
    LogLine("cannot load the UI library " + files.uiLibrary + ": " + error);
    return nullptr;
  }
  const char* entryName =
      properties->entry_point ? properties->entry_point : toolkit::kUiLibraryEntryPoint;
  void* symbol = toolkit::internal::system::FindSymbol(library, entryName);
  if (!symbol) {
    LogLine(std::string("entry point ") + entryName + " not found in " + files.uiLibrary);
    // No engine owns the library yet, so it is closed here.
    toolkit::internal::system::CloseLibrary(library);
    return nullptr;
  }

  std::vector<std::string> args;
  // argc is ignored when argv is null; null entries become empty strings.
  if (properties->entry_point_argc > 0 && properties->entry_point_argv) {
    for (int i = 0; i < properties->entry_point_argc; ++i) {
      const char* arg = properties->entry_point_argv[i];
      args.emplace_back(arg ? arg : "");
    }
  }
  // The engine is created but not started; ToolkitDesktopViewControllerCreate starts it.
  auto* engine = new ToolkitDesktopEngine();
  engine->core = std::make_shared<EngineCore>(
      std::move(files), library, reinterpret_cast<EngineCore::EntryPoint>(symbol),
      std::move(args));
  return engine;
}

bool ToolkitDesktopEngineDestroy(ToolkitDesktopEngineRef engine) {
  // Returns false for an engine a controller owns; only that controller may end it.
  if (!engine || engine->ownedByController) return false;
  engine->core->Shutdown();
  delete engine;
  return true;
}

ToolkitDesktopMessengerRef ToolkitDesktopEngineGetMessenger(ToolkitDesktopEngineRef engine) {
  EngineCore* core = Core(engine);
  return core ? core->messenger() : nullptr;
}

void ToolkitDesktopEngineSetNextFrameCallback(ToolkitDesktopEngineRef engine,
                                              ToolkitDesktopVoidCallback callback,
                                              void* user_data) {
  if (EngineCore* core = Core(engine)) core->SetNextFrameCallback(callback, user_data);
}

void ToolkitDesktopEngineReloadSystemFonts(ToolkitDesktopEngineRef engine) {
  if (EngineCore* core = Core(engine)) core->ReloadSystemFonts();
}

// --- C API: view controller and view ---------------------------------------------

ToolkitDesktopViewControllerRef ToolkitDesktopViewControllerCreate(int width, int height,
                                                                   ToolkitDesktopEngineRef engine) {
  // An engine already taken by another controller is rejected.
  if (!engine || engine->ownedByController) return nullptr;
  // The engine is the controller's from here on, also when starting fails.
  auto* controller = new ToolkitDesktopViewController();
  controller->engine = engine;
  engine->ownedByController = true;
  // Negative sizes clamp to zero.
  if (!engine->core->Start(width < 0 ? 0 : width, height < 0 ? 0 : height)) {
    // This shuts down and deletes the engine as well, so the host's engine handle must not be used
    // after a failed create.
    ToolkitDesktopViewControllerDestroy(controller);
    return nullptr;
  }
  controller->view.hwnd = engine->core->viewWindow();
  return controller;
}

// Shuts the engine down, then deletes the engine handle and the controller.
void ToolkitDesktopViewControllerDestroy(ToolkitDesktopViewControllerRef controller) {
  if (!controller) return;
  if (controller->engine) {
    // Kept alive through this call: a message handler running right now
    // may be the one destroying the controller.
    std::shared_ptr<EngineCore> core = controller->engine->core;
    core->Shutdown();
    delete controller->engine;
  }
  delete controller;
}

ToolkitDesktopEngineRef ToolkitDesktopViewControllerGetEngine(
    ToolkitDesktopViewControllerRef controller) {
  return controller ? controller->engine : nullptr;
}

ToolkitDesktopViewRef ToolkitDesktopViewControllerGetView(
    ToolkitDesktopViewControllerRef controller) {
  return controller ? &controller->view : nullptr;
}

void ToolkitDesktopViewControllerForceRedraw(ToolkitDesktopViewControllerRef controller) {
  // Goes through the same coalescing as any other frame request.
  if (controller && controller->engine) controller->engine->core->ScheduleFrame();
}

bool ToolkitDesktopViewControllerHandleTopLevelWindowProc(
    ToolkitDesktopViewControllerRef controller, HWND hwnd, UINT message, WPARAM wparam,
    LPARAM lparam, LRESULT* result) {
  if (!controller || !controller->engine) return false;
  // Always returns false, so the host processes the message normally.
  return controller->engine->core->HandleTopLevelMessage(hwnd, message, wparam, lparam, result);
}

HWND ToolkitDesktopViewGetHWND(ToolkitDesktopViewRef view) {
  // The handle is cleared when the window goes away before the controller.
  if (!view || !view->hwnd || !IsWindow(view->hwnd)) return nullptr;
  return view->hwnd;
}

// --- C API: process-wide --------------------------------------------------------

UINT ToolkitDesktopGetDpiForMonitor(HMONITOR monitor) {
  // Falls back to USER_DEFAULT_SCREEN_DPI for a null monitor, a failing HRESULT (negative), or a
  // zero result. Only the horizontal DPI is returned.
  UINT dpiX = 0;
  UINT dpiY = 0;
  if (!monitor || GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY) < 0 || dpiX == 0) {
    return USER_DEFAULT_SCREEN_DPI;
  }
  return dpiX;
}

void ToolkitDesktopResyncOutputStreams() {
  // This library writes through the process's C streams, which the host has
  // just reopened; what is left is to drop buffered output and any error
  // state the C++ streams picked up while no console was there.
  std::fflush(stdout);
  // LogLine writes through std::cerr, so stderr is flushed too; clear() resets the failbit and
  // badbit the streams may carry.
  std::fflush(stderr);
  std::cout.clear();
  std::cerr.clear();
  std::clog.clear();
}

// --- C API: messenger --------------------------------------------------------------

namespace {

// The engine behind a messenger, only while it runs.
EngineCore* RunningEngine(ToolkitDesktopMessengerRef messenger) {
  // Reads the back-pointer without taking the mutex; Shutdown sets it to null under that mutex.
  return messenger ? messenger->engine : nullptr;
}

}  // namespace

bool ToolkitDesktopMessengerSend(ToolkitDesktopMessengerRef messenger, const char* channel,
                                 const uint8_t* message, size_t message_size) {
  EngineCore* engine = RunningEngine(messenger);
  // With no reply requested, the UI's respond only marks the exchange as answered.
  return engine && engine->SendToUi(channel, message, message_size, nullptr, nullptr);
}

bool ToolkitDesktopMessengerSendWithReply(ToolkitDesktopMessengerRef messenger,
                                          const char* channel, const uint8_t* message,
                                          size_t message_size, ToolkitDesktopBinaryReply reply,
                                          void* user_data) {
  EngineCore* engine = RunningEngine(messenger);
  return engine && engine->SendToUi(channel, message, message_size, reply, user_data);
}

void ToolkitDesktopMessengerSendResponse(ToolkitDesktopMessengerRef messenger,
                                         const ToolkitDesktopMessageResponseHandle* handle,
                                         const uint8_t* data, size_t data_length) {
  if (EngineCore* engine = RunningEngine(messenger)) {
    // Unknown or already-answered handles are ignored by SendResponse.
    engine->SendResponse(handle, data, data_length);
  }
}

void ToolkitDesktopMessengerSetCallback(ToolkitDesktopMessengerRef messenger,
                                        const char* channel,
                                        ToolkitDesktopMessageCallback callback, void* user_data) {
  if (EngineCore* engine = RunningEngine(messenger)) {
    engine->SetHostCallback(channel, callback, user_data);
  }
}

bool ToolkitDesktopMessengerIsAvailable(ToolkitDesktopMessengerRef messenger) {
  return RunningEngine(messenger) != nullptr;
}

ToolkitDesktopMessengerRef ToolkitDesktopMessengerLock(ToolkitDesktopMessengerRef messenger) {
  // Returns the same messenger so calls can chain; both lock and unlock accept null.
  if (messenger) messenger->mutex.lock();
  return messenger;
}

void ToolkitDesktopMessengerUnlock(ToolkitDesktopMessengerRef messenger) {
  if (messenger) messenger->mutex.unlock();
}

ToolkitDesktopMessengerRef ToolkitDesktopMessengerAddRef(ToolkitDesktopMessengerRef messenger) {
  // Each AddRef must be balanced by one Release.
  if (messenger) messenger->references.fetch_add(1);
  return messenger;
}

void ToolkitDesktopMessengerRelease(ToolkitDesktopMessengerRef messenger) {
  // fetch_sub returns the previous count, so the call that takes it from 1 to 0 deletes the
  // messenger, whether or not its engine still exists.
  if (messenger && messenger->references.fetch_sub(1) == 1) delete messenger;
}
