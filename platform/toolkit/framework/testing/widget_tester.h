// The widget-test harness: starts a UI library (or one widget) on a fake
// engine, pumps frames, finds what is shown, taps it and moves the clock.
//
//   WidgetTester tester;
//   tester.host().SetPreferredLocales({"fr-CA"});
//   tester.StartLibrary(&app::main);
//   tester.Pump();
//   auto back = tester.FindTooltip("Précédent");
//   tester.Tap(back.at(0));
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolkit/framework/binding.h"
#include "platform/toolkit/framework/testing/fake_engine_host.h"
#include "platform/toolkit/framework/text_layout.h"
#include "platform/toolkit/framework/widget.h"

namespace toolkit::testing {

class WidgetTester {
 public:
  WidgetTester();
  // Shuts the UI down the way the engine does.
  ~WidgetTester();
  WidgetTester(const WidgetTester&) = delete;
  WidgetTester& operator=(const WidgetTester&) = delete;

  FakeEngineHost& host() { return host_; }
  WidgetsBinding& binding() { return *binding_; }
  bool started() const { return binding_ != nullptr; }

  // Starts a library through the same path as the engine's entry point.
  void StartLibrary(const std::function<void()>& main);
  // Starts with `app` as the root widget.
  void RunApp(WidgetPtr app);
  // Shuts the UI down (as the engine does before unloading it).
  void Shutdown();

  // The view's size in logical pixels and its device pixel ratio (default
  // 1440 x 900 at 1.0).
  void SetViewSize(Size logicalSize, double devicePixelRatio = 1.0);

  // Runs due tasks and draws the frames they ask for until nothing is left to
  // do at the current time.
  void Pump();
  // Moves the clock by `microseconds`, stopping at each timer as it falls due
  // to run it and draw the frames asked for, as the engine would.
  void Pump(int64_t microseconds);
  // Draws one frame whether or not one was asked for (tasks are not run).
  void DrawFrame();

  // --- What the last frame shows ----------------------------------------------
  std::vector<SemanticsNode> Semantics();
  std::vector<SemanticsNode> FindText(const std::string& text);
  std::vector<SemanticsNode> FindTooltip(const std::string& label);
  std::vector<SemanticsNode> FindSemanticsKind(const std::string& kind);
  // Elements of a render kind ("row", "constrainedBox", ...), in paint order.
  std::vector<Element*> FindKind(const std::string& kind);
  Element* FindKey(const std::string& key);
  template <typename T>
  std::vector<const T*> FindWidgets() {
    std::vector<const T*> found;
    ForEachElement([&found](Element& e) {
      if (auto* w = dynamic_cast<const T*>(&e.widget())) found.push_back(w);
    });
    return found;
  }
  // The laid-out lines of every Text showing exactly `text`.
  std::vector<std::vector<TextLine>> TextLines(const std::string& text);

  // --- Input --------------------------------------------------------------------
  // A tap at the centre of a node's rectangle. Does not pump.
  void Tap(const SemanticsNode& node);
  void TapAt(double logicalX, double logicalY);
  // Pointer events as the engine forwards them. Do not pump.
  void PointerEvent(PointerEventKind kind, double logicalX, double logicalY);
  // The pointer moved to the centre of a node.
  void Hover(const SemanticsNode& node);

 private:
  void ForEachElement(const std::function<void(Element&)>& visit);

  FakeEngineHost host_;
  std::unique_ptr<WidgetsBinding> binding_;
  Size viewSize_{1440, 900};
  double devicePixelRatio_ = 1.0;
};

}  // namespace toolkit::testing
