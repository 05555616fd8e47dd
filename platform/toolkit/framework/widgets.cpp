/*
 * Turns widget descriptions into layout, painting and semantics for the basic render widgets and
 * one stateful builder. A RenderElement's layout calls its widget's PerformLayout, which lays out
 * each child element with constraints, sets the child's offset, and returns its own size. Text and
 * Image keep per-element results (wrapped lines, the chosen asset file) on their TextElement or
 * ImageElement subclass, which layout writes and Paint later reads. Flex shares the free space
 * among Expanded children and, for rows that overflow, marks children offstage so later passes
 * skip them. ListenableBuilder's state subscribes to a Listenable and rebuilds when it notifies.
 */
#include "platform/toolkit/framework/widgets.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

#include "platform/toolkit/framework/binding.h"
#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/painting.h"

namespace toolkit {
namespace {

// Wraps an optional child as a children list; a null child gives an empty list, so OnlyChild later
// returns null for it.
Widgets One(WidgetPtr child) {
  Widgets children;
  if (child) children.push_back(std::move(child));
  return children;
}

constexpr double kFitTolerance = 1e-6;

// Whether this element or any element below it is a control; once one is found, the `found ||`
// short-circuit skips searching the remaining siblings.
bool HoldsControl(Element& element) {
  auto* render = element.AsRenderElement();
  if (render != nullptr && render->renderWidget().IsControl()) return true;
  bool found = false;
  element.VisitChildren([&found](Element& child) { found = found || HoldsControl(child); });
  return found;
}

Element* OnlyChild(RenderElement& element) {
  return element.children().empty() ? nullptr : element.children().front().get();
}

// Builds tight bounds only on the sides that are set; an unset side keeps the default range of
// BoxConstraints.
BoxConstraints TightFor(std::optional<double> width, std::optional<double> height) {
  BoxConstraints c;
  if (width) c.minWidth = c.maxWidth = *width;
  if (height) c.minHeight = c.maxHeight = *height;
  return c;
}

}  // namespace

// --- Single-child layout ------------------------------------------------------

SizedBox::SizedBox(std::optional<double> width, std::optional<double> height, WidgetPtr child,
                   std::string key)
    : RenderWidget(One(std::move(child)), std::move(key)), width_(width), height_(height) {}

std::shared_ptr<const SizedBox> SizedBox::Expand(WidgetPtr child, std::string key) {
  return Make<SizedBox>(kInfinity, kInfinity, std::move(child), std::move(key));
}

// The fixed sides become tight constraints, combined with the parent's by Enforce. With a child,
// the child's size is the box's size; without one, the smallest allowed size is used.
Size SizedBox::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  BoxConstraints inner = TightFor(width_, height_).Enforce(constraints);
  if (Element* child = OnlyChild(element)) {
    child->SetOffset({});
    return child->Layout(inner);
  }
  return inner.Constrain({0, 0});
}

Center::Center(WidgetPtr child, std::string key)
    : RenderWidget(One(std::move(child)), std::move(key)) {}

// Gives the child loosened constraints so it can be smaller than the box, then centres it.
// Example: bounded 300x200 with a 100x50 child gives size 300x200 and child offset (100, 75).
Size Center::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  Element* child = OnlyChild(element);
  Size childSize = child ? child->Layout(constraints.Loosen()) : Size{};
  // Fill a bounded side; shrink-wrap the child along an unbounded one.
  Size size = constraints.Constrain(
      {constraints.HasBoundedWidth() ? constraints.maxWidth : childSize.width,
       constraints.HasBoundedHeight() ? constraints.maxHeight : childSize.height});
  if (child) {
    child->SetOffset({(size.width - childSize.width) / 2, (size.height - childSize.height) / 2});
  }
  return size;
}

ConstrainedBox::ConstrainedBox(BoxConstraints constraints, WidgetPtr child, std::string key)
    : RenderWidget(One(std::move(child)), std::move(key)), constraints_(constraints) {}

