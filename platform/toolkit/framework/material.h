// Material design components: application root, theme, page, icons, buttons
// and the progress spinner.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolkit/framework/locale.h"
#include "platform/toolkit/framework/widgets.h"

namespace toolkit {

enum class Brightness { light, dark };

// The colour roles the components use.
struct ColorScheme {
  Brightness brightness = Brightness::light;
  Color primary;
  Color onPrimary;
  Color primaryContainer;
  Color onPrimaryContainer;
  Color surface;
  Color onSurface;
  Color onSurfaceVariant;
  Color outline;

  // A scheme whose roles are tones of the seed's hue: dark accents and light
  // surfaces for the light brightness, the other way round for dark.
  static ColorScheme FromSeed(Color seed, Brightness brightness = Brightness::light);
};

struct ThemeData {
  bool useMaterial3 = true;
  ColorScheme colorScheme = ColorScheme::FromSeed(Color::FromRgb(0x67, 0x50, 0xA4));
  Color scaffoldBackgroundColor = colorScheme.surface;

  static ThemeData From(ColorScheme scheme, std::optional<Color> scaffoldBackground = {});
};

// Makes a theme available to the subtree below it.
class Theme final : public StatelessWidget {
 public:
  Theme(ThemeData data, WidgetPtr child, std::string key = {});
  WidgetPtr Build(BuildContext& /*context*/) const override { return child_; }
  const ThemeData& data() const { return data_; }

  // The nearest theme above `context`, or the default theme.
  static const ThemeData& Of(const BuildContext& context);

 private:
  ThemeData data_;
  WidgetPtr child_;
};

enum class ThemeMode { system, light, dark };

// The root of a material application.
class MaterialApp final : public StatelessWidget {
 public:
  struct Settings {
    std::string title;
    ThemeData theme;
    std::optional<ThemeData> darkTheme;
    ThemeMode themeMode = ThemeMode::system;
    // The locales the application declares it supports.
    std::vector<Locale> supportedLocales{Locale{"en", "", "US"}};
    bool debugShowCheckedModeBanner = true;
    WidgetPtr home;
  };

  explicit MaterialApp(Settings settings, std::string key = {});
  WidgetPtr Build(BuildContext& context) const override;
  const Settings& settings() const { return settings_; }
  // The theme in use: the dark one only when the mode (or, for `system`, the
  // platform) asks for dark and a dark theme exists.
  const ThemeData& EffectiveTheme(Brightness platformBrightness) const;

 private:
  Settings settings_;
};

// The "DEBUG" ribbon in the top right corner of debug builds' applications.
class DebugBanner final : public RenderWidget {
 public:
  explicit DebugBanner(WidgetPtr child);
  std::string_view Kind() const override { return "debugBanner"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
};

// One page: its background and its body.
class Scaffold final : public StatelessWidget {
 public:
  explicit Scaffold(WidgetPtr body, std::optional<Color> backgroundColor = {},
                    std::string key = {});
  WidgetPtr Build(BuildContext& context) const override;

