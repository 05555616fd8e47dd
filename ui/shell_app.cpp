/*
 * Roots the UI: one shared ShellApp whose state owns the single BridgeController, starts it after
 * the first frame and disposes it with the state. Each build reads the platform locale once to
 * choose French or English, then wraps ShellScreen in a ListenableBuilder on the controller. Each
 * notification from the controller therefore builds a new ShellScreen with the same controller and
 * text picker.
 */
#include "ui/shell_app.h"

#include "platform/toolkit/framework/binding.h"
#include "platform/toolkit/framework/widgets.h"
#include "ui/shell_screen.h"

namespace app {

using toolkit::Make;

// An exact comparison of the language code alone; region and script are never read.
bool IsFrench(const toolkit::Locale& locale) {
  return locale.languageCode == "fr";
}

const std::shared_ptr<const ShellApp>& ShellApp::Instance() {
  // A function-local static, built on the first call and then returned to every caller.
  static const std::shared_ptr<const ShellApp> instance = Make<ShellApp>();
  return instance;
}

std::shared_ptr<toolkit::StateBase> ShellApp::CreateState() const {
  return std::make_shared<ShellAppState>();
}

void ShellAppState::InitState() {
  std::weak_ptr<toolkit::StateBase> weak = weak_from_this();
  context().binding().AddPostFrameCallback([weak] {
    // The cast holds because the captured weak pointer always comes from this ShellAppState.
    auto self = std::static_pointer_cast<ShellAppState>(weak.lock());
    // Removed before its first frame: the host is never contacted.
    if (!self || !self->mounted()) return;
    self->bridge()->start();
  });
}

const std::shared_ptr<BridgeController>& ShellAppState::bridge() {
  // Created with make_shared because the controller hands weak_from_this to its host-call handler
  // and its reply callbacks.
  if (!bridge_) bridge_ = std::make_shared<BridgeController>();
  return bridge_;
}

toolkit::WidgetPtr ShellAppState::Build(toolkit::BuildContext& context) {
  // Read once here; nothing this build reads makes the root build again, so
  // the language stays what it was at start-up.
  const bool isFrench = IsFrench(context.binding().PlatformLocale());
  // Both texts are always passed, and the choice rests on the flag captured here.
  PickText pickText = [isFrench](std::string_view french, std::string_view english) {
    return std::string(isFrench ? french : english);
  };
  std::shared_ptr<BridgeController> controller = bridge();

  toolkit::MaterialApp::Settings settings;
  settings.title = kAppTitle;
  settings.theme = toolkit::ThemeData::From(
      toolkit::ColorScheme::FromSeed(kSeedColor, toolkit::Brightness::light), kPageBackground);
  settings.themeMode = toolkit::ThemeMode::system;  // no dark theme: always light
  // The French choice reads the platform locale directly, so it does not depend on this list.
  settings.supportedLocales = {toolkit::Locale{"en", "", "US"}};
  settings.debugShowCheckedModeBanner = false;
  settings.home = Make<toolkit::ListenableBuilder>(
      controller, [controller, isFrench, pickText](toolkit::BuildContext&) -> toolkit::WidgetPtr {
        return Make<ShellScreen>(controller, isFrench, pickText);
      });
  return Make<toolkit::MaterialApp>(std::move(settings));
}

// Goes through bridge(), so there is always a controller to dispose, even when no build ran.
void ShellAppState::Dispose() {
  bridge()->dispose();
}

void main() {
  // The binding comes first: the BridgeController constructor and Build both read the binding.
  toolkit::WidgetsBinding::EnsureInitialized();
  toolkit::RunApp(ShellApp::Instance());
}

}  // namespace app