Size ConstrainedBox::PerformLayout(RenderElement& element,
                                   const BoxConstraints& constraints) const {
  // The widget's own constraints are combined with the parent's, and the child (or, with none, the
  // smallest allowed size) takes them.
  BoxConstraints inner = constraints_.Enforce(constraints);
  if (Element* child = OnlyChild(element)) {
    child->SetOffset({});
    return child->Layout(inner);
  }
  return inner.Constrain({0, 0});
}

Padding::Padding(EdgeInsets padding, WidgetPtr child, std::string key)
    : RenderWidget(One(std::move(child)), std::move(key)), padding_(padding) {}

// The child lays out in the constraints shrunk by the insets and sits at the top-left inset.
// Example: 8 on every side around a 100x20 child gives 116x36 with the child at (8, 8); without a
// child the size is the insets alone.
Size Padding::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  Size inner;
  if (Element* child = OnlyChild(element)) {
    inner = child->Layout(constraints.Deflate(padding_));
    child->SetOffset({padding_.left, padding_.top});
  }
  return {inner.width + padding_.horizontal(), inner.height + padding_.vertical()};
}

ColoredBox::ColoredBox(Color color, WidgetPtr child, std::string key)
    : RenderWidget(One(std::move(child)), std::move(key)), color_(color) {}

// Passes the parent's constraints straight to the child; with no child the box takes the biggest
// size allowed, so it fills its area.
Size ColoredBox::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  if (Element* child = OnlyChild(element)) {
    child->SetOffset({});
    return child->Layout(constraints);
  }
  return constraints.Biggest();
}

// Fills the whole view rectangle before children are painted, so children appear over the colour.
void ColoredBox::Paint(const RenderElement& element, PaintContext& context) const {
  context.FillRect(element.rect(), color_);
}

// --- Flex layout --------------------------------------------------------------

Flex::Flex(Axis direction, Widgets children, FlexOptions options, std::string key)
    : RenderWidget(std::move(children), std::move(key)), direction_(direction), options_(options) {}

// The kind names a horizontal flex "row" and a vertical one "column".
std::string_view Flex::Kind() const {
  return direction_ == Axis::horizontal ? "row" : "column";
}