 private:
  WidgetPtr body_;
  std::optional<Color> backgroundColor_;
};

// --- Icons ----------------------------------------------------------------------

// An icon of the material icon font, by its ligature name ("arrow_back") and
// style.
struct IconData {
  std::string_view name;
  std::string_view style = "filled";  // or "outlined"
  friend bool operator==(const IconData&, const IconData&) = default;
};

namespace Icons {
inline constexpr IconData arrow_back{"arrow_back"};
inline constexpr IconData arrow_forward{"arrow_forward"};
inline constexpr IconData refresh{"refresh"};
inline constexpr IconData cleaning_services_outlined{"cleaning_services", "outlined"};
inline constexpr IconData open_in_browser{"open_in_browser"};
}  // namespace Icons

class Icon final : public RenderWidget {
 public:
  explicit Icon(IconData icon, double size = 24, std::optional<Color> color = {},
                std::string key = {});
  std::string_view Kind() const override { return "icon"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
  void Describe(const RenderElement& element, ElementDescription& out) const override;
  void Paint(const RenderElement& element, PaintContext& context) const override;
  bool PaintsOutside(const RenderElement& element) const override;
  // The glyph's name in the icon font: "arrow_back", "cleaning_services_outlined".
  std::string GlyphName() const;

  const IconData& icon() const { return icon_; }
  double size() const { return size_; }
  const std::optional<Color>& color() const { return color_; }

 private:
  IconData icon_;
  double size_;
  std::optional<Color> color_;
};

// --- Buttons --------------------------------------------------------------------

using VoidCallback = std::function<void()>;

// How a button is drawn: its fill, and the state layer that shows hover
// (8 % of the content colour) and press (10 %) over it.
struct ButtonLook {
  std::optional<Color> background;  // none: no fill (icon buttons)
  Color content;                    // the colour of the state layer
  double cornerRadius = 0;
  // The state layer's size, centred in the button; unset: the whole button.
  std::optional<Size> stateLayerSize;
  bool showsLabelAsTooltip = false;
};

// A tappable area: the semantics node and hit-test target of a button. It
// is enabled exactly when it has an action.
class ButtonControl final : public RenderWidget {
 public:
  ButtonControl(std::string kind, std::string label, VoidCallback onPressed, Size minSize,
                ButtonLook look, WidgetPtr child, std::string key = {});
  std::string_view Kind() const override { return kind_; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
  bool IsSemanticsNode() const override { return true; }
  void Describe(const RenderElement& element, ElementDescription& out) const override;
  bool IsControl() const override { return true; }
  VoidCallback TapAction() const override { return onPressed_; }
  bool MergesDescendantSemantics() const override { return true; }
  std::string_view Tooltip() const override;
  void Paint(const RenderElement& element, PaintContext& context) const override;

  const std::string& label() const { return label_; }
  bool enabled() const { return static_cast<bool>(onPressed_); }
  const std::optional<Color>& background() const { return look_.background; }
  const ButtonLook& look() const { return look_; }
  // The state layer's colour for a state, or none (transparent).
  std::optional<Color> StateLayerColor(bool hovered, bool pressed) const;

 private:
  std::string kind_;
  std::string label_;
  VoidCallback onPressed_;
  Size minSize_;
  ButtonLook look_;
};

// A borderless button showing one icon. The tooltip is also its accessible
// label. Without `onPressed` it is disabled and drawn in the disabled colour.
class IconButton final : public StatelessWidget {
 public:
  IconButton(IconData icon, std::string tooltip, VoidCallback onPressed, std::string key = {});
  WidgetPtr Build(BuildContext& context) const override;

  const IconData& icon() const { return icon_; }
  const std::string& tooltip() const { return tooltip_; }
  bool enabled() const { return static_cast<bool>(onPressed_); }

 private:
  IconData icon_;
  std::string tooltip_;
  VoidCallback onPressed_;
};

// A button filled with the primary colour, with a text label and an optional
// icon before it.
class FilledButton final : public StatelessWidget {
 public:
  FilledButton(std::string label, VoidCallback onPressed, std::optional<IconData> icon = {},
               std::string key = {});
  // The variant with a leading icon.
  static std::shared_ptr<const FilledButton> WithIcon(IconData icon, std::string label,
                                                      VoidCallback onPressed, std::string key = {});
  WidgetPtr Build(BuildContext& context) const override;

  const std::string& label() const { return label_; }
  const std::optional<IconData>& icon() const { return icon_; }

 private:
  std::string label_;
  VoidCallback onPressed_;
  std::optional<IconData> icon_;
};

// How tooltips look: a dark rounded box below the control with light text.
struct TooltipLook {
  static constexpr double kFontSize = 12;
  static constexpr double kPaddingX = 8;
  static constexpr double kHeight = 24;
  static constexpr double kGap = 4;     // between the control and the box
  static constexpr double kMargin = 8;  // kept free at the view's edges
  static constexpr double kRadius = 4;
  static constexpr Color kBackground{0xE6616161};
  static constexpr Color kText{0xFFFFFFFF};
  // How long the pointer rests on a control before its tooltip shows.
  static constexpr int64_t kWaitMicroseconds = 500'000;
};

// --- Progress -------------------------------------------------------------------

// An indeterminate circular progress spinner. Its size comes from its parent
// (36 x 36 when unconstrained). The turning arc is the renderer's to draw.
class CircularProgressIndicator final : public RenderWidget {
 public:
  explicit CircularProgressIndicator(double strokeWidth = 4, std::optional<Color> color = {},
                                     std::string key = {});
  std::string_view Kind() const override { return "spinner"; }
  Size PerformLayout(RenderElement& element, const BoxConstraints& constraints) const override;
  bool IsSemanticsNode() const override { return true; }
  // Paints the arc where the clock puts it and asks for the next frame.
  void Paint(const RenderElement& element, PaintContext& context) const override;
  double strokeWidth() const { return strokeWidth_; }
  const std::optional<Color>& color() const { return color_; }

  // The arc at a time: where it starts (radians, clockwise from three
  // o'clock) and how far it reaches. It turns once every 1568 ms while its
  // length grows and shrinks between about 1/36 and 3/4 of the circle.
  struct Arc {
    double start = 0;
    double sweep = 0;
  };
  static Arc ArcAt(int64_t microseconds);

 private:
  double strokeWidth_;
  std::optional<Color> color_;
};

}  // namespace toolkit
