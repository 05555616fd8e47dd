// Loads the built data/app.so the way the engine does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/toolkit/framework/testing/fake_engine_host.h"
#include "platform/toolkit/ui_library_abi.h"

namespace {

using toolkit::testing::FakeEngineHost;

// Loads app.so as the engine would and drives it against a FakeEngineHost. The host's locale and
// asset folder are set before the entry point runs. One frame is drawn and its semantics are
// searched for the French connecting text. Teardown runs Shutdown, then destroys the UiLibrary,
// then unloads the library.
TEST(AppLibraryTest, EngineLoadsTheLibraryAndItsFirstFrameShowsTheConnectingPanel) {
  const std::string path = std::string(CORVENTA_DATA_DIR) + "/app.so";
  // RTLD_NOW resolves every symbol at load time, so a missing one fails here; RTLD_LOCAL keeps the
  // library's symbols from other libraries.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<decltype(&ToolkitUiLibraryMain)>(
      dlsym(library, toolkit::kUiLibraryEntryPoint));
  ASSERT_NE(entry, nullptr);
  // The library exports its entry point and nothing of the framework.
  EXPECT_EQ(dlsym(library, "_ZN7toolkit14WidgetsBinding8InstanceEv"), nullptr);

  FakeEngineHost host;
  host.SetPreferredLocales({"fr-CA"});
  host.SetAssetFolder(std::string(CORVENTA_DATA_DIR) + "/toolkit_assets");
  EXPECT_TRUE(std::filesystem::exists(host.AssetPath("assets/logos/iconCorventa_display.png")));
  const char* args[] = {"--some-flag", "value"};  // handed over, never read
  std::unique_ptr<toolkit::UiLibrary> ui(entry(&host, 2, args));
  ASSERT_NE(ui, nullptr);
  // Creating the UI only asks for a frame; the first bridge call is sent only after DrawFrame.
  EXPECT_TRUE(host.calls().empty());
  EXPECT_TRUE(host.frameRequested());

  ui->DrawFrame({1440, 900, 1.0});
  bool connecting = false;
  for (const auto& node : ui->Semantics()) {
    if (node.text == "Connexion \u00e0 Corventa\u2026") connecting = true;
  }
  EXPECT_TRUE(connecting);
  ASSERT_EQ(host.MethodsSent("com.corventa/webview2"), (std::vector<std::string>{"initialize"}));
  host.RunDueTasks();

  ui->Shutdown();
  EXPECT_FALSE(host.HasHandler("com.corventa/webview2"));
  // The UiLibrary is destroyed before dlclose, since its destructor's code lives in the library.
  ui.reset();
  dlclose(library);
}

}  // namespace
