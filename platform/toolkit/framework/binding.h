// The application binding: ties the component tree to the engine.
//
// One binding serves a loaded UI library. It is the UiLibrary the engine
// drives: each DrawFrame builds what is dirty, lays the tree out at the
// frame's logical size, records the semantics tree and then runs the
// one-time post-frame callbacks. Taps are hit-tested against the last
// frame's layout.
//
// Each frame is also painted into a display list handed to the engine. While
// something animates (a spinner shows) the binding asks for a frame every
// 1/60 s of the engine clock; otherwise frames come only when something
// changed. Pointer input gives controls their hover and pressed looks, and a
// control's tooltip shows once the pointer rests on it.
//
// UI code reaches it through WidgetsBinding::Instance() (there is one UI per
// loaded library) and starts with RunApp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/framework/locale.h"
#include "platform/toolkit/framework/widget.h"
#include "platform/toolkit/ui_library_abi.h"

namespace toolkit {

class WidgetsBinding final : public UiLibrary {
 public:
  explicit WidgetsBinding(EngineHost& host);
  ~WidgetsBinding() override;
  WidgetsBinding(const WidgetsBinding&) = delete;
  WidgetsBinding& operator=(const WidgetsBinding&) = delete;

  // The binding of this library, or null before it is initialised.
  static WidgetsBinding* Instance();
  // Sets up the binding for the engine that is starting this library and
  // returns it; later calls return the same one. Only valid while
  // StartUiLibrary runs or once the binding exists.
  static WidgetsBinding& EnsureInitialized();

  EngineHost& host() const { return host_; }

  // Makes `app` the root of the tree (replacing any earlier root) and asks for
  // a frame.
  void AttachRootWidget(WidgetPtr app);
  Element* rootElement() const { return root_.get(); }

  void ScheduleFrame();
  bool hasScheduledFrame() const { return frameScheduled_; }
  // Runs `callback` once, right after the next frame has been laid out.
  void AddPostFrameCallback(std::function<void()> callback);

  // The first of the user's preferred locales, or the undetermined locale.
  Locale PlatformLocale() const;

  double devicePixelRatio() const { return devicePixelRatio_; }
  Size logicalSize() const { return logicalSize_; }
  int frameCount() const { return frameCount_; }
  // Changes whenever the system's fonts change: text measured before must be
  // measured again.
  int fontGeneration() const { return fontGeneration_; }
  bool isShutDown() const { return shutDown_; }

  // The topmost control under a point in the last frame, or null. Only what
  // shows counts: a control outside its parents' bounds or offstage is not
  // hit.
  Element* HitTest(double logicalX, double logicalY) const;

  // The control under the pointer, the one the button went down on (while it
  // is down), and the one whose tooltip shows; null when none.
  const Element* hoveredControl() const { return hovered_; }
  const Element* pressedControl() const { return pressed_; }
  const Element* tooltipControl() const { return tooltipFor_; }

  // The interval of animation frames, in engine clock time.
  static constexpr int64_t kAnimationFrameMicroseconds = 16'667;

  // UiLibrary
  void DrawFrame(const FrameInfo& frame) override;
  // A down and an up at the same point.
  void OnPointerTap(double logicalX, double logicalY) override;
  void OnPointerEvent(const PointerEvent& event) override;
  std::vector<SemanticsNode> Semantics() override { return semantics_; }
  void OnSystemFontsChanged() override;
  void Shutdown() override;

  // For elements.
  void ScheduleBuildFor(Element* element);
  void ForgetElement(Element* element);

 private:
  void BuildDirtyElements();
  std::vector<SemanticsNode> CollectSemantics();
  void UnmountRoot();
  void Paint();
  // The tooltip's box and text for the control it belongs to.
  bool TooltipBox(Rect* box, std::string* text, double* textWidth) const;
  void SetHovered(Element* element);
  void HideTooltip();
  void CancelTask(uint64_t& id);

  EngineHost& host_;
  std::unique_ptr<Element> root_;
  std::vector<Element*> dirty_;
  std::vector<std::function<void()>> postFrameCallbacks_;
  std::vector<SemanticsNode> semantics_;
  Element* hovered_ = nullptr;
  Element* pressed_ = nullptr;
  Element* tooltipFor_ = nullptr;
  uint64_t tooltipTask_ = 0;
  uint64_t animationTask_ = 0;
  bool frameScheduled_ = false;
  bool shutDown_ = false;
  double devicePixelRatio_ = 1.0;
  Size logicalSize_;
  int frameCount_ = 0;
  int fontGeneration_ = 0;
};

// Attaches `app` as the root of the binding (initialising it if needed).
void RunApp(WidgetPtr app);

// How the engine's entry starts a UI library: makes `host` the engine that
// EnsureInitialized sets up, runs the library's `main`, and hands back the
// binding (created here if `main` did not). Returns null if a binding for
// this library already exists.
std::unique_ptr<WidgetsBinding> StartUiLibrary(EngineHost& host, const std::function<void()>& main);

}  // namespace toolkit
