// ShellExecuteExW: every launch is recorded and the launch responder decides.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/desktop_control.h"
#include "platform/win32/shell.h"
#include "platform/win32/windowing.h"

namespace {

namespace desktop = platform::desktop;

// Reset runs in both SetUp and TearDown, so recorded launches, scripted results and the responder
// never carry over between tests.
class ShellExecuteTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop::Reset(); }
  void TearDown() override { desktop::Reset(); }

  // The structure as the product fills it to open a URL in the browser.
  static SHELLEXECUTEINFOW OpenUrl(LPCWSTR url) {
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    // No window is created for this owner handle. It is only compared back against the launch
    // record.
    info.hwnd = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1234));
    info.lpVerb = u"open";
    info.lpFile = url;
    info.nShow = SW_SHOWNORMAL;
    return info;
  }
};

TEST_F(ShellExecuteTest, RecordsEachLaunchAndSucceedsByDefault) {
  SHELLEXECUTEINFOW info = OpenUrl(u"https://app.example/path?q=1");
  ASSERT_TRUE(ShellExecuteExW(&info));
  // Success is reported as an hInstApp above 32.
  EXPECT_GT(reinterpret_cast<INT_PTR>(info.hInstApp), 32);

  auto launches = desktop::ShellLaunches();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].owner, info.hwnd);
  EXPECT_EQ(launches[0].verb, u"open");
  EXPECT_EQ(launches[0].file, u"https://app.example/path?q=1");
  EXPECT_EQ(launches[0].parameters, u"");
  EXPECT_EQ(launches[0].directory, u"");
  // 0x500 is SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI as OpenUrl sets them. The parameters and
  // directory OpenUrl leaves null are recorded as empty strings.
  EXPECT_EQ(launches[0].mask, 0x500u);
  EXPECT_EQ(launches[0].show, SW_SHOWNORMAL);
  EXPECT_EQ(launches[0].error, ERROR_SUCCESS);
}

TEST_F(ShellExecuteTest, ScriptAndResponderDecideFailures) {
  // Scripted results are used one per launch, in order, before the responder. The two https URLs
  // take the script, and the next two fall through to the responder.
  desktop::ScriptShellLaunchResults({ERROR_NO_ASSOCIATION, ERROR_SUCCESS});
  desktop::SetShellLaunchResponder([](const desktop::ShellLaunch& launch) -> DWORD {
    return launch.file.rfind(u"mailto:", 0) == 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
  struct Case {
    LPCWSTR url;
    BOOL result;
    DWORD error;
    INT_PTR instApp;
  };
  // A failing launch returns FALSE, sets the last error and stores the matching SE_ERR code in
  // hInstApp. The instApp of succeeding cases is not checked.
  const Case cases[] = {
      {u"https://a.example/", FALSE, ERROR_NO_ASSOCIATION, SE_ERR_NOASSOC},  // script
      {u"https://b.example/", TRUE, 0, 42},                                  // script
      {u"mailto:x@example.com", TRUE, 0, 42},                                // responder
      {u"tel:+15550100", FALSE, ERROR_FILE_NOT_FOUND, SE_ERR_FNF},           // responder
  };
  for (const Case& c : cases) {
    // Each UTF-16 unit is narrowed to one char, which reads correctly only for ASCII URLs such as
    // these.
    SCOPED_TRACE(std::string(c.url, c.url + std::u16string_view(c.url).size()));
    SHELLEXECUTEINFOW info = OpenUrl(c.url);
    SetLastError(0);
    EXPECT_EQ(ShellExecuteExW(&info), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    if (!c.result) {
      EXPECT_EQ(reinterpret_cast<INT_PTR>(info.hInstApp), c.instApp);
    }
  }
  // Failed launches are recorded as well, so all four count.
  EXPECT_EQ(desktop::ShellLaunches().size(), 4u);
}

TEST_F(ShellExecuteTest, RejectsAMalformedStructure) {
  SetLastError(0);
  EXPECT_FALSE(ShellExecuteExW(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  SHELLEXECUTEINFOW info = OpenUrl(u"https://a.example/");
  // A cbSize of 4 is refused like a null pointer, and neither call is recorded as a launch.
  info.cbSize = 4;
  EXPECT_FALSE(ShellExecuteExW(&info));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(desktop::ShellLaunches().empty());
}

}  // namespace
