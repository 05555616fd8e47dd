// The reactive component tree.
//
// A Widget is an immutable description of part of the user interface. The
// framework keeps a tree of Elements, one per widget in use, that survives
// rebuilds: when a parent builds again, each child element whose widget has
// the same type and key is updated in place (keeping its State), and the
// others are unmounted and replaced. Stateful widgets own a State object with
// InitState, Build, DidUpdateWidget and Dispose, and a mounted check.
//
// Render widgets lay themselves out in logical pixels: a parent passes
// BoxConstraints down, a child answers with its size, and the parent places
// it. Every element keeps its size, its offset in its parent and its
// rectangle in the view, for the renderer, hit-testing and tests.
//
// Everything runs on the UI thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/framework/geometry.h"
#include "platform/toolkit/ui_library_abi.h"

namespace toolkit {

class Element;
class PaintContext;
class RenderElement;
class WidgetsBinding;
using BuildContext = Element;

class Widget {
 public:
  explicit Widget(std::string key = {}) : key_(std::move(key)) {}
  virtual ~Widget() = default;
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // Optional identity among siblings, also used by tests to find an element.
  const std::string& key() const { return key_; }
  virtual std::unique_ptr<Element> CreateElement() const = 0;

 private:
  std::string key_;
};

using WidgetPtr = std::shared_ptr<const Widget>;
using Widgets = std::vector<WidgetPtr>;

// Describing a tree reads best as nested calls: Make<Padding>(insets, child).
template <typename T, typename... Args>
std::shared_ptr<const T> Make(Args&&... args) {
  return std::make_shared<const T>(std::forward<Args>(args)...);
}

// Whether `next` may update the element built for `current` in place.
bool CanUpdate(const Widget& current, const Widget& next);

class Element {
 public:
  Element() = default;
  virtual ~Element();
  Element(const Element&) = delete;
  Element& operator=(const Element&) = delete;

  const Widget& widget() const { return *widget_; }
  const WidgetPtr& widgetPtr() const { return widget_; }
  Element* parent() const { return parent_; }
  int depth() const { return depth_; }
  bool mounted() const { return mounted_; }
  bool dirty() const { return dirty_; }
  WidgetsBinding& binding() const { return *binding_; }
  // This element as a render element, or null (cheaper than a dynamic_cast,
  // which every frame would do for every element several times).
  virtual RenderElement* AsRenderElement() { return nullptr; }

  // The nearest ancestor (not this element) whose widget is a T, or null.
  template <typename T>
  const T* FindAncestorWidgetOfType() const {
    for (Element* e = parent_; e != nullptr; e = e->parent_) {
      if (auto* w = dynamic_cast<const T*>(e->widget_.get())) return w;
    }
    return nullptr;
  }

  // --- Tree maintenance (the framework calls these) -----------------------
  void Mount(Element* parent, WidgetPtr widget, WidgetsBinding& binding);
  void Update(WidgetPtr widget);
  // Unmounts the children first, then this element.
  void Unmount();
  // Asks for this element to be built again before the next frame.
  void MarkNeedsBuild();
  void RebuildIfDirty();
  virtual void VisitChildren(const std::function<void(Element&)>& visitor) = 0;

  // --- Layout ---------------------------------------------------------------
  Size Layout(const BoxConstraints& constraints);
  const BoxConstraints& constraints() const { return constraints_; }
  Size size() const { return size_; }
  Offset offset() const { return offset_; }
  void SetOffset(Offset offset) { offset_ = offset; }
  // The rectangle in the view, valid after the frame's layout.
  const Rect& rect() const { return rect_; }
  // Sets this element's rectangle from its parent's origin, then its children's.
  void ComputeRects(Offset parentOrigin);
  // Set by a parent whose layout leaves this child out (it did not fit): an
  // offstage element and its subtree are not painted, hit or described.
  bool offstage() const { return offstage_; }
  void SetOffstage(bool offstage) { offstage_ = offstage; }

 protected:
  virtual void FirstBuild() { Rebuild(); }
  virtual void PerformRebuild() = 0;
  virtual void DidUpdate(const WidgetPtr& /*oldWidget*/) { Rebuild(); }
  virtual void BeforeUnmount() {}
  virtual Size PerformLayout(const BoxConstraints& constraints) = 0;

  void Rebuild();
  // Reconciles one child slot: updates, replaces, creates or removes.
  std::unique_ptr<Element> UpdateChild(std::unique_ptr<Element> child, WidgetPtr widget);

 private:
  WidgetPtr widget_;
  Element* parent_ = nullptr;
  WidgetsBinding* binding_ = nullptr;
  int depth_ = 0;
  bool mounted_ = false;
  bool dirty_ = true;
  bool offstage_ = false;
  BoxConstraints constraints_;
  Size size_;
  Offset offset_;
  Rect rect_;
};

// --- Components -------------------------------------------------------------

// An element with one child built from its widget or state.
class ComponentElement : public Element {
 public:
  void VisitChildren(const std::function<void(Element&)>& visitor) override;
  Element* child() const { return child_.get(); }

