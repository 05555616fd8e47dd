/*
 * Draws the shell from the BridgeController's current phase and flags. A toolbar sits above a body
 * that is a centred status panel, or an empty box that fills the body once ready. Buttons only
 * send bridge commands through Send; the screen changes when the controller notifies and a new
 * ShellScreen is built. Every text goes through pickText_, so one build shows a single language.
 */
#include "ui/shell_screen.h"

#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/widgets.h"
#include "protocol/bridge_protocol.h"

namespace app {

namespace bridge = corventa::bridge;

using toolkit::Color;
using toolkit::EdgeInsets;
using toolkit::FlexOptions;
using toolkit::FontWeight;
using toolkit::Make;
using toolkit::TextStyle;
using toolkit::WidgetPtr;
using toolkit::Widgets;

namespace {

constexpr Color kToolbarColor = Color::FromRgb(0xFF, 0xFF, 0xFF);

// True for the three phases that show a message and a Retry button; starting and loading show the
// spinner, and ready shows no panel.
bool ShowsErrorForm(ShellPhase phase) {
  return phase == ShellPhase::offline || phase == ShellPhase::failed ||
         phase == ShellPhase::runtimeMissing;
}

}  // namespace

// The screen holds a share of the controller, which its button callbacks copy.
ShellScreen::ShellScreen(std::shared_ptr<BridgeController> bridge, bool isFrench, PickText pickText)
    : bridge_(std::move(bridge)), isFrench_(isFrench), pickText_(std::move(pickText)) {}

// Captures the shared pointer by value, so a pressed button still reaches the controller after
// this screen has been replaced.
toolkit::VoidCallback ShellScreen::Send(const char* command) const {
  // The reply is not awaited and the screen does not change by itself: it
  // follows the reports (or the failure the command may turn into).
  return [bridge = bridge_, command] { bridge->invoke(command); };
}

WidgetPtr ShellScreen::Build(toolkit::BuildContext& /*context*/) const {
  const ShellPhase phase = bridge_->phase();
  WidgetPtr body;
  // Every phase except ready takes the panel. For example, offline shows the error form and
  // loading shows the spinner.
  if (ShowsErrorForm(phase) || phase == ShellPhase::starting || phase == ShellPhase::loading) {
    body = Make<toolkit::Center>(BuildStatusPanel(phase));
  } else {
    // ready: the host's browser covers the body.
    body = toolkit::SizedBox::Expand();
  }
  // Stretch gives the toolbar the full width. Expanded with flex 1 gives the body all the height
  // left below the toolbar.
  return Make<toolkit::Scaffold>(Make<toolkit::Column>(
      Widgets{BuildToolbar(), Make<toolkit::Expanded>(body, 1, kBodyKey)},
      FlexOptions{.crossAxisAlignment = toolkit::CrossAxisAlignment::stretch}));
}

WidgetPtr ShellScreen::BuildToolbar() const {
  // Enabling follows the two flags only, never the phase.
  const bool canGoBack = bridge_->canGoBack();
  const bool canGoForward = bridge_->canGoForward();
  // A null callback leaves a button disabled. Back and Forward follow their flags, while Reload,
  // Repair cache and Open in browser always send, even while starting.
  Widgets items{
      toolkit::Image::Asset(kLogoAsset, 32, 32),
      Make<toolkit::Padding>(EdgeInsets{12, 0, 16, 0},
                             Make<toolkit::Text>("Corventa", TextStyle(18, FontWeight::w700))),
      Make<toolkit::IconButton>(toolkit::Icons::arrow_back, pickText_("Précédent", "Back"),
                                canGoBack ? Send(bridge::kBack) : nullptr),
      Make<toolkit::IconButton>(toolkit::Icons::arrow_forward, pickText_("Suivant", "Forward"),
                                canGoForward ? Send(bridge::kForward) : nullptr),
      Make<toolkit::IconButton>(toolkit::Icons::refresh, pickText_("Actualiser", "Reload"),
                                Send(bridge::kReload)),
      Make<toolkit::Spacer>(),
      Make<toolkit::IconButton>(toolkit::Icons::cleaning_services_outlined,
                                pickText_("Réparer le cache", "Repair cache"),
                                Send(bridge::kRepairCache)),
      Make<toolkit::IconButton>(toolkit::Icons::open_in_browser,
                                pickText_("Ouvrir dans le navigateur", "Open in browser"),
                                Send(bridge::kOpenInBrowser)),
  };
  // Only the height is fixed here; the width comes from the column's stretch.
  return Make<toolkit::SizedBox>(
      std::nullopt, kToolbarHeight,
      Make<toolkit::ColoredBox>(
          kToolbarColor, Make<toolkit::Padding>(
                             EdgeInsets{16, 0, 8, 0},
                             Make<toolkit::Row>(std::move(items), FlexOptions{}, kToolbarRowKey))),
      kToolbarKey);
}

WidgetPtr ShellScreen::BuildStatusPanel(ShellPhase phase) const {
  Widgets items{toolkit::Image::Asset(kLogoAsset, 76, 76),
                Make<toolkit::SizedBox>(std::nullopt, 24)};
  const TextStyle messageStyle(16, FontWeight::w400);
  // Error form: the message, then an install button for runtimeMissing only, then Retry in all
  // three phases.
  if (ShowsErrorForm(phase)) {
    std::string message;
    if (phase == ShellPhase::runtimeMissing) {
      message = pickText_("Microsoft Edge WebView2 Runtime est nécessaire pour ouvrir Corventa.",
                          "Microsoft Edge WebView2 Runtime is required to open Corventa.");
    } else if (phase == ShellPhase::offline) {
      message = pickText_(
          "Impossible de se connecter à Corventa.\nVérifiez votre connexion Internet puis "
          "réessayez.",
          "Unable to connect to Corventa.\nCheck your Internet connection and try again.");
    } else {
      // Reached only for failed, since ShowsErrorForm admits only three phases.
      message = pickText_(
          "Corventa n’a pas pu démarrer. Réessayez ou ouvrez Corventa dans votre navigateur.",
          "Corventa could not start. Try again or open Corventa in your browser.");
    }
    items.push_back(Make<toolkit::Text>(message, messageStyle, toolkit::TextAlign::center));
    items.push_back(Make<toolkit::SizedBox>(std::nullopt, 24));
    if (phase == ShellPhase::runtimeMissing) {
      items.push_back(Make<toolkit::FilledButton>(
          pickText_("Installer WebView2 avec Microsoft", "Install WebView2 from Microsoft"),
          Send(bridge::kInstallRuntime)));
      items.push_back(Make<toolkit::SizedBox>(std::nullopt, 12));
    }
    // Retry sends the same reload command as the toolbar's Reload button.
    items.push_back(toolkit::FilledButton::WithIcon(
        toolkit::Icons::refresh, pickText_("Réessayer", "Retry"), Send(bridge::kReload)));
  } else {
    // starting and loading share this spinner and message; nothing tells them apart on screen.
    items.push_back(Make<toolkit::SizedBox>(28, 28, Make<toolkit::CircularProgressIndicator>(3)));
    items.push_back(Make<toolkit::SizedBox>(std::nullopt, 16));
    items.push_back(
        Make<toolkit::Text>(pickText_("Connexion à Corventa…", "Connecting to Corventa…"),
                            messageStyle, toolkit::TextAlign::center));
  }
  // The width is capped at kStatusPanelMaxWidth and the height is unbounded. With mainAxisSize
  // min, the column is only as tall as its children, so the Center around it can centre it.
  return Make<toolkit::ConstrainedBox>(
      toolkit::BoxConstraints{0, kStatusPanelMaxWidth, 0, toolkit::kInfinity},
      Make<toolkit::Padding>(
          EdgeInsets::All(24),
          Make<toolkit::Column>(
              std::move(items),
              FlexOptions{.mainAxisSize = toolkit::MainAxisSize::min,
                          .crossAxisAlignment = toolkit::CrossAxisAlignment::center})),
      kStatusPanelKey);
}

}  // namespace app
