// Control of the toolkit stand-in, for tests and tools: where the engine
// looks for the project, what the running engine's view last showed, taps on
// it, and its frames. Product code never includes this header.
//
// The functions act on the engine of the most recently created view
// controller that still runs (a program has one).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/ui_library_abi.h"
#include "platform/windows_api.h"

namespace toolkit::control {

// The folder that relative project paths are taken from. Empty (the
// default): the executable's folder.
void SetEngineBaseFolder(std::string nativeFolder);

bool IsEngineRunning();
// The running engine's view window; null when none runs.
HWND ViewWindow();
// The window classes of the view controller's windows: the view, and the
// hidden window that holds the view while the host has not placed it.
inline constexpr char16_t kViewWindowClassName[] = u"ToolkitDesktopView";
inline constexpr char16_t kParkingWindowClassName[] = u"ToolkitDesktopViewParking";

// Frames presented so far, and the size of the last one.
uint64_t FrameCount();
std::optional<FrameInfo> LastFrame();
bool IsFramePending();

// What the last frame showed, in paint order.
std::vector<SemanticsNode> Semantics();
// The first node whose text or label is `textOrLabel`.
std::optional<SemanticsNode> FindNode(std::string_view textOrLabel);

// Taps the middle of the first node with that text or label that is enabled
// and has a tap action. The tap goes through a click on the view window, so
// it arrives from the message loop. False when there is no such node (or no
// engine runs).
bool Tap(std::string_view textOrLabel);
// A tap at a point in logical pixels, delivered from the message loop.
bool TapAt(double logicalX, double logicalY);

// --- The view's pixels ---------------------------------------------------------

// What the view shows, as the engine painted it after the last frame that
// submitted a display list: 0xAARRGGBB pixels (premultiplied), rows
// top-down, width * height of them, in physical pixels.
struct ViewImage {
  int width = 0;
  int height = 0;
  double devicePixelRatio = 1.0;
  std::vector<uint32_t> argb;
};
// Nullopt when no engine runs or nothing has been painted yet.
std::optional<ViewImage> ViewPixels();
// Display lists the engine refused as malformed.
uint64_t RefusedDisplayLists();

// Runs posted messages and tasks until none is waiting, without moving the
// clock. Returns how many ran; stops at WM_QUIT (left in place).
size_t PumpMessages();

// --- Watching the messenger and the frames (the simulator's timeline) -------

enum class MessageDirection {
  UiToHost,       // a message the UI sends; delivered to the executable's callback
  HostReplyToUi,  // the executable's response to one of those
  HostToUi,       // a message the executable sends; delivered to the UI's handler
  UiReplyToHost,  // the UI's response to one of those
};

struct ObservedMessage {
  MessageDirection direction = MessageDirection::UiToHost;
  std::string channel;    // empty for responses
  uint64_t exchange = 0;  // the same for a message and its response
  std::vector<uint8_t> bytes;
};

// Called as each message or response is handed over (on the window thread),
// before its receiver runs. One observer at a time; empty removes it.
void SetMessageObserver(std::function<void(const ObservedMessage&)> observer);
// Called after each frame the engine presents, before its next-frame
// callback. One observer at a time; empty removes it.
void SetFrameObserver(std::function<void()> observer);

// Sends `bytes` to the UI on `channel` as the executable would, whatever
// they hold (malformed messages included), asking for a reply. False when
// no engine runs.
bool SendRawToUi(const std::string& channel, const std::vector<uint8_t>& bytes);

}  // namespace toolkit::control
