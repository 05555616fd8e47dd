// The boundary between the toolkit engine and a UI library it loads.
//
// The engine opens the library with dlopen, looks up kUiLibraryEntryPoint and
// calls it once with its EngineHost and the entry-point arguments. The
// library answers with its UiLibrary object, which the engine drives: frames,
// pointer taps, the semantics of what is on screen, and shutdown. Both sides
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
#include <vector>

namespace toolkit {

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
  using MessageHandler =
      std::function<void(const uint8_t* data, size_t size, BinaryReply respond)>;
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
};

// The size of a frame the engine asks for.
struct FrameInfo {
  double physicalWidth = 0;
  double physicalHeight = 0;
  double devicePixelRatio = 1.0;  // the view's DPI / 96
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
