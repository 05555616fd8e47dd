// LoadIconW finds the executable's icons in its resource script: an icon is
// there only when the script declares it and its file is an icon.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win32/machine.h"
#include "platform/win32/resource_script.h"
#include "platform/win32/windowing.h"

namespace {

namespace fs = std::filesystem;
using platform::Machine;

const std::string kIcon("\0\0\1\0\1\0", 6);  // an .ico header with one image

class ResourceIconsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Machine::Reset();
    folder_ = fs::temp_directory_path() / ("corventa_rc_" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    fs::remove_all(folder_);
    Machine::Reset();
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  bool Loads(int id) {
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id)) != nullptr;
  }

  fs::path folder_;
};

TEST_F(ResourceIconsTest, TheBuildsResourceScriptOffersTheApplicationIcon) {
  EXPECT_EQ(platform::IconResourcesIn(platform::BuiltResourceFolder()),
            (std::map<int, fs::path>{{101, platform::BuiltResourceFolder() / "corventa.ico"}}));
  EXPECT_TRUE(Loads(101));
  EXPECT_FALSE(Loads(102));
}

TEST_F(ResourceIconsTest, OnlyDeclaredIconsWithAnIconFileAreFound) {
  Write("resource.h", "#pragma once\n#define IDI_MAIN 7\n#define IDI_OTHER 0x10\n");
  Write("app.rc",
        "#include \"resource.h\"\n"
        "IDI_MAIN ICON \"main.ico\"\n"      // by name
        "12 ICON \"numbered.ico\"\n"        // by number
        "IDI_OTHER ICON \"missing.ico\"\n"  // no such file
        "13 ICON \"picture.png\"\n"         // not an icon
        "IDI_UNDEFINED ICON \"main.ico\"\n"
        "14 BITMAP \"main.ico\"\n");
  Write("main.ico", kIcon);
  Write("numbered.ico", kIcon);
  Write("picture.png", "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(platform::IconResourcesIn(folder_),
            (std::map<int, fs::path>{{7, folder_ / "main.ico"}, {12, folder_ / "numbered.ico"}}));

  Machine::UseResourceFolder(folder_.string());
  EXPECT_TRUE(Loads(7));
  EXPECT_TRUE(Loads(12));
  for (int absent : {16, 13, 14, 101}) EXPECT_FALSE(Loads(absent)) << absent;
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(ResourceIconsTest, WithoutAScriptTheProgramHasNoIcons) {
  Write("main.ico", kIcon);
  Machine::UseResourceFolder(folder_.string());
  EXPECT_FALSE(Loads(101));
  Machine::UseResourceFolder((folder_ / "nowhere").string());
  EXPECT_FALSE(Loads(101));
  // The system's own icons do not come from the program.
  EXPECT_NE(LoadIconW(nullptr, IDI_APPLICATION), nullptr);
}

}  // namespace