 protected:
  virtual WidgetPtr Build() = 0;
  void PerformRebuild() override;
  Size PerformLayout(const BoxConstraints& constraints) override;

 private:
  std::unique_ptr<Element> child_;
};

class StatelessWidget : public Widget {
 public:
  using Widget::Widget;
  virtual WidgetPtr Build(BuildContext& context) const = 0;
  std::unique_ptr<Element> CreateElement() const override;
};

class StatefulElement;

// The mutable part of a StatefulWidget. It lives as long as its element stays
// in the tree; callbacks that may outlive it hold a weak_ptr and check
// mounted() after locking it.
class StateBase : public std::enable_shared_from_this<StateBase> {
 public:
  virtual ~StateBase() = default;

  // True from just before InitState until Dispose.
  bool mounted() const { return element_ != nullptr; }
  BuildContext& context() const;

  virtual void InitState() {}
  virtual void DidUpdateWidget(const Widget& /*oldWidget*/) {}
  virtual WidgetPtr Build(BuildContext& context) = 0;
  virtual void Dispose() {}

 protected:
  // Runs `change`, then schedules a rebuild. Ignored once unmounted.
  void SetState(const std::function<void()>& change);
  const Widget& widgetBase() const { return *widget_; }

 private:
  friend class StatefulElement;
  StatefulElement* element_ = nullptr;
  WidgetPtr widget_;
};

template <typename W>
class State : public StateBase {
 public:
  const W& widget() const { return static_cast<const W&>(widgetBase()); }
};

class StatefulWidget : public Widget {
 public:
  using Widget::Widget;
  virtual std::shared_ptr<StateBase> CreateState() const = 0;
  std::unique_ptr<Element> CreateElement() const override;
};

class StatefulElement final : public ComponentElement {
 public:
  StateBase& state() const { return *state_; }

 protected:
  void FirstBuild() override;
  void DidUpdate(const WidgetPtr& oldWidget) override;
  void BeforeUnmount() override;
  WidgetPtr Build() override;

 private:
  std::shared_ptr<StateBase> state_;
};

// --- Render widgets ---------------------------------------------------------

class RenderElement;

// What an element shows, for the semantics tree and tests.
struct ElementDescription {
  std::string kind;
  std::string text;
  std::string label;
  bool enabled = true;
};

// A widget that lays itself out and places its children.
class RenderWidget : public Widget {
 public:
  explicit RenderWidget(Widgets children = {}, std::string key = {})
      : Widget(std::move(key)), children_(std::move(children)) {}

  const Widgets& children() const { return children_; }

  // "row", "text", "iconButton", ...
  virtual std::string_view Kind() const = 0;
  virtual Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const = 0;

  // Whether this widget is a node of the semantics tree, and what it says.
  virtual bool IsSemanticsNode() const { return false; }
  virtual void Describe(const RenderElement& element, ElementDescription& out) const;
  // Controls take taps: they stop hit-testing here, and run their action
  // when they have one.
  virtual bool IsControl() const { return false; }
  virtual std::function<void()> TapAction() const { return {}; }
  // Buttons speak for the texts inside them.
  virtual bool MergesDescendantSemantics() const { return false; }
  // The tooltip shown when the pointer rests on this control; empty: none.
  virtual std::string_view Tooltip() const { return {}; }

  // Adds what this element shows itself (below its children) to the frame's
  // display list, in the view's logical coordinates (element.rect()).
  virtual void Paint(const RenderElement& /*element*/, PaintContext& /*context*/) const {}
  // Whether Paint may reach outside element.rect(); the element is then
  // clipped to it.
  virtual bool PaintsOutside(const RenderElement& /*element*/) const { return false; }

  std::unique_ptr<Element> CreateElement() const override;

 private:
  Widgets children_;
};

class RenderElement : public Element {
 public:
  const RenderWidget& renderWidget() const { return static_cast<const RenderWidget&>(widget()); }
  RenderElement* AsRenderElement() override { return this; }
  const std::vector<std::unique_ptr<Element>>& children() const { return children_; }
  void VisitChildren(const std::function<void(Element&)>& visitor) override;
  ElementDescription Describe() const;

 protected:
  void PerformRebuild() override;
  Size PerformLayout(const BoxConstraints& constraints) override;

 private:
  std::vector<std::unique_ptr<Element>> children_;
};

// Calls `visitor` on every element below `root` (included) in paint order:
// a parent before its children, earlier siblings before later ones.
void VisitTree(Element& root, const std::function<void(Element&)>& visitor);

}  // namespace toolkit
