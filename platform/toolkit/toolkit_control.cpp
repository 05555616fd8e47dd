/*
 * Implements the test and tool controls by reading or driving the engine that
 * internal::RunningEngines lists last, with an empty, zero or false answer when none runs. Taps
 * become a real click on the view window, scaled from logical to physical pixels, or are posted to
 * the engine when that window is gone. Observers are kept in the internal globals the engine
 * calls, and the message observer is wrapped so it receives the public ObservedMessage form.
 */
#include "platform/toolkit/toolkit_control.h"

#include <cmath>

#include "platform/toolkit/engine_core.h"
#include "platform/win32/machine.h"
#include "platform/win32/windowing.h"

namespace toolkit::control {
namespace {

// The back of the running list is the most recent engine; a null pointer for an empty list lets
// each caller test one condition.
std::shared_ptr<internal::EngineCore> Current() {
  auto running = internal::RunningEngines();
  return running.empty() ? nullptr : running.back();
}

}  // namespace

void SetEngineBaseFolder(std::string nativeFolder) {
  internal::SetBaseFolderOverride(std::move(nativeFolder));
}

bool IsEngineRunning() { return Current() != nullptr; }

HWND ViewWindow() {
  auto engine = Current();
  return engine ? engine->viewWindow() : nullptr;
}

uint64_t FrameCount() {
  auto engine = Current();
  return engine ? engine->frameCount() : 0;
}

std::optional<FrameInfo> LastFrame() {
  auto engine = Current();
  // A frame count of zero means nothing has been presented, so lastFrame is not consulted.
  if (!engine || engine->frameCount() == 0) return std::nullopt;
  return engine->lastFrame();
}

bool IsFramePending() {
  auto engine = Current();
  return engine && engine->framePending();
}

std::vector<SemanticsNode> Semantics() {
  auto engine = Current();
  return engine ? engine->Semantics() : std::vector<SemanticsNode>();
}

std::optional<SemanticsNode> FindNode(std::string_view textOrLabel) {
  for (auto& node : Semantics()) {
    if (node.text == textOrLabel || node.label == textOrLabel) return node;
  }
  return std::nullopt;
}

bool Tap(std::string_view textOrLabel) {
  for (const auto& node : Semantics()) {
    // Matching nodes that are disabled or lack a tap action are skipped, and the search goes on to
    // later nodes.
    if ((node.text == textOrLabel || node.label == textOrLabel) && node.enabled && node.hasTap) {
      // The node's centre in logical pixels, e.g. left 10 and width 40 give x 30.
      return TapAt(node.left + node.width / 2, node.top + node.height / 2);
    }
  }
  return false;
}

bool TapAt(double logicalX, double logicalY) {
  auto engine = Current();
  if (!engine) return false;
  HWND view = engine->viewWindow();
  // IsWindow catches a handle whose window was destroyed; the tap is then posted to the engine
  // instead.
  if (view && IsWindow(view)) {
    double ratio = engine->DevicePixelRatio();
    // Logical to physical, e.g. x 30 at ratio 1.5 gives 45; lround rounds halves away from zero.
    POINT point{static_cast<LONG>(std::lround(logicalX * ratio)),
                static_cast<LONG>(std::lround(logicalY * ratio))};
    platform::Machine::Click(view, point);
  } else {
    engine->PostTap(logicalX, logicalY);
  }
  return true;
}

std::optional<ViewImage> ViewPixels() {
  auto engine = Current();
  if (!engine) return std::nullopt;
  internal::ViewImage painted = engine->viewImage();
  if (!painted.pixels) return std::nullopt;
  ViewImage image;
  image.width = painted.width;
  image.height = painted.height;
  image.devicePixelRatio = painted.devicePixelRatio;
  // Rows are copied one by one because the stride may exceed the width; the padding is dropped, so
  // argb holds exactly width * height pixels.
  image.argb.reserve(static_cast<size_t>(painted.width) * painted.height);
  for (int y = 0; y < painted.height; ++y) {
    const uint32_t* row = painted.pixels + static_cast<size_t>(y) * painted.stride;
    image.argb.insert(image.argb.end(), row, row + painted.width);
  }
  return image;
}

uint64_t RefusedDisplayLists() {
  auto engine = Current();
  return engine ? engine->refusedDisplayLists() : 0;
}

size_t PumpMessages() {
  size_t count = 0;
  MSG msg;
  // Peeking without removal leaves WM_QUIT in the queue for the real message loop.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
    if (msg.message == WM_QUIT) break;
    PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE);
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    ++count;
  }
  return count;
}

void SetMessageObserver(std::function<void(const ObservedMessage&)> observer) {
  if (!observer) {
    internal::g_messageObserver = nullptr;
    return;
  }
  internal::g_messageObserver = [observer = std::move(observer)](
                                    const internal::ObservedMessageData& data) {
    ObservedMessage message;
    message.direction = static_cast<MessageDirection>(data.direction);
    message.channel = *data.channel;
    message.exchange = data.exchange;
    // The bytes are copied, so the observer may keep the message after the call returns.
    message.bytes.assign(data.data, data.data + data.size);
    observer(message);
  };
}

void SetFrameObserver(std::function<void()> observer) {
  internal::g_frameObserver = std::move(observer);
}

bool SendRawToUi(const std::string& channel, const std::vector<uint8_t>& bytes) {
  auto engine = Current();
  if (!engine) return false;
  // A reply is asked for, so that the UI's answer shows to the observer.
  ToolkitDesktopBinaryReply ignore = [](const uint8_t*, size_t, void*) {};
  return engine->SendToUi(channel.c_str(), bytes.data(), bytes.size(), ignore, nullptr);
}

}  // namespace toolkit::control
