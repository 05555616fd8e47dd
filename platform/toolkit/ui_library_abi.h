// The boundary between the toolkit engine and a UI library it loads.
//
// The engine opens the library with dlopen, looks up kUiLibraryEntryPoint and
// calls it once with its EngineHost and the entry-point arguments. The
// library answers with its UiLibrary object, which the engine drives: frames,
// pointer input, the semantics of what is on screen, and shutdown. The library
// draws nothing itself: each frame it hands the engine a display list
// (platform/toolkit/paint/display_list.h) and asks the engine to measure text,
// so that it never links a font or graphics library. Both sides
// are built by the same compiler, so C++ types cross the boundary; the entry
// point itself has C linkage so it can be found by name.
//
// Everything runs on the window thread. Nothing the engine delivers (replies,
// messages, tasks, frames) arrives inside the call that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace toolkit {

// How a run of text is set: the same values reach the engine's measurement
// and, through the display list, its painter, so the two agree.
struct TextRunStyle {
  std::string family = "Roboto";
  double fontSize = 14;  // logical pixels (em size)
  int fontWeight = 400;  // 100 (thin) .. 900 (black)
};

// One line of text as the engine's fonts set it, in logical pixels.
struct TextMetrics {
  double width = 0;       // advance of the whole run
  double lineHeight = 0;  // height of a line in this font (ascent + descent)
  double ascent = 0;      // from the top of the line to the baseline
};

// Called exactly once with the response bytes. An empty response means "not
// implemented" (for example, no handler on the other side).
using BinaryReply = std::function<void(const uint8_t* data, size_t size)>;

// Services the engine offers a UI library.
class EngineHost {
 public:
  virtual ~EngineHost() = default;

  // Sends `data` to the platform side on `channel`. When `reply` is set it is
  // called once, later, with the platform's response; it is never called
  // after the engine has shut down.
  virtual void SendPlatformMessage(const std::string& channel, const uint8_t* data, size_t size,
                                   BinaryReply reply) = 0;

  // Installs (or, with an empty handler, removes) the handler for messages
  // the platform sends on `channel`. The handler must call `respond` at most
  // once; messages on a channel without a handler are answered empty.
  using MessageHandler = std::function<void(const uint8_t* data, size_t size, BinaryReply respond)>;
  virtual void SetMessageHandler(const std::string& channel, MessageHandler handler) = 0;

  // Asks for a frame: the engine calls UiLibrary::DrawFrame later, once for
  // any number of requests made before that frame.
  virtual void ScheduleFrame() = 0;

  // Runs `task` later on the UI thread, after `delayMicroseconds` of clock
  // time (0: as soon as the loop gets to it). Returns an id for CancelTask.
  virtual uint64_t PostTask(int64_t delayMicroseconds, std::function<void()> task) = 0;
  virtual void CancelTask(uint64_t id) = 0;

  // The engine's clock (the Machine clock), in microseconds.
  virtual int64_t NowMicroseconds() = 0;

  // The user's preferred locales, most preferred first, as language tags
  // ("fr-CA", "en-US"). Empty when undetermined.
  virtual std::vector<std::string> PreferredLocales() = 0;

  // Absolute path of a file in the project's asset folder, from its path
  // relative to that folder ("assets/logos/iconCorventa_display.png").
  virtual std::string AssetPath(const std::string& relativePath) = 0;

  // Measures `utf8` set on one line (no wrapping; a '\n' is not a break) in
  // `style`. Repeated questions are cheap: the engine keeps shaped runs.
  virtual TextMetrics MeasureText(std::string_view utf8, const TextRunStyle& style) = 0;

  // The encoded display list of the frame being drawn; called from
  // UiLibrary::DrawFrame, at most once per frame. The engine copies what it
  // needs before returning and refuses a malformed list.
  virtual void SubmitDisplayList(const uint8_t* data, size_t size) = 0;
};

// The size of a frame the engine asks for.
struct FrameInfo {
  double physicalWidth = 0;
  double physicalHeight = 0;
  double devicePixelRatio = 1.0;  // the view's DPI / 96
};

enum class PointerEventKind {
  move,   // the pointer moved over the view (buttons up or down)
  leave,  // the pointer left the view
  down,   // the primary button went down
  up,     // the primary button went up
};

// Pointer input on the view, at a point in logical pixels (for `leave`, the
// last known point).
struct PointerEvent {
  PointerEventKind kind = PointerEventKind::move;
  double x = 0;
  double y = 0;
};

// One element of what the UI shows, in logical pixels, for accessibility,
// tests and the simulator.
struct SemanticsNode {
  std::string kind;     // "text", "iconButton", "filledButton", "image", "spinner", ...
  std::string text;     // visible text, if any
  std::string label;    // accessible label or tooltip, if any
  bool enabled = true;  // false for a control without an action
  bool hasTap = false;  // true when a tap does something
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
};

// What a UI library gives the engine.
class UiLibrary {
 public:
  virtual ~UiLibrary() = default;
  // Build and lay out for a frame of this size. The engine counts the frame
  // as presented when this returns.
  virtual void DrawFrame(const FrameInfo& frame) = 0;
  // A tap (pointer down and up) at a point in logical pixels.
  virtual void OnPointerTap(double logicalX, double logicalY) = 0;
  // Pointer input from the view window. A library that only knows taps
  // gets one for each button release.
  virtual void OnPointerEvent(const PointerEvent& event) {
    if (event.kind == PointerEventKind::up) OnPointerTap(event.x, event.y);
  }
  // What the last frame showed, in paint order.
  virtual std::vector<SemanticsNode> Semantics() = 0;
  // The system fonts changed.
  virtual void OnSystemFontsChanged() = 0;
  // The engine is shutting down: drop handlers and timers. No call follows.
  virtual void Shutdown() = 0;
};

}  // namespace toolkit

// The entry point a UI library exports. The engine owns the returned object
// and deletes it after Shutdown. Returns null when the library cannot start.
extern "C" toolkit::UiLibrary* ToolkitUiLibraryMain(toolkit::EngineHost* host, int argc,
                                                    const char* const* argv);

namespace toolkit {
inline constexpr const char kUiLibraryEntryPoint[] = "ToolkitUiLibraryMain";
}  // namespace toolkit
