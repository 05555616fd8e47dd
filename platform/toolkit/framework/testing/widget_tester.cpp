/*
 * Drives a UI library on a FakeEngineHost. The constructor wires the host's frame counter to the
 * binding, StartLibrary creates the binding, and Pump alternates running due host tasks with
 * drawing a frame whenever one was requested. Finders either read the binding's semantics list or
 * walk the element tree from the root, and input goes straight to the binding without pumping.
 * Once Shutdown has reset the binding, each method here that needs it does nothing or returns
 * empty.
 */
#include "platform/toolkit/framework/testing/widget_tester.h"

#include <algorithm>

#include "platform/toolkit/framework/widgets.h"

namespace toolkit::testing {

WidgetTester::WidgetTester() {
  // Captures this, so each recorded call reads the binding's frame count at send time, or zero
  // before start and after shutdown.
  host_.SetFrameCounter([this] { return binding_ ? binding_->frameCount() : 0; });
}

WidgetTester::~WidgetTester() {
  Shutdown();
}

void WidgetTester::StartLibrary(const std::function<void()>& main) {
  binding_ = StartUiLibrary(host_, main);
}

void WidgetTester::RunApp(WidgetPtr app) {
  StartLibrary([&app] { toolkit::RunApp(std::move(app)); });
}

void WidgetTester::Shutdown() {
  if (!binding_) return;
  // The binding shuts down while it still exists and is only then destroyed; a second Shutdown
  // returns at the first check.
  binding_->Shutdown();
  binding_.reset();
}

void WidgetTester::SetViewSize(Size logicalSize, double devicePixelRatio) {
  viewSize_ = logicalSize;
  devicePixelRatio_ = devicePixelRatio;
  // Like a resized window: the engine asks for a new frame.
  host_.ScheduleFrame();
}

void WidgetTester::DrawFrame() {
  if (!binding_) return;
  host_.ClearFrameRequest();
  // The binding receives physical pixels: 1440 x 900 logical at ratio 2.0 becomes 2880 x 1800.
  binding_->DrawFrame({viewSize_.width * devicePixelRatio_, viewSize_.height * devicePixelRatio_,
                       devicePixelRatio_});
}

void WidgetTester::Pump() {
  // Bounded, so a UI that asks for a frame from every frame cannot hang a test.
  for (int round = 0; round < 1000; ++round) {
    // Each round runs every task due now, then draws if a frame was asked for. The loop stops
    // after a round that ran no task and found no frame request.
    int ran = host_.RunDueTasks();
    if (host_.frameRequested()) {
      DrawFrame();
    } else if (ran == 0) {
      return;
    }
  }
}

void WidgetTester::Pump(int64_t microseconds) {
  const int64_t target = host_.NowMicroseconds() + std::max<int64_t>(0, microseconds);
  Pump();
  while (true) {
    std::optional<int64_t> due = host_.NextTaskDue();
    // Stops at each timer that falls due inside the window, so frames that one timer asks for are
    // drawn before the next timer runs. Example: target 100 with timers due at 30 and 60 pumps at
    // 30, then at 60, then at 100.
    if (!due || *due > target) break;
    host_.Advance(*due - host_.NowMicroseconds());
    Pump();
  }
  // The last step brings the clock to the target even when no timer falls due exactly there.
  host_.Advance(target - host_.NowMicroseconds());
  Pump();
}

std::vector<SemanticsNode> WidgetTester::Semantics() {
  return binding_ ? binding_->Semantics() : std::vector<SemanticsNode>{};
}

namespace {

template <typename Pred>
std::vector<SemanticsNode> Filter(std::vector<SemanticsNode> nodes, Pred pred) {
  std::vector<SemanticsNode> out;
  for (auto& node : nodes) {
    // Nodes are moved out of the copy taken by value, keeping their order.
    if (pred(node)) out.push_back(std::move(node));
  }
  return out;
}

}  // namespace

std::vector<SemanticsNode> WidgetTester::FindText(const std::string& text) {
  // Exact match against the semantics of the last drawn frame; the result is empty when nothing
  // matches or the UI has not started.
  return Filter(Semantics(), [&](const SemanticsNode& n) { return n.text == text; });
}

std::vector<SemanticsNode> WidgetTester::FindTooltip(const std::string& label) {
  return Filter(Semantics(), [&](const SemanticsNode& n) { return n.label == label; });
}

std::vector<SemanticsNode> WidgetTester::FindSemanticsKind(const std::string& kind) {
  return Filter(Semantics(), [&](const SemanticsNode& n) { return n.kind == kind; });
}

void WidgetTester::ForEachElement(const std::function<void(Element&)>& visit) {
  if (binding_ && binding_->rootElement()) VisitTree(*binding_->rootElement(), visit);
}

std::vector<Element*> WidgetTester::FindKind(const std::string& kind) {
  std::vector<Element*> found;
  ForEachElement([&](Element& e) {
    // Only render elements carry a kind, so component elements are skipped.
    auto* render = dynamic_cast<RenderElement*>(&e);
    if (render != nullptr && render->renderWidget().Kind() == kind) found.push_back(&e);
  });
  return found;
}

Element* WidgetTester::FindKey(const std::string& key) {
  Element* found = nullptr;
  ForEachElement([&](Element& e) {
    // Keeps the first match in pre-order, parent before children; the walk continues, but later
    // matches are ignored.
    if (found == nullptr && e.widget().key() == key) found = &e;
  });
  return found;
}

std::vector<std::vector<TextLine>> WidgetTester::TextLines(const std::string& text) {
  std::vector<std::vector<TextLine>> found;
  ForEachElement([&](Element& e) {
    if (auto* t = dynamic_cast<TextElement*>(&e);
        t != nullptr && static_cast<const Text&>(t->widget()).text() == text) {
      found.push_back(t->lines());
    }
  });
  return found;
}

void WidgetTester::Tap(const SemanticsNode& node) {
  // Taps the centre of the node: left 10 and width 40 give x 30.
  TapAt(node.left + node.width / 2, node.top + node.height / 2);
}

void WidgetTester::TapAt(double logicalX, double logicalY) {
  if (binding_) binding_->OnPointerTap(logicalX, logicalY);
}

void WidgetTester::PointerEvent(PointerEventKind kind, double logicalX, double logicalY) {
  if (binding_) binding_->OnPointerEvent({kind, logicalX, logicalY});
}

void WidgetTester::Hover(const SemanticsNode& node) {
  PointerEvent(PointerEventKind::move, node.left + node.width / 2, node.top + node.height / 2);
}

}  // namespace toolkit::testing
