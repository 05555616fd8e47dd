// Basic widgets: layout, text, images and rebuilding on notification.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolkit/framework/geometry.h"
#include "platform/toolkit/framework/listenable.h"
#include "platform/toolkit/framework/text_layout.h"
#include "platform/toolkit/framework/widget.h"

namespace toolkit {

// --- Single-child layout ------------------------------------------------------

// A box of a fixed width and/or height; an unset side follows the child (or
// is as small as allowed without one).
class SizedBox final : public RenderWidget {
 public:
  SizedBox(std::optional<double> width, std::optional<double> height, WidgetPtr child = nullptr,
           std::string key = {});
  // As large as the parent allows.
  static std::shared_ptr<const SizedBox> Expand(WidgetPtr child = nullptr, std::string key = {});

  std::string_view Kind() const override { return "sizedBox"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;

 private:
  std::optional<double> width_;
  std::optional<double> height_;
};

// Fills the space it is given and centres its child in it.
class Center final : public RenderWidget {
 public:
  explicit Center(WidgetPtr child, std::string key = {});
  std::string_view Kind() const override { return "center"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
};

// Adds constraints of its own (such as a maximum width) inside the parent's.
class ConstrainedBox final : public RenderWidget {
 public:
  ConstrainedBox(BoxConstraints constraints, WidgetPtr child, std::string key = {});
  std::string_view Kind() const override { return "constrainedBox"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
  const BoxConstraints& additionalConstraints() const { return constraints_; }

 private:
  BoxConstraints constraints_;
};

class Padding final : public RenderWidget {
 public:
  Padding(EdgeInsets padding, WidgetPtr child, std::string key = {});
  std::string_view Kind() const override { return "padding"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;

 private:
  EdgeInsets padding_;
};

// Paints its area in one colour. Without a child it fills what it is given.
class ColoredBox final : public RenderWidget {
 public:
  ColoredBox(Color color, WidgetPtr child = nullptr, std::string key = {});
  std::string_view Kind() const override { return "coloredBox"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
  void Paint(const RenderElement& element, PaintContext& context) const override;
  Color color() const { return color_; }

 private:
  Color color_;
};

// --- Flex layout --------------------------------------------------------------

enum class Axis { horizontal, vertical };
enum class MainAxisAlignment { start, center, end, spaceBetween };
enum class MainAxisSize { min, max };
enum class CrossAxisAlignment { start, center, end, stretch };

struct FlexOptions {
  MainAxisAlignment mainAxisAlignment = MainAxisAlignment::start;
  MainAxisSize mainAxisSize = MainAxisSize::max;
  CrossAxisAlignment crossAxisAlignment = CrossAxisAlignment::center;
};

// Lays its children out along one axis. Children without flex take their
// natural size; Expanded children share what is left by their flex factors.
//
// A row narrower than its children (a toolbar on a narrow screen) gives way
// in this order: its Expanded children and spacers shrink to nothing; then
// children that hold no control (titles, logos, gaps) are left out, the last
// one first, until the rest fits; then every child that does not fit
// entirely is left out. Left-out children are offstage: not painted, not
// hit, not in the semantics tree, so a control is either whole on screen or
// cannot be pressed at all. A column's children are only clipped.
class Flex : public RenderWidget {
 public:
  Flex(Axis direction, Widgets children, FlexOptions options = {}, std::string key = {});
  std::string_view Kind() const override;
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;

