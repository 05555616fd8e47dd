// A frame like the shell's, for the painter's benchmarks: toolbar with logo,
// name and five icon buttons over a status panel with logo, spinner, a
// two-line message and two filled buttons, at the demo window's view size,
// 1424x861.
#pragma once

#include "platform/toolkit/paint/display_list.h"

namespace toolkit::paint::bench {

inline constexpr int kWidth = 1424;
inline constexpr int kHeight = 861;
// A path relative to the folder the painter is given, drawn twice: in the toolbar and in the
// status panel.
inline constexpr char kLogo[] = "assets/logos/iconCorventa_display.png";

// spinnerAngle is only used by the SpinnerArc. Frames at two angles differ only in that arc, which
// is what the spinner benchmarks repaint.
inline DisplayList ShellFrame(float spinnerAngle) {
  // Colours are 0xAARRGGBB. The hover fill at 736 is ink with alpha 0x14, about 8 % opaque.
  const Argb ink = 0xFF191C1C;
  const Argb icon = 0xFF3F4948;
  const Argb primary = 0xFF0B8C88;
  DisplayList list;
  auto& ops = list.operations;
  // Operations paint in list order, so this background comes first and everything later paints
  // over it.
  ops.push_back(FillRect{{0, 0, kWidth, kHeight}, 0xFFF4F8FA});
  // Toolbar.
  ops.push_back(PushClip{{0, 0, kWidth, 64}});
  // The clip keeps the toolbar's operations within its top 64 rows.
  ops.push_back(FillRect{{0, 0, kWidth, 64}, 0xFFFFFFFF});
  ops.push_back(Image{{16, 16, 32, 32}, kLogo});
  ops.push_back(TextRun{60, 38.5f, 80, 18, 700, ink, "Roboto", "Corventa"});
  // The three navigation icons sit at x = 156, 196 and 236, each 40 wide.
  float x = 156;
  for (const char* name : {"arrow_back", "arrow_forward", "refresh"}) {
    ops.push_back(IconGlyph{{x, 12, 40, 40}, 24, icon, name});
    x += 40;
  }
  // The two right-hand buttons sit at 1336 and 1376, which leaves 8 pixels at the right edge.
  ops.push_back(IconGlyph{{kWidth - 88, 12, 40, 40}, 24, icon, "cleaning_services_outlined"});
  ops.push_back(FillRoundedRect{{kWidth - 48, 12, 40, 40}, 20, 0x14191C1C});  // hover
  ops.push_back(IconGlyph{{kWidth - 48, 12, 40, 40}, 24, icon, "open_in_browser"});
  ops.push_back(PopClip{});
  // Status panel.
  const float cx = kWidth / 2.0f;
  // The clip covers the 797 rows below the toolbar.
  ops.push_back(PushClip{{0, 64, kWidth, kHeight - 64}});
  // With cx = 712, the logo spans 674 to 750. The buttons below are also centred on cx, by
  // subtracting half their width.
  ops.push_back(Image{{cx - 38, 300, 76, 76}, kLogo});
  ops.push_back(SpinnerArc{cx, 414, 12.5f, 3, spinnerAngle, 4.2f, primary});
  ops.push_back(TextRun{cx - 170, 470, 340, 16, 400, ink, "Roboto",
                        "Impossible de se connecter à Corventa."});
  ops.push_back(TextRun{cx - 200, 494, 400, 16, 400, ink, "Roboto",
                        "Vérifiez votre connexion Internet puis réessayez."});
  ops.push_back(FillRoundedRect{{cx - 130, 530, 260, 40}, 20, primary});
  ops.push_back(TextRun{cx - 110, 555, 220, 14, 500, 0xFFFFFFFF, "Roboto",
                        "Installer WebView2 avec Microsoft"});
  ops.push_back(FillRoundedRect{{cx - 65, 582, 130, 40}, 20, primary});
  ops.push_back(IconGlyph{{cx - 49, 593, 18, 18}, 18, 0xFFFFFFFF, "refresh"});
  ops.push_back(TextRun{cx - 25, 607, 70, 14, 500, 0xFFFFFFFF, "Roboto", "Réessayer"});
  ops.push_back(PopClip{});
  return list;
}

}  // namespace toolkit::paint::bench
