/*
 * Turns a laid-out element tree into display-list commands. PaintTree walks the tree depth-first:
 * each element paints its own content and then its children, and the clip passed down is the
 * intersection of the ancestors' rectangles. A clip is pushed around an element whose children
 * overflow it, or whose render widget says it paints outside, and popped after its subtree, so
 * pushes and pops stay paired. The drawing methods convert geometry to float paint rectangles, and
 * most of them drop transparent or empty draws before they reach the encoder. ShownRect applies
 * the same ancestor cut without painting anything.
 */
#include "platform/toolkit/framework/painting.h"

#include <algorithm>
#include <string>

#include "platform/toolkit/framework/widget.h"

namespace toolkit {
namespace {

// Slack for floating-point rounding, so a child that overhangs by a hair does not force a clip.
constexpr double kTolerance = 1e-6;

// Whether any child reaches outside the element, which then clips them.
bool ChildrenOverflow(Element& element) {
  bool overflow = false;
  const Rect& bounds = element.rect();
  element.VisitChildren([&](Element& child) {
    if (!child.offstage() && !Encloses(bounds, child.rect())) overflow = true;
  });
  return overflow;
}

void PaintElement(Element& element, PaintContext& context, const Rect& clip) {
  if (element.offstage()) return;
  // shown is the part that survives every ancestor's clip. If nothing survives, the whole subtree
  // is skipped, since the children are painted within this element's shown area.
  const Rect shown = Intersect(element.rect(), clip);
  if (IsEmpty(shown)) return;
  auto* render = element.AsRenderElement();
  const bool clips = ChildrenOverflow(element) ||
                     (render != nullptr && render->renderWidget().PaintsOutside(*render));
  // The clip pushed is the element's own rectangle; the ancestors' clips are already on the
  // encoder's stack.
  if (clips) context.PushClip(element.rect());
  if (render != nullptr) render->renderWidget().Paint(*render, context);
  // Children are painted after the element, so they appear over its content, and they get this
  // element's shown area as their clip.
  element.VisitChildren([&](Element& child) { PaintElement(child, context, shown); });
  if (clips) context.PopClip();
}

}  // namespace

paint::Rect ToPaintRect(const Rect& rect) {
  return {static_cast<float>(rect.left), static_cast<float>(rect.top),
          static_cast<float>(rect.width), static_cast<float>(rect.height)};
}

Rect Intersect(const Rect& a, const Rect& b) {
  double left = std::max(a.left, b.left);
  double top = std::max(a.top, b.top);
  double right = std::min(a.right(), b.right());
  double bottom = std::min(a.bottom(), b.bottom());
  // Disjoint rectangles give zero width or height rather than a negative one: (0, 0, 10, 10) and
  // (20, 0, 5, 5) give left 20 and right 10, so width 0.
  return {left, top, std::max(0.0, right - left), std::max(0.0, bottom - top)};
}

bool IsEmpty(const Rect& rect) {
  return rect.width <= 0 || rect.height <= 0;
}

bool Encloses(const Rect& outer, const Rect& inner) {
  // An element without area shows nothing, wherever it sits.
  if (IsEmpty(inner)) return true;
  return inner.left >= outer.left - kTolerance && inner.top >= outer.top - kTolerance &&
         inner.right() <= outer.right() + kTolerance &&
         inner.bottom() <= outer.bottom() + kTolerance;
}

void PaintContext::PushClip(const Rect& rect) {
  encoder_.PushClip(ToPaintRect(rect));
}

void PaintContext::PopClip() {
  encoder_.PopClip();
}

void PaintContext::FillRect(const Rect& rect, Color color) {
  // A fully transparent colour or an empty rectangle adds no command.
  if (color.alpha() == 0 || IsEmpty(rect)) return;
  encoder_.FillRect(ToPaintRect(rect), color.argb);
}

void PaintContext::FillRoundedRect(const Rect& rect, double radius, Color color) {
  if (color.alpha() == 0 || IsEmpty(rect)) return;
  encoder_.FillRoundedRect(ToPaintRect(rect), static_cast<float>(radius), color.argb);
}

void PaintContext::TextLine(double x, double top, double width, std::string_view text,
                            const TextStyle& style, double ascent, Color color) {
  if (text.empty() || color.alpha() == 0) return;
  paint::TextRun run;
  run.x = static_cast<float>(x);
  // The run is placed by its baseline, which is the box's top plus the line's ascent.
  run.baseline = static_cast<float>(top + ascent);
  run.width = static_cast<float>(width);
  run.size = static_cast<float>(style.fontSize);
  run.weight = static_cast<uint16_t>(style.fontWeight);
  run.color = color.argb;
  run.family = kTextFontFamily;
  run.text = std::string(text);
  encoder_.Add(run);
}

void PaintContext::Icon(const Rect& rect, double size, std::string_view name, Color color) {
  if (color.alpha() == 0 || IsEmpty(rect)) return;
  encoder_.Add(
      paint::IconGlyph{ToPaintRect(rect), static_cast<float>(size), color.argb, std::string(name)});
}

void PaintContext::Image(const Rect& rect, std::string_view assetPath) {
  if (IsEmpty(rect) || assetPath.empty()) return;
  encoder_.Add(paint::Image{ToPaintRect(rect), std::string(assetPath)});
}

void PaintContext::Spinner(double centerX, double centerY, double radius, double strokeWidth,
                           double startAngle, double sweep, Color color) {
  // Unlike the other draws, this one is added whatever its colour or size.
  encoder_.Add(paint::SpinnerArc{static_cast<float>(centerX), static_cast<float>(centerY),
                                 static_cast<float>(radius), static_cast<float>(strokeWidth),
                                 static_cast<float>(startAngle), static_cast<float>(sweep),
                                 color.argb});
}

void PaintTree(Element& root, PaintContext& context) {
  // The root's own rectangle is the outermost clip.
  PaintElement(root, context, root.rect());
}

// The walk starts at the element itself, so its own offstage flag and rectangle count too. If
// anything up the chain is offstage, the result is a zero-size rectangle at the element's
// top-left.
Rect ShownRect(const Element& element) {
  Rect shown = element.rect();
  for (const Element* e = &element; e != nullptr; e = e->parent()) {
    if (e->offstage()) return {shown.left, shown.top, 0, 0};
    shown = Intersect(shown, e->rect());
  }
  return shown;
}

}  // namespace toolkit