// Runs in passes: lays out children without flex, leaves out non-control children of an
// overflowing row, splits the free space among flex children, sizes itself, then places the
// children and leaves out row children that end past the edge.
Size Flex::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  const bool horizontal = direction_ == Axis::horizontal;
  auto mainOf = [horizontal](Size s) { return horizontal ? s.width : s.height; };
  auto crossOf = [horizontal](Size s) { return horizontal ? s.height : s.width; };
  const double minMain = horizontal ? constraints.minWidth : constraints.minHeight;
  const double maxMain = horizontal ? constraints.maxWidth : constraints.maxHeight;
  const double minCross = horizontal ? constraints.minHeight : constraints.minWidth;
  const double maxCross = horizontal ? constraints.maxHeight : constraints.maxWidth;
  // Stretching needs a bounded cross axis; with an unbounded one the children keep their own cross
  // size.
  const bool stretch =
      options_.crossAxisAlignment == CrossAxisAlignment::stretch && maxCross < kInfinity;

  // Child constraints along the main axis come from the caller; across, the child gets up to the
  // full cross extent, and exactly that when stretching.
  auto childConstraints = [&](double mainMin, double mainMax) {
    double crossMin = stretch ? maxCross : 0;
    return horizontal ? BoxConstraints{mainMin, mainMax, crossMin, maxCross}
                      : BoxConstraints{crossMin, maxCross, mainMin, mainMax};
  };
  // A child counts as flexible only if its widget is an Expanded (Spacer included) with a positive
  // flex; zero or negative flex is treated as no flex.
  auto flexOf = [](const Element& child) {
    auto* expanded = dynamic_cast<const Expanded*>(&child.widget());
    return expanded ? std::max(0, expanded->flex()) : 0;
  };

  const auto& children = element.children();
  int totalFlex = 0;
  double allocated = 0;
  // Offstage flags from the previous layout are cleared first, so a child left out last frame gets
  // another chance when space grows.
  for (const auto& child : children) {
    child->SetOffstage(false);
    if (int flex = flexOf(*child); flex > 0) {
      totalFlex += flex;
      continue;
    }
    // Non-flex children measure with an unbounded main axis, so `allocated` is the sum of their
    // natural main sizes.
    Size s = child->Layout(childConstraints(0, kInfinity));
    allocated += mainOf(s);
  }
  // A row that does not fit leaves out what holds no control first.
  if (horizontal && maxMain < kInfinity && allocated > maxMain + kFitTolerance) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if (allocated <= maxMain + kFitTolerance) break;
      Element& child = **it;
      // Flex children and anything holding a control are never left out here, so controls stay
      // while titles and gaps go, scanning from the last child back.
      if (flexOf(child) > 0 || HoldsControl(child)) continue;
      child.SetOffstage(true);
      allocated -= mainOf(child.size());
    }
  }
  // Cross size is taken only from visible non-flex children; flex children add theirs after their
  // own layout below.
  double crossSize = 0;
  for (const auto& child : children) {
    if (flexOf(*child) == 0 && !child->offstage()) {
      crossSize = std::max(crossSize, crossOf(child->size()));
    }
  }
  // Flexible children only get space when the main axis is bounded.
  const double freeSpace = maxMain < kInfinity ? std::max(0.0, maxMain - allocated) : 0;
  // Example: maxMain 300, allocated 200 and flexes 1 and 2 give free space 100, 33.3 per flex, and
  // extents of 33.3 and 66.7. With no free space each flex child gets a tight extent of 0.
  const double perFlex = totalFlex > 0 ? freeSpace / totalFlex : 0;
  for (const auto& child : children) {
    int flex = flexOf(*child);
    if (flex == 0) continue;
    double extent = perFlex * flex;
    Size s = child->Layout(childConstraints(extent, extent));
    allocated += mainOf(s);
    crossSize = std::max(crossSize, crossOf(s));
  }

  // MainAxisSize::max fills a bounded main axis; otherwise the flex wraps its children within the
  // parent's range.
  double mainSize = options_.mainAxisSize == MainAxisSize::max && maxMain < kInfinity
                        ? maxMain
                        : std::clamp(allocated, minMain, maxMain);
  crossSize = stretch ? maxCross : std::clamp(crossSize, minCross, maxCross);

  const double remaining = std::max(0.0, mainSize - allocated);
  double position = 0;
  double between = 0;
  switch (options_.mainAxisAlignment) {
    case MainAxisAlignment::start:
      break;
    case MainAxisAlignment::center:
      position = remaining / 2;
      break;
    case MainAxisAlignment::end:
      position = remaining;
      break;
    case MainAxisAlignment::spaceBetween:
      between = children.size() > 1 ? remaining / static_cast<double>(children.size() - 1) : 0;
      break;
  }
  // Offstage children take no position, so the children after them close the gap.
  for (const auto& child : children) {
    if (child->offstage()) continue;
    double childCross = crossOf(child->size());
    double crossPosition = 0;
    switch (options_.crossAxisAlignment) {
      case CrossAxisAlignment::start:
      case CrossAxisAlignment::stretch:
        break;
      case CrossAxisAlignment::center:
        crossPosition = (crossSize - childCross) / 2;
        break;
      case CrossAxisAlignment::end:
        crossPosition = crossSize - childCross;
        break;
    }
    child->SetOffset(horizontal ? Offset{position, crossPosition}
                                : Offset{crossPosition, position});
    position += mainOf(child->size()) + between;
    // What does not fit entirely is not shown at all.
    if (horizontal && position > mainSize + kFitTolerance && mainOf(child->size()) > 0) {
      // A row child whose end passes the row's size is left out, since a half-visible control
      // could not be pressed sensibly; zero-size children are kept.
      child->SetOffstage(true);
    }
  }
  return horizontal ? Size{mainSize, crossSize} : Size{crossSize, mainSize};
}

Expanded::Expanded(WidgetPtr child, int flex, std::string key)
    : RenderWidget(One(std::move(child)), std::move(key)), flex_(flex) {}

