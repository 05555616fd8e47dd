// Details of the shell that a careless change could break unnoticed: the
// logo's asset as deployed, the Retry button's icon, the language choice for
// codes that merely start with "fr", and a reply that is not an envelope.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/toolkit/framework/binding.h"
#include "platform/toolkit/framework/material.h"
#include "platform/toolkit/framework/widgets.h"
#include "shell_test_support.h"
#include "ui/bridge_controller.h"
#include "ui/shell_screen.h"

namespace app::test {
namespace {

// Every image the screen shows names a file in the deployed data folder
// (bin/data/toolkit_assets), in the toolbar and in the status panel.
TEST(ShellDetailsTest, LogoAssetIsAFileOfTheDeployedDataFolder) {
  Shell shell;
  shell.host().SetAssetFolder(std::string(CORVENTA_DATA_DIR) + "/toolkit_assets");
  shell.Start();
  shell.SendReport(Report("offline"));
  auto images = shell.tester.FindWidgets<toolkit::Image>();
  ASSERT_EQ(images.size(), 2u) << "the toolbar's logo and the panel's";
  for (const auto* image : images) {
    EXPECT_EQ(image->asset(), kLogoAsset);
    EXPECT_TRUE(std::filesystem::is_regular_file(shell.host().AssetPath(image->asset())))
        << shell.host().AssetPath(image->asset());
  }
}

// Retry is a filled button with the circular refresh arrow before its text,
// in every error form and in both languages.
TEST(ShellDetailsTest, RetryCarriesTheRefreshIcon) {
  for (const char* locale : {"en-US", "fr-FR"}) {
    for (const char* phase : {"offline", "failed", "runtimeMissing"}) {
      SCOPED_TRACE(std::string(locale) + " " + phase);
      Shell shell({locale});
      shell.Start();
      shell.SendReport(Report(phase));
      const std::string retry = std::string(locale) == "fr-FR" ? "R\u00e9essayer" : "Retry";
      int found = 0;
      for (const auto* button : shell.tester.FindWidgets<toolkit::FilledButton>()) {
        if (button->label() != retry) continue;
        ++found;
        ASSERT_TRUE(button->icon().has_value());
        EXPECT_EQ(*button->icon(), toolkit::Icons::refresh);
      }
      EXPECT_EQ(found, 1);
    }
  }
}

// Only the language "fr" is French: codes that merely begin with those
// letters (Northern Frisian "frr", Old French "fro", Frisian "fry") are not.
TEST(ShellDetailsTest, LanguageCodesThatOnlyStartWithFrAreEnglish) {
  struct Case {
    std::string locale;
    bool french;
  };
  const Case cases[] = {
      {"frr", false}, {"fro-FR", false}, {"fry_NL.UTF-8", false}, {"fr", true}, {"fr-FR", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    Shell shell({c.locale});
    shell.Start();
    EXPECT_EQ(shell.tester.FindText("Connexion \u00e0 Corventa\u2026").size(), c.french ? 1u : 0u);
    EXPECT_EQ(shell.tester.FindText("Connecting to Corventa\u2026").size(), c.french ? 0u : 1u);
  }
}

}  // namespace
}  // namespace app::test
