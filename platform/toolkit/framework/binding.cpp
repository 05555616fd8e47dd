/*
 * Implements the binding between the engine and the element tree. StartUiLibrary publishes the
 * starting engine in g_startingHost. That lets EnsureInitialized, reached from the library's main
 * through RunApp, create the binding into g_pending, which StartUiLibrary then hands back. The
 * engine drives it through DrawFrame: build dirty elements parents first, lay the root out at the
 * frame's logical size, collect semantics, paint, then run post-frame callbacks. Pointer events
 * hit-test the last layout to track the hovered, pressed and tooltip controls. ScheduleFrame
 * coalesces requests through frameScheduled_, which DrawFrame clears, and after Shutdown the entry
 * points return without doing anything.
 */
#include "platform/toolkit/framework/binding.h"

#include <algorithm>
#include <cstdlib>

#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/painting.h"

namespace toolkit {
namespace {

// Set by the constructor and cleared only by the destructor of the same binding, so destroying an
// older binding never clears a newer one.
WidgetsBinding* g_instance = nullptr;
// The engine that is loading the library, while StartUiLibrary runs.
EngineHost* g_startingHost = nullptr;
// The binding EnsureInitialized made during StartUiLibrary, until handed over.
std::unique_ptr<WidgetsBinding> g_pending;

}  // namespace

// Registering here is what makes StartUiLibrary return null while this binding lives, and what
// lets a second EnsureInitialized call find it.
WidgetsBinding::WidgetsBinding(EngineHost& host) : host_(host) {
  g_instance = this;
}

WidgetsBinding::~WidgetsBinding() {
  // The tree is unmounted while g_instance still points here, so an element that reaches
  // Instance() during its unmount still finds this binding.
  UnmountRoot();
  if (g_instance == this) g_instance = nullptr;
}

WidgetsBinding* WidgetsBinding::Instance() {
  return g_instance;
}

WidgetsBinding& WidgetsBinding::EnsureInitialized() {
  // A second call during the same main takes this branch, because the constructor already set
  // g_instance; the binding itself waits in g_pending until StartUiLibrary collects it after main
  // returns.
  if (g_instance != nullptr) return *g_instance;
  // Without an engine to serve there is nothing sensible to do: UI code only
  // runs from StartUiLibrary.
  if (g_startingHost == nullptr) std::abort();
  g_pending = std::make_unique<WidgetsBinding>(*g_startingHost);
  return *g_pending;
}

void WidgetsBinding::AttachRootWidget(WidgetPtr app) {
  // After Shutdown a new root is ignored; otherwise the old tree is unmounted before the new
  // element is created, so only one tree exists at a time.
  if (shutDown_) return;
  UnmountRoot();
  root_ = app->CreateElement();
  // The root has no parent element; it is laid out and painted only when the scheduled frame
  // comes.
  root_->Mount(nullptr, std::move(app), *this);
  ScheduleFrame();
}

void WidgetsBinding::UnmountRoot() {
  if (!root_) return;
  // root_ is emptied before Unmount runs, and dirty_ is cleared afterwards because its raw
  // pointers would dangle once the elements are gone.
  std::unique_ptr<Element> root = std::move(root_);
  root->Unmount();
  dirty_.clear();
}

void WidgetsBinding::ScheduleFrame() {
  // Only the first request after a DrawFrame reaches the engine: three ScheduleBuildFor calls in
  // one event ask the host once.
  if (shutDown_ || frameScheduled_) return;
  frameScheduled_ = true;
  host_.ScheduleFrame();
}

void WidgetsBinding::AddPostFrameCallback(std::function<void()> callback) {
  // Callbacks added after Shutdown are dropped, since no frame will run them.
  if (shutDown_) return;
  postFrameCallbacks_.push_back(std::move(callback));
}

Locale WidgetsBinding::PlatformLocale() const {
  return PlatformLocaleFrom(host_.PreferredLocales());
}

void WidgetsBinding::ScheduleBuildFor(Element* element) {
  // Duplicates are not filtered here; BuildDirtyElements removes one entry per pass and calls
  // RebuildIfDirty on each.
  dirty_.push_back(element);
  ScheduleFrame();
}

// Clears every raw pointer the binding keeps to `element`: the dirty list, the hover together with
// its pending tooltip wait, the press and the shown tooltip.
void WidgetsBinding::ForgetElement(Element* element) {
  std::erase(dirty_, element);
  if (hovered_ == element) {
    hovered_ = nullptr;
    CancelTask(tooltipTask_);
  }
  if (pressed_ == element) pressed_ = nullptr;
  if (tooltipFor_ == element) HideTooltip();
}

void WidgetsBinding::BuildDirtyElements() {
  // Parents first: rebuilding a parent may rebuild (or remove) a dirty child,
  // and a removed element takes itself off this list when it unmounts.
  while (!dirty_.empty()) {
    // min_element returns the first of equal depths, so dirty depths [3, 1, 3] rebuild the depth-1
    // element, then the 3s in the order they were marked. The search is redone each pass because a
    // rebuild may add or remove entries.
    auto shallowest = std::min_element(dirty_.begin(), dirty_.end(), [](Element* a, Element* b) {
      return a->depth() < b->depth();
    });
    Element* element = *shallowest;
    dirty_.erase(shallowest);
    element->RebuildIfDirty();
  }
}

void WidgetsBinding::DrawFrame(const FrameInfo& frame) {
  if (shutDown_) return;
  // Cleared before building so that anything marked dirty during this frame, or by a post-frame
  // callback, can ask the engine for the next one.
  frameScheduled_ = false;
  // A zero or negative ratio falls back to 1; a 1920x1080 physical frame at ratio 2 gives a
  // 960x540 logical size.
  devicePixelRatio_ = frame.devicePixelRatio > 0 ? frame.devicePixelRatio : 1.0;
  logicalSize_ = {frame.physicalWidth / devicePixelRatio_,
                  frame.physicalHeight / devicePixelRatio_};
  BuildDirtyElements();
  if (root_) {
    // The root sits at the origin and is forced to exactly the view's logical size; rects are
    // computed only after layout has run.
    root_->SetOffset({});
    root_->Layout(BoxConstraints::Tight(logicalSize_));
    root_->ComputeRects({});
  }
  // Replaced whole each frame, so Semantics() between frames returns this frame's layout.
  semantics_ = CollectSemantics();
  Paint();
  ++frameCount_;
  // Callbacks registered while these run wait for the next frame.
  std::vector<std::function<void()>> callbacks = std::move(postFrameCallbacks_);
  postFrameCallbacks_.clear();
  for (auto& callback : callbacks) {
    // A callback may shut the binding down; the remaining ones are then skipped.
    if (shutDown_) break;
    callback();
  }
}

namespace {

// Appends the text of every semantics node below `element`, depth first in child order, joined by
// single spaces; empty texts add nothing, so children with "a", "" and "b" give "a b".
void CollectMergedText(Element& element, std::string& text) {
  element.VisitChildren([&text](Element& child) {
    if (auto* render = child.AsRenderElement();
        render != nullptr && render->renderWidget().IsSemanticsNode()) {
      ElementDescription d = render->Describe();
      if (!d.text.empty()) {
        if (!text.empty()) text += ' ';
        text += d.text;
      }
    }
    CollectMergedText(child, text);
  });
}

// `clip` is the intersection of the ancestors' rects, narrowed at each level, so the reported
// boxes are the visible parts only.
void CollectNodes(Element& element, const Rect& clip, std::vector<SemanticsNode>& nodes) {
  if (element.offstage()) return;
  // What lies entirely outside its parents' bounds does not show.
  const Rect shown = Intersect(element.rect(), clip);
  // A rect of {0,0,10,10} under a clip of {20,20,5,5} intersects to nothing and its whole subtree
  // is skipped; a zero-size rect is kept and reports its own position.
  if (IsEmpty(shown) && !IsEmpty(element.rect())) return;
  auto* render = element.AsRenderElement();
  if (render != nullptr && render->renderWidget().IsSemanticsNode()) {
    const RenderWidget& widget = render->renderWidget();
    ElementDescription d = render->Describe();
    SemanticsNode node;
    node.kind = d.kind;
    node.text = d.text;
    node.label = d.label;
    node.enabled = d.enabled;
    node.hasTap = widget.IsControl() && static_cast<bool>(widget.TapAction());
    const Rect& r = IsEmpty(element.rect()) ? element.rect() : shown;
    node.left = r.left;
    node.top = r.top;
    node.width = r.width;
    node.height = r.height;
    // A merging node takes all descendant text into its own and stops the walk, so no descendant
    // becomes a separate node.
    if (widget.MergesDescendantSemantics()) {
      CollectMergedText(element, node.text);
      nodes.push_back(std::move(node));
      return;
    }
    nodes.push_back(std::move(node));
  }
  element.VisitChildren([&](Element& child) { CollectNodes(child, shown, nodes); });
}

}  // namespace

// The tooltip node goes last, after every node from the tree.
std::vector<SemanticsNode> WidgetsBinding::CollectSemantics() {
  std::vector<SemanticsNode> nodes;
  if (root_) CollectNodes(*root_, root_->rect(), nodes);
  Rect box;
  std::string text;
  double textWidth = 0;
  if (TooltipBox(&box, &text, &textWidth)) {
    SemanticsNode node;
    node.kind = "tooltip";
    node.text = text;
    node.left = box.left;
    node.top = box.top;
    node.width = box.width;
    node.height = box.height;
    nodes.push_back(std::move(node));
  }
  return nodes;
}

Element* WidgetsBinding::HitTest(double logicalX, double logicalY) const {
  Element* hit = nullptr;
  // Each control in the tree is visited and the last match kept; only render elements that are
  // controls can be returned, which the casts in OnPointerEvent rely on.
  if (!root_) return hit;
  // Paint order: the last control containing the point is the one on top.
  VisitTree(*root_, [&](Element& element) {
    auto* render = element.AsRenderElement();
    if (render != nullptr && render->renderWidget().IsControl() &&
        ShownRect(element).Contains(logicalX, logicalY)) {
      hit = &element;
    }
  });
  return hit;
}

void WidgetsBinding::OnPointerTap(double logicalX, double logicalY) {
  // Going through down and up gives a tap the same hover, press and tooltip handling as real
  // pointer input.
  OnPointerEvent({PointerEventKind::down, logicalX, logicalY});
  OnPointerEvent({PointerEventKind::up, logicalX, logicalY});
}

void WidgetsBinding::OnPointerEvent(const PointerEvent& event) {
  if (shutDown_) return;
  switch (event.kind) {
    case PointerEventKind::move: {
      Element* hit = HitTest(event.x, event.y);
      SetHovered(hit);
      // The tooltip waits for the pointer to rest: each move starts the wait
      // again, until it shows.
      if (hit != nullptr && tooltipFor_ == nullptr && pressed_ == nullptr &&
          !static_cast<RenderElement*>(hit)->renderWidget().Tooltip().empty()) {
        CancelTask(tooltipTask_);
        // The task id is zeroed first so a later CancelTask does not cancel a task that already
        // ran. The hovered_ check drops a stale wait. Semantics are refreshed now so the tooltip
        // node appears before the next frame is drawn.
        tooltipTask_ = host_.PostTask(TooltipLook::kWaitMicroseconds, [this, hit] {
          tooltipTask_ = 0;
          if (hovered_ != hit || pressed_ != nullptr) return;
          tooltipFor_ = hit;
          semantics_ = CollectSemantics();
          ScheduleFrame();
        });
      }
      break;
    }
    case PointerEventKind::leave:
      SetHovered(nullptr);
      // Releasing the press when the pointer leaves means a later up cannot count as a tap.
      if (pressed_ != nullptr) {
        pressed_ = nullptr;
        ScheduleFrame();
      }
      break;
    case PointerEventKind::down: {
      HideTooltip();
      // Hover is updated before the press, so pressed_ is the control under the pointer at the
      // time of the down, or null.
      SetHovered(HitTest(event.x, event.y));
      pressed_ = hovered_;
      if (pressed_ != nullptr) ScheduleFrame();
      break;
    }
    case PointerEventKind::up: {
      Element* hit = HitTest(event.x, event.y);
      Element* pressed = pressed_;
      // The press is cleared before the action runs, so the action sees no pressed control. A down
      // on A and an up over B gives hit B and pressed A, so no tap.
      pressed_ = nullptr;
      if (pressed != nullptr) ScheduleFrame();
      SetHovered(hit);
      // A tap is a down and an up on the same control. A disabled control
      // swallows it and does nothing.
      if (hit == nullptr || hit != pressed) return;
      std::function<void()> action = static_cast<RenderElement*>(hit)->renderWidget().TapAction();
      if (action) action();
      break;
    }
  }
}

void WidgetsBinding::SetHovered(Element* element) {
  // Moving within the same control keeps a shown tooltip. Any change of control cancels the wait,
  // hides the tooltip and schedules a frame to repaint the hover looks.
  if (hovered_ == element) return;
  hovered_ = element;
  CancelTask(tooltipTask_);
  HideTooltip();
  ScheduleFrame();
}

void WidgetsBinding::HideTooltip() {
  // The wait is cancelled even when no tooltip shows, so a down during the wait prevents it from
  // appearing.
  CancelTask(tooltipTask_);
  if (tooltipFor_ == nullptr) return;
  tooltipFor_ = nullptr;
  // Drop it from what the screen shows now, not only from the next frame.
  std::erase_if(semantics_, [](const SemanticsNode& node) { return node.kind == "tooltip"; });
  ScheduleFrame();
}

void WidgetsBinding::CancelTask(uint64_t& id) {
  // Zero means no task is posted; resetting the id keeps later cancels from reaching the host
  // twice.
  if (id == 0) return;
  host_.CancelTask(id);
  id = 0;
}

bool WidgetsBinding::TooltipBox(Rect* box, std::string* text, double* textWidth) const {
  if (tooltipFor_ == nullptr) return false;
  const Rect control = ShownRect(*tooltipFor_);
  // No tooltip is placed for a control whose visible part is empty.
  if (IsEmpty(control)) return false;
  *text = std::string(static_cast<RenderElement*>(tooltipFor_)->renderWidget().Tooltip());
  *textWidth = MeasureText(host_, *text, TextStyle(TooltipLook::kFontSize));
  // Below the control, centred on it, kept within the view; above it when
  // there is no room below.
  const double width = *textWidth + 2 * TooltipLook::kPaddingX;
  const double height = TooltipLook::kHeight;
  double left = control.centerX() - width / 2;
  // The right-edge limit is applied before the left one, so a box wider than the view starts at
  // the left margin. In a 100-wide view, a 40-wide box centred at x = 90 would start at 70 and is
  // pulled back to 60 - kMargin.
  left = std::min(left, logicalSize_.width - TooltipLook::kMargin - width);
  left = std::max(left, TooltipLook::kMargin);
  double top = control.bottom() + TooltipLook::kGap;
  // The tooltip flips above the control only when it would cross the bottom margin; it is not
  // clamped against the top.
  if (top + height > logicalSize_.height - TooltipLook::kMargin) {
    top = control.top - TooltipLook::kGap - height;
  }
  *box = {left, top, width, height};
  return true;
}

void WidgetsBinding::Paint() {
  PaintContext context(host_.NowMicroseconds());
  if (root_) PaintTree(*root_, context);
  Rect box;
  std::string text;
  double textWidth = 0;
  // Painted after the tree, so it draws over every control.
  if (TooltipBox(&box, &text, &textWidth)) {
    // Over everything else, and clipped to the view like everything else.
    const Rect view{0, 0, logicalSize_.width, logicalSize_.height};
    // A clip is pushed only when the box pokes out of the view, so the usual case records no clip.
    const bool clips = !Encloses(view, box);
    if (clips) context.PushClip(view);
    context.FillRoundedRect(box, TooltipLook::kRadius, TooltipLook::kBackground);
    const TextStyle style(TooltipLook::kFontSize);
    const LineMetrics metrics = MeasureLine(host_, style);
    // The line is centred vertically in the box using the measured line height, and drawn at the
    // measured text width.
    context.TextLine(box.left + TooltipLook::kPaddingX, box.top + (box.height - metrics.height) / 2,
                     textWidth, text, style, metrics.ascent, TooltipLook::kText);
    if (clips) context.PopClip();
  }
  std::vector<uint8_t> list = context.Take();
  host_.SubmitDisplayList(list.data(), list.size());
  // Moving things ask for the next frame on the clock; nothing else does.
  if (!context.animating()) {
    CancelTask(animationTask_);
  } else if (animationTask_ == 0) {
    // At most one animation task is pending. When it fires it schedules a frame whose Paint posts
    // the next task if something still animates, so frames come about every
    // kAnimationFrameMicroseconds while that lasts.
    animationTask_ = host_.PostTask(kAnimationFrameMicroseconds, [this] {
      animationTask_ = 0;
      ScheduleFrame();
    });
  }
}

void WidgetsBinding::OnSystemFontsChanged() {
  // Text is measured at layout, which every frame redoes; lines kept from
  // before were measured with the old fonts.
  ++fontGeneration_;
  ScheduleFrame();
}

void WidgetsBinding::Shutdown() {
  // Repeated calls do nothing. Tasks are cancelled first so no posted callback touches the tree
  // after this, and shutDown_ is set last.
  if (shutDown_) return;
  CancelTask(tooltipTask_);
  CancelTask(animationTask_);
  hovered_ = pressed_ = tooltipFor_ = nullptr;
  UnmountRoot();
  postFrameCallbacks_.clear();
  semantics_.clear();
  shutDown_ = true;
}

void RunApp(WidgetPtr app) {
  // Outside StartUiLibrary, with no binding yet, EnsureInitialized aborts the process.
  WidgetsBinding::EnsureInitialized().AttachRootWidget(std::move(app));
}

std::unique_ptr<WidgetsBinding> StartUiLibrary(EngineHost& host,
                                               const std::function<void()>& main) {
  // g_startingHost is set only while `main` runs, so UI code reaching EnsureInitialized later
  // finds either the existing binding or aborts. g_pending is emptied by the move, and a binding
  // is made here when `main` never asked for one.
  if (g_instance != nullptr) return nullptr;
  g_startingHost = &host;
  main();
  g_startingHost = nullptr;
  std::unique_ptr<WidgetsBinding> binding = std::move(g_pending);
  if (!binding) binding = std::make_unique<WidgetsBinding>(host);
  return binding;
}

}  // namespace toolkit