// Inside a Flex the constraints are tight, so the child fills the flex share; with no child, as
// for Spacer, the smallest size is that share.
Size Expanded::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  if (Element* child = OnlyChild(element)) {
    child->SetOffset({});
    return child->Layout(constraints);
  }
  return constraints.Smallest();
}

Spacer::Spacer(int flex, std::string key) : Expanded(nullptr, flex, std::move(key)) {}

// --- Text ---------------------------------------------------------------------

Text::Text(std::string text, TextStyle style, TextAlign align, std::string key)
    : RenderWidget({}, std::move(key)), text_(std::move(text)), style_(style), align_(align) {}

std::unique_ptr<Element> Text::CreateElement() const {
  return std::make_unique<TextElement>();
}

// Reuses the element's wrapped lines when the widget is the same object, or has the same text,
// font size and weight, at the same maximum width and font generation; colour and alignment do not
// affect line breaks.
Size Text::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  auto& textElement = static_cast<TextElement&>(element);
  // The same text in the same font at the same width (a rebuild usually
  // describes it again unchanged): the lines cannot have changed.
  const int fonts = element.binding().fontGeneration();
  const auto* measured = static_cast<const Text*>(textElement.linesWidget_.get());
  const bool same = measured != nullptr &&
                    (measured == this ||
                     (measured->text_ == text_ && measured->style_.fontSize == style_.fontSize &&
                      measured->style_.fontWeight == style_.fontWeight)) &&
                    textElement.linesMaxWidth_ == constraints.maxWidth &&
                    textElement.linesFontGeneration_ == fonts;
  if (!same) {
    EngineHost& host = element.binding().host();
    textElement.linesFontGeneration_ = fonts;
    textElement.lines_ = BreakLines(host, text_, style_, constraints.maxWidth);
    textElement.lineMetrics_ = MeasureLine(host, style_);
    textElement.linesMaxWidth_ = constraints.maxWidth;
  }
  // Holding the widget pointer keeps the measured widget alive, so a later comparison cannot hit a
  // new widget at a reused address.
  textElement.linesWidget_ = element.widgetPtr();
  double widest = 0;
  for (const TextLine& line : textElement.lines_) widest = std::max(widest, line.width);
  // More lines than '\n'-separated paragraphs means some line wrapped. Example: "a\nb" is 2
  // paragraphs; 3 lines means wrapping, so the width becomes maxWidth rather than the widest line.
  size_t paragraphs = static_cast<size_t>(std::count(text_.begin(), text_.end(), '\n')) + 1;
  // Wrapped text uses the whole width it was given, so that centred lines
  // are centred in it.
  double width = textElement.lines_.size() > paragraphs ? constraints.maxWidth : widest;
  return {width, static_cast<double>(textElement.lines_.size()) * textElement.lineMetrics_.height};
}

// Draws one line per metrics height from the top of the view rectangle, shifting each line by
// alignment; example: box width 200, line width 120, centred, starts 40 in.
void Text::Paint(const RenderElement& element, PaintContext& context) const {
  const auto& textElement = static_cast<const TextElement&>(element);
  const Rect& box = element.rect();
  // A style without a colour takes the theme's on-surface colour from the nearest Theme above this
  // element.
  const Color color = style_.color.value_or(Theme::Of(element).colorScheme.onSurface);
  const LineMetrics& metrics = textElement.lineMetrics();
  double top = box.top;
  for (const TextLine& line : textElement.lines()) {
    double x = box.left;
    if (align_ == TextAlign::center) x += (box.width - line.width) / 2;
    if (align_ == TextAlign::end) x += box.width - line.width;
    context.TextLine(x, top, line.width, line.text, style_, metrics.ascent, color);
    top += metrics.height;
  }
}

// Reports when the lines are taller or any line is wider than the rectangle the text was given, so
// the element is clipped to it.
bool Text::PaintsOutside(const RenderElement& element) const {
  const auto& textElement = static_cast<const TextElement&>(element);
  const Rect& box = element.rect();
  double height = textElement.lines().size() * textElement.lineMetrics().height;
  if (height > box.height + kFitTolerance) return true;
  for (const TextLine& line : textElement.lines()) {
    if (line.width > box.width + kFitTolerance) return true;
  }
  return false;
}