 private:
  Axis direction_;
  FlexOptions options_;
};

class Row final : public Flex {
 public:
  explicit Row(Widgets children, FlexOptions options = {}, std::string key = {})
      : Flex(Axis::horizontal, std::move(children), options, std::move(key)) {}
};

class Column final : public Flex {
 public:
  explicit Column(Widgets children, FlexOptions options = {}, std::string key = {})
      : Flex(Axis::vertical, std::move(children), options, std::move(key)) {}
};

// A child of a Row or Column that takes a share of the free space.
class Expanded : public RenderWidget {
 public:
  explicit Expanded(WidgetPtr child, int flex = 1, std::string key = {});
  std::string_view Kind() const override { return "expanded"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
  int flex() const { return flex_; }

 private:
  int flex_;
};

// Empty space that takes a share of a Row's or Column's free space.
class Spacer final : public Expanded {
 public:
  explicit Spacer(int flex = 1, std::string key = {});
  std::string_view Kind() const override { return "spacer"; }
};

// --- Text ---------------------------------------------------------------------

enum class TextAlign { start, center, end };

// Text that wraps within the width it is given and starts a new line at
// each '\n'.
class Text final : public RenderWidget {
 public:
  explicit Text(std::string text, TextStyle style = {}, TextAlign align = TextAlign::start,
                std::string key = {});
  std::string_view Kind() const override { return "text"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
  bool IsSemanticsNode() const override { return true; }
  void Describe(const RenderElement& element, ElementDescription& out) const override;
  std::unique_ptr<Element> CreateElement() const override;
  void Paint(const RenderElement& element, PaintContext& context) const override;
  bool PaintsOutside(const RenderElement& element) const override;

  const std::string& text() const { return text_; }
  const TextStyle& style() const { return style_; }
  TextAlign align() const { return align_; }

 private:
  std::string text_;
  TextStyle style_;
  TextAlign align_;
};

// The laid-out lines of a Text, for the renderer and tests.
class TextElement final : public RenderElement {
 public:
  const std::vector<TextLine>& lines() const { return lines_; }
  // The font's line height and baseline position for the text's style.
  const LineMetrics& lineMetrics() const { return lineMetrics_; }

 private:
  friend class Text;
  std::vector<TextLine> lines_;
  LineMetrics lineMetrics_;
  // What lines_ was computed for (held, so its address cannot be reused).
  WidgetPtr linesWidget_;
  double linesMaxWidth_ = -1;
  int linesFontGeneration_ = -1;
};

// --- Images -------------------------------------------------------------------

// The width and height stored in a PNG file's header, if it is one.
std::optional<Size> ReadPngSize(const std::string& path);

// Picks the file for an asset at a device pixel ratio: the "N.0x" variant
// beside it (for example "assets/logos/2.0x/logo.png") with the smallest
// ratio at or above `devicePixelRatio`, else the largest there is, else the
// asset itself. `exists` says whether a relative asset path is present.
std::string ResolveAssetVariant(const std::string& asset, double devicePixelRatio,
                                const std::function<bool(const std::string&)>& exists);

// An image from the project's assets, drawn at the given size (or at the
// image's own size in logical pixels when none is given).
class Image final : public RenderWidget {
 public:
  static std::shared_ptr<const Image> Asset(std::string asset, std::optional<double> width = {},
                                            std::optional<double> height = {},
                                            std::string semanticLabel = {}, std::string key = {});
  Image(std::string asset, std::optional<double> width, std::optional<double> height,
        std::string semanticLabel, std::string key);

  std::string_view Kind() const override { return "image"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
  bool IsSemanticsNode() const override { return true; }
  void Describe(const RenderElement& element, ElementDescription& out) const override;
  std::unique_ptr<Element> CreateElement() const override;
  void Paint(const RenderElement& element, PaintContext& context) const override;

  const std::string& asset() const { return asset_; }

 private:
  std::string asset_;
  std::optional<double> width_;
  std::optional<double> height_;
  std::string semanticLabel_;
};

class ImageElement final : public RenderElement {
 public:
  // The file chosen for the current pixel ratio, empty until laid out.
  const std::string& resolvedPath() const { return resolvedPath_; }
  // The same file relative to the asset folder, as the display list names it.
  const std::string& variantAsset() const { return variantAsset_; }
  double variantRatio() const { return variantRatio_; }

 private:
  friend class Image;
  std::string resolvedPath_;
  std::string variantAsset_;
  double variantRatio_ = 1.0;
};

// --- Rebuilding on notification -----------------------------------------------

// Builds its subtree with `builder`, and again each time `listenable`
// notifies.
class ListenableBuilder final : public StatefulWidget {
 public:
  using Builder = std::function<WidgetPtr(BuildContext&)>;
  ListenableBuilder(std::shared_ptr<Listenable> listenable, Builder builder, std::string key = {});
  std::shared_ptr<StateBase> CreateState() const override;

  const std::shared_ptr<Listenable>& listenable() const { return listenable_; }
  const Builder& builder() const { return builder_; }

 private:
  std::shared_ptr<Listenable> listenable_;
  Builder builder_;
};

}  // namespace toolkit
