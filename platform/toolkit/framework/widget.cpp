/*
 * Keeps a tree of Elements in step with widget descriptions. Mount attaches an element to its
 * parent and binding and builds it, and UpdateChild decides for each child whether to keep its
 * element, update it in place or replace it, using CanUpdate as the test. Component elements hold
 * the single child that Build returns, stateful ones keep a state object across updates, and
 * render elements match their children by position. MarkNeedsBuild hands dirty elements to the
 * binding for a later RebuildIfDirty, and Layout followed by ComputeRects stores each element's
 * size and absolute rectangle.
 */
#include "platform/toolkit/framework/widget.h"

#include <typeinfo>

#include "platform/toolkit/framework/binding.h"

namespace toolkit {

bool CanUpdate(const Widget& current, const Widget& next) {
  // Example: two widgets of the same class with keys that compare equal reuse the element, while a
  // change of class or key forces a new element.
  return typeid(current) == typeid(next) && current.key() == next.key();
}

Element::~Element() = default;

void Element::Mount(Element* parent, WidgetPtr widget, WidgetsBinding& binding) {
  parent_ = parent;
  widget_ = std::move(widget);
  binding_ = &binding;
  // Depth counts from zero at the root.
  depth_ = parent == nullptr ? 0 : parent->depth_ + 1;
  mounted_ = true;
  // FirstBuild runs last, once parent, widget and binding are set.
  FirstBuild();
}

void Element::Update(WidgetPtr widget) {
  WidgetPtr old = std::move(widget_);
  widget_ = std::move(widget);
  DidUpdate(old);
}

void Element::Unmount() {
  // Children are unmounted before their parent and before BeforeUnmount runs, so the tree is torn
  // down from the bottom up.
  VisitChildren([](Element& child) { child.Unmount(); });
  BeforeUnmount();
  mounted_ = false;
  binding_->ForgetElement(this);
}

void Element::MarkNeedsBuild() {
  // Only the first mark after a rebuild registers with the binding, and unmounted elements are
  // ignored.
  if (!mounted_ || dirty_) return;
  dirty_ = true;
  binding_->ScheduleBuildFor(this);
}

void Element::RebuildIfDirty() {
  if (mounted_ && dirty_) Rebuild();
}

void Element::Rebuild() {
  // The flag is cleared before building, so a mark raised during PerformRebuild schedules a fresh
  // rebuild instead of being lost.
  dirty_ = false;
  PerformRebuild();
}

std::unique_ptr<Element> Element::UpdateChild(std::unique_ptr<Element> child, WidgetPtr widget) {
  if (!widget) {
    // A null widget removes the slot and returns null to the caller.
    if (child) child->Unmount();
    return nullptr;
  }
  if (child) {
    // The same description object: nothing below can have changed, except
    // what marked itself dirty, and that rebuilds on its own.
    if (child->widgetPtr() == widget) return child;
    if (CanUpdate(child->widget(), *widget)) {
      child->Update(std::move(widget));
      return child;
    }
    child->Unmount();
    child.reset();
  }
  std::unique_ptr<Element> created = widget->CreateElement();
  // The new element is mounted under this one with this element's binding, and Mount runs its
  // first build at once.
  created->Mount(this, std::move(widget), *binding_);
  return created;
}

Size Element::Layout(const BoxConstraints& constraints) {
  constraints_ = constraints;
  // The wanted size is clamped into the constraints, so size_ always satisfies them.
  size_ = constraints.Constrain(PerformLayout(constraints));
  return size_;
}

void Element::ComputeRects(Offset parentOrigin) {
  // offset_ is relative to the parent, while rect_ is absolute and reads size_, so this runs after
  // layout. Example: a parent at (10, 20) and an offset of (5, 0) give left 15 and top 20.
  rect_ = {parentOrigin.x + offset_.x, parentOrigin.y + offset_.y, size_.width, size_.height};
  Offset origin{rect_.left, rect_.top};
  VisitChildren([&origin](Element& child) { child.ComputeRects(origin); });
}

void VisitTree(Element& root, const std::function<void(Element&)>& visitor) {
  // Pre-order: each node is visited before its children.
  visitor(root);
  root.VisitChildren([&visitor](Element& child) { VisitTree(child, visitor); });
}

// --- Components ---------------------------------------------------------------

void ComponentElement::VisitChildren(const std::function<void(Element&)>& visitor) {
  if (child_) visitor(*child_);
}

void ComponentElement::PerformRebuild() {
  child_ = UpdateChild(std::move(child_), Build());
}

Size ComponentElement::PerformLayout(const BoxConstraints& constraints) {
  // With no child, the component takes the smallest size the constraints allow.
  if (!child_) return constraints.Smallest();
  // A component places its single child at its own origin.
  child_->SetOffset({});
  return child_->Layout(constraints);
}

namespace {

class StatelessElement final : public ComponentElement {
 protected:
  WidgetPtr Build() override { return static_cast<const StatelessWidget&>(widget()).Build(*this); }
};

}  // namespace

std::unique_ptr<Element> StatelessWidget::CreateElement() const {
  return std::make_unique<StatelessElement>();
}

std::unique_ptr<Element> StatefulWidget::CreateElement() const {
  return std::make_unique<StatefulElement>();
}

BuildContext& StateBase::context() const {
  return *element_;
}

void StateBase::SetState(const std::function<void()>& change) {
  // Once the state is no longer mounted, change is not run and nothing is scheduled.
  if (!mounted()) return;
  if (change) change();
  element_->MarkNeedsBuild();
}

void StatefulElement::FirstBuild() {
  state_ = static_cast<const StatefulWidget&>(widget()).CreateState();
  // The state receives its element and widget before InitState runs, so InitState can use both.
  state_->element_ = this;
  state_->widget_ = widgetPtr();
  state_->InitState();
  Rebuild();
}

void StatefulElement::DidUpdate(const WidgetPtr& oldWidget) {
  state_->widget_ = widgetPtr();
  // The state already points at the new widget when DidUpdateWidget receives the old one.
  state_->DidUpdateWidget(*oldWidget);
  Rebuild();
}

void StatefulElement::BeforeUnmount() {
  state_->Dispose();
  // Dispose runs while the link to the element is still set.
  state_->element_ = nullptr;
}

WidgetPtr StatefulElement::Build() {
  return state_->Build(*this);
}

// --- Render widgets -------------------------------------------------------------

void RenderWidget::Describe(const RenderElement& /*element*/, ElementDescription& out) const {
  out.kind = std::string(Kind());
}

std::unique_ptr<Element> RenderWidget::CreateElement() const {
  return std::make_unique<RenderElement>();
}

void RenderElement::VisitChildren(const std::function<void(Element&)>& visitor) {
  for (auto& child : children_) visitor(*child);
}

ElementDescription RenderElement::Describe() const {
  ElementDescription description;
  renderWidget().Describe(*this, description);
  return description;
}

void RenderElement::PerformRebuild() {
  const Widgets& next = renderWidget().children();
  // Children are matched by position; a slot whose widget changed type or
  // key gets a new element.
  std::vector<std::unique_ptr<Element>> updated;
  updated.reserve(next.size());
  for (size_t i = 0; i < next.size(); ++i) {
    // Slots past the end of the old list start without an element, so their widgets get new
    // elements.
    std::unique_ptr<Element> old = i < children_.size() ? std::move(children_[i]) : nullptr;
    // A slot whose update returns null is left out, so the children after it move up one position.
    if (auto child = UpdateChild(std::move(old), next[i])) updated.push_back(std::move(child));
  }
  // Old children past the new count are unmounted here, and their elements are freed when
  // children_ is replaced.
  for (size_t i = next.size(); i < children_.size(); ++i) {
    if (children_[i]) children_[i]->Unmount();
  }
  children_ = std::move(updated);
}

Size RenderElement::PerformLayout(const BoxConstraints& constraints) {
  return renderWidget().PerformLayout(*this, constraints);
}

}  // namespace toolkit