void Text::Describe(const RenderElement& /*element*/, ElementDescription& out) const {
  out.kind = "text";
  out.text = text_;
}

// --- Images -------------------------------------------------------------------

std::optional<Size> ReadPngSize(const std::string& path) {
  // Reads the first 24 bytes: the 8-byte PNG signature, the first chunk's length and type, then
  // the IHDR width and height.
  std::ifstream file(path, std::ios::binary);
  std::array<unsigned char, 24> header{};
  if (!file.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  static constexpr std::array<unsigned char, 8> kSignature{0x89, 'P',  'N',  'G',
                                                           '\r', '\n', 0x1A, '\n'};
  if (!std::equal(kSignature.begin(), kSignature.end(), header.begin())) return std::nullopt;
  // The first chunk must be IHDR, since the width and height are read from its fields.
  if (header[12] != 'I' || header[13] != 'H' || header[14] != 'D' || header[15] != 'R') {
    return std::nullopt;
  }
  // PNG stores integers big-endian, so the four bytes are combined most significant first.
  auto be32 = [&header](size_t at) {
    return (uint32_t{header[at]} << 24) | (uint32_t{header[at + 1]} << 16) |
           (uint32_t{header[at + 2]} << 8) | uint32_t{header[at + 3]};
  };
  return Size{static_cast<double>(be32(16)), static_cast<double>(be32(20))};
}

// Ratios are tried in ascending order. Example: ratio 2.5 with 1.5x, 2.0x and 3.0x present picks
// 1.5x, then 2.0x, then 3.0x, and stops replacing once 3.0 is at least 2.5.
std::string ResolveAssetVariant(const std::string& asset, double devicePixelRatio,
                                const std::function<bool(const std::string&)>& exists) {
  static constexpr std::array<double, 4> kRatios{1.5, 2.0, 3.0, 4.0};
  static constexpr std::array<const char*, 4> kFolders{"1.5x", "2.0x", "3.0x", "4.0x"};
  size_t slash = asset.rfind('/');
  std::string dir = slash == std::string::npos ? "" : asset.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? asset : asset.substr(slash + 1);

  std::string best = asset;
  double bestRatio = 1.0;
  // At a ratio of 1 or less the asset itself is used, without checking any variant folder.
  if (devicePixelRatio <= 1.0) return best;
  for (size_t i = 0; i < kRatios.size(); ++i) {
    std::string candidate = dir + kFolders[i] + "/" + file;
    if (!exists(candidate)) continue;
    // Keep the first ratio that covers the screen; until one does, the largest.
    if (bestRatio < devicePixelRatio) {
      best = candidate;
      bestRatio = kRatios[i];
    }
  }
  return best;
}

std::shared_ptr<const Image> Image::Asset(std::string asset, std::optional<double> width,
                                          std::optional<double> height, std::string semanticLabel,
                                          std::string key) {
  return Make<Image>(std::move(asset), width, height, std::move(semanticLabel), std::move(key));
}

Image::Image(std::string asset, std::optional<double> width, std::optional<double> height,
             std::string semanticLabel, std::string key)
    : RenderWidget({}, std::move(key)),
      asset_(std::move(asset)),
      width_(width),
      height_(height),
      semanticLabel_(std::move(semanticLabel)) {}

std::unique_ptr<Element> Image::CreateElement() const {
  return std::make_unique<ImageElement>();
}

// Resolves the variant on each layout, so a change of pixel ratio picks a new file at the next
// layout.
Size Image::PerformLayout(RenderElement& element, const BoxConstraints& constraints) const {
  auto& image = static_cast<ImageElement&>(element);
  EngineHost& host = element.binding().host();
  double ratio = element.binding().devicePixelRatio();
  std::string variant = ResolveAssetVariant(asset_, ratio, [&host](const std::string& relative) {
    std::error_code ignored;
    return std::filesystem::exists(host.AssetPath(relative), ignored);
  });
  image.resolvedPath_ = host.AssetPath(variant);
  image.variantAsset_ = variant;
  image.variantRatio_ = 1.0;
  // The variant's ratio is parsed from its folder name: "assets/logos/2.0x/logo.png" gives the
  // folder "2.0x", which without its "x" reads as 2.0.
  if (variant != asset_) {
    std::string folder = variant.substr(0, variant.rfind('/'));
    folder = folder.substr(folder.rfind('/') + 1);  // "2.0x"
    image.variantRatio_ = std::stod(folder.substr(0, folder.size() - 1));
  }
  if (width_ && height_) return constraints.Constrain({*width_, *height_});
  // Without a full size, the file's own size (in logical pixels) fills in.
  std::optional<Size> pixels = ReadPngSize(image.resolvedPath_);
  // Pixels divide by the variant ratio to get logical pixels: a 200x100 file in 2.0x is 100x50. A
  // missing or non-PNG file gives a zero natural size.
  Size natural =
      pixels ? Size{pixels->width / image.variantRatio_, pixels->height / image.variantRatio_}
             : Size{};
  // With one side given, the other follows the file's aspect ratio: width 60 on a 100x50 image
  // gives height 30.
  if (width_ && natural.width > 0)
    return constraints.Constrain({*width_, *width_ * natural.height / natural.width});
  if (height_ && natural.height > 0)
    return constraints.Constrain({*height_ * natural.width / natural.height, *height_});
  return constraints.Constrain({width_.value_or(natural.width), height_.value_or(natural.height)});
}

// Paints the chosen variant, not the requested asset, using the path that layout stored.
void Image::Paint(const RenderElement& element, PaintContext& context) const {
  context.Image(element.rect(), static_cast<const ImageElement&>(element).variantAsset());
}

void Image::Describe(const RenderElement& /*element*/, ElementDescription& out) const {
  out.kind = "image";
  out.label = semanticLabel_;
}

// --- Rebuilding on notification -----------------------------------------------

namespace {

// Keeps one listener on the widget's listenable while mounted, and moves it when a new widget
// brings a different listenable.
class ListenableBuilderState final : public State<ListenableBuilder> {
 public:
  void InitState() override { Listen(); }

  // Compares listenables by pointer, so only a different object moves the listener; a rebuild with
  // the same one keeps it.
  void DidUpdateWidget(const Widget& oldWidget) override {
    auto& old = static_cast<const ListenableBuilder&>(oldWidget);
    if (old.listenable() != widget().listenable()) {
      if (old.listenable()) old.listenable()->RemoveListener(id_);
      Listen();
    }
  }

  WidgetPtr Build(BuildContext& context) override { return widget().builder()(context); }

  // Removes the listener from the current widget's listenable, the one Listen subscribed to last.
  void Dispose() override {
    if (widget().listenable()) widget().listenable()->RemoveListener(id_);
  }

 private:
  void Listen() {
    if (!widget().listenable()) return;
    // The listener captures only a weak pointer, so a notification that comes after this state is
    // gone finds nothing to lock and does nothing.
    std::weak_ptr<StateBase> weak = weak_from_this();
    id_ = widget().listenable()->AddListener([weak] {
      // Asks for a rebuild through SetState with no change of its own, since the new data lives in
      // the listenable the builder reads.
      auto self = std::static_pointer_cast<ListenableBuilderState>(weak.lock());
      if (self) self->SetState({});
    });
  }

  // The handle AddListener returned, needed to remove the same listener later.
  ListenerId id_ = 0;
};

}  // namespace

ListenableBuilder::ListenableBuilder(std::shared_ptr<Listenable> listenable, Builder builder,
                                     std::string key)
    : StatefulWidget(std::move(key)),
      listenable_(std::move(listenable)),
      builder_(std::move(builder)) {}

// Each element gets a fresh state, which holds the listener for as long as that element stays in
// the tree.
std::shared_ptr<StateBase> ListenableBuilder::CreateState() const {
  return std::make_shared<ListenableBuilderState>();
}

}  // namespace toolkit
