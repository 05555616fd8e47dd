#include "platform/toolkit/framework/binding.h"

#include <algorithm>
#include <cstdlib>

namespace toolkit {
namespace {

WidgetsBinding* g_instance = nullptr;
// The engine that is loading the library, while StartUiLibrary runs.
EngineHost* g_startingHost = nullptr;
// The binding EnsureInitialized made during StartUiLibrary, until handed over.
std::unique_ptr<WidgetsBinding> g_pending;

}  // namespace

WidgetsBinding::WidgetsBinding(EngineHost& host) : host_(host) {
  g_instance = this;
}

WidgetsBinding::~WidgetsBinding() {
  UnmountRoot();
  if (g_instance == this) g_instance = nullptr;
}

WidgetsBinding* WidgetsBinding::Instance() {
  return g_instance;
}

WidgetsBinding& WidgetsBinding::EnsureInitialized() {
  if (g_instance != nullptr) return *g_instance;
  // Without an engine to serve there is nothing sensible to do: UI code only
  // runs from StartUiLibrary.
  if (g_startingHost == nullptr) std::abort();
  g_pending = std::make_unique<WidgetsBinding>(*g_startingHost);
  return *g_pending;
}

void WidgetsBinding::AttachRootWidget(WidgetPtr app) {
  if (shutDown_) return;
  UnmountRoot();
  root_ = app->CreateElement();
  root_->Mount(nullptr, std::move(app), *this);
  ScheduleFrame();
}

void WidgetsBinding::UnmountRoot() {
  if (!root_) return;
  std::unique_ptr<Element> root = std::move(root_);
  root->Unmount();
  dirty_.clear();
}

void WidgetsBinding::ScheduleFrame() {
  if (shutDown_ || frameScheduled_) return;
  frameScheduled_ = true;
  host_.ScheduleFrame();
}

void WidgetsBinding::AddPostFrameCallback(std::function<void()> callback) {
  if (shutDown_) return;
  postFrameCallbacks_.push_back(std::move(callback));
}

Locale WidgetsBinding::PlatformLocale() const {
  return PlatformLocaleFrom(host_.PreferredLocales());
}

void WidgetsBinding::ScheduleBuildFor(Element* element) {
  dirty_.push_back(element);
  ScheduleFrame();
}

void WidgetsBinding::ForgetElement(Element* element) {
  std::erase(dirty_, element);
}

void WidgetsBinding::BuildDirtyElements() {
  // Parents first: rebuilding a parent may rebuild (or remove) a dirty child,
  // and a removed element takes itself off this list when it unmounts.
  while (!dirty_.empty()) {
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
  frameScheduled_ = false;
  devicePixelRatio_ = frame.devicePixelRatio > 0 ? frame.devicePixelRatio : 1.0;
  logicalSize_ = {frame.physicalWidth / devicePixelRatio_,
                  frame.physicalHeight / devicePixelRatio_};
  BuildDirtyElements();
  if (root_) {
    root_->SetOffset({});
    root_->Layout(BoxConstraints::Tight(logicalSize_));
    root_->ComputeRects({});
  }
  semantics_ = CollectSemantics();
  ++frameCount_;
  // Callbacks registered while these run wait for the next frame.
  std::vector<std::function<void()>> callbacks = std::move(postFrameCallbacks_);
  postFrameCallbacks_.clear();
  for (auto& callback : callbacks) {
    if (shutDown_) break;
    callback();
  }
}

namespace {

void CollectMergedText(Element& element, std::string& text) {
  element.VisitChildren([&text](Element& child) {
    if (auto* render = dynamic_cast<RenderElement*>(&child);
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

void CollectNodes(Element& element, std::vector<SemanticsNode>& nodes) {
  auto* render = dynamic_cast<RenderElement*>(&element);
  if (render != nullptr && render->renderWidget().IsSemanticsNode()) {
    const RenderWidget& widget = render->renderWidget();
    ElementDescription d = render->Describe();
    SemanticsNode node;
    node.kind = d.kind;
    node.text = d.text;
    node.label = d.label;
    node.enabled = d.enabled;
    node.hasTap = widget.IsControl() && static_cast<bool>(widget.TapAction());
    const Rect& r = element.rect();
    node.left = r.left;
    node.top = r.top;
    node.width = r.width;
    node.height = r.height;
    if (widget.MergesDescendantSemantics()) {
      CollectMergedText(element, node.text);
      nodes.push_back(std::move(node));
      return;
    }
    nodes.push_back(std::move(node));
  }
  element.VisitChildren([&nodes](Element& child) { CollectNodes(child, nodes); });
}

}  // namespace

std::vector<SemanticsNode> WidgetsBinding::CollectSemantics() {
  std::vector<SemanticsNode> nodes;
  if (root_) CollectNodes(*root_, nodes);
  return nodes;
}

Element* WidgetsBinding::HitTest(double logicalX, double logicalY) const {
  Element* hit = nullptr;
  if (!root_) return hit;
  // Paint order: the last control containing the point is the one on top.
  VisitTree(*root_, [&](Element& element) {
    auto* render = dynamic_cast<RenderElement*>(&element);
    if (render != nullptr && render->renderWidget().IsControl() &&
        element.rect().Contains(logicalX, logicalY)) {
      hit = &element;
    }
  });
  return hit;
}

void WidgetsBinding::OnPointerTap(double logicalX, double logicalY) {
  if (shutDown_) return;
  Element* hit = HitTest(logicalX, logicalY);
  if (hit == nullptr) return;
  // A disabled control swallows the tap and does nothing.
  std::function<void()> action = static_cast<RenderElement*>(hit)->renderWidget().TapAction();
  if (action) action();
}

void WidgetsBinding::OnSystemFontsChanged() {
  // Text is measured at layout, which every frame redoes.
  ScheduleFrame();
}

void WidgetsBinding::Shutdown() {
  if (shutDown_) return;
  UnmountRoot();
  postFrameCallbacks_.clear();
  semantics_.clear();
  shutDown_ = true;
}

void RunApp(WidgetPtr app) {
  WidgetsBinding::EnsureInitialized().AttachRootWidget(std::move(app));
}

std::unique_ptr<WidgetsBinding> StartUiLibrary(EngineHost& host,
                                               const std::function<void()>& main) {
  if (g_instance != nullptr) return nullptr;
  g_startingHost = &host;
  main();
  g_startingHost = nullptr;
  std::unique_ptr<WidgetsBinding> binding = std::move(g_pending);
  if (!binding) binding = std::make_unique<WidgetsBinding>(host);
  return binding;
}

}  // namespace toolkit
