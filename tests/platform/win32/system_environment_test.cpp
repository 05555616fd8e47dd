// Environment variables, the user's language, and the defaults taken from
// the real process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/win32/desktop_control.h"
#include "platform/win32/system.h"
#include "platform/win32/windowing.h"

namespace {

namespace desktop = platform::desktop;

class EnvironmentTest : public ::testing::Test {
 protected:
  void SetUp() override { desktop::Reset(); }
  void TearDown() override { desktop::Reset(); }
};

TEST_F(EnvironmentTest, GetFollowsTheWindowsReturnConventions) {
  desktop::SetEnvironmentValue(u"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", u"--flag");
  desktop::SetEnvironmentValue(u"EMPTY", u"");

  // Sixteen units hold "--flag" and its terminator with room to spare.
  WCHAR buffer[16];
  // Asked for its size: the length with the terminator.
  SetLastError(0);
  // "--flag" is six units, so measuring gives 7.
  EXPECT_EQ(GetEnvironmentVariableW(u"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", nullptr, 0), 7u);
  // Too small, even by the terminator alone: the size needed.
  EXPECT_EQ(GetEnvironmentVariableW(u"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", buffer, 6), 7u);
  // Large enough: the length without the terminator, and the value.
  EXPECT_EQ(GetEnvironmentVariableW(u"webview2_additional_browser_arguments", buffer, 16), 6u);
  // The lookup above used the lower-case name and still found the variable.
  EXPECT_EQ(std::u16string(buffer), u"--flag");

  // Empty: 1 when measured, 0 with no error when read.
  EXPECT_EQ(GetEnvironmentVariableW(u"EMPTY", nullptr, 0), 1u);
  // The error is set beforehand so the check proves a successful read of an empty value clears it.
  SetLastError(ERROR_INVALID_HANDLE);
  EXPECT_EQ(GetEnvironmentVariableW(u"EMPTY", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // The buffer receives only the terminator.
  EXPECT_EQ(buffer[0], 0);

  // Unset: 0 and ERROR_ENVVAR_NOT_FOUND, measured or read.
  for (LPWSTR out : {static_cast<LPWSTR>(nullptr), static_cast<LPWSTR>(buffer)}) {
    SetLastError(0);
    // The buffer size is 0 when measuring and 16 when reading.
    EXPECT_EQ(GetEnvironmentVariableW(u"WEBVIEW2_USER_DATA_FOLDER", out, out ? 16 : 0), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
  }
}

TEST_F(EnvironmentTest, SetReplacesWithoutRegardToCaseAndNullRemoves) {
  // PATH replaces the value stored under Path rather than adding a second variable.
  EXPECT_TRUE(SetEnvironmentVariableW(u"Path", u"one"));
  EXPECT_TRUE(SetEnvironmentVariableW(u"PATH", u"two"));
  EXPECT_EQ(desktop::EnvironmentValue(u"path"), u"two");
  EXPECT_TRUE(SetEnvironmentVariableW(u"path", nullptr));
  EXPECT_EQ(desktop::EnvironmentValue(u"PATH"), std::nullopt);

  // An empty name or a name containing '=' is refused with ERROR_INVALID_PARAMETER.
  for (LPCWSTR bad : {u"", u"A=B"}) {
    SetLastError(0);
    EXPECT_FALSE(SetEnvironmentVariableW(bad, u"x"));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
}

// fr-CA keeps its own language id, the other French tags get the fr-FR id, and unknown or empty
// tags fall back to the en-US id.
TEST_F(EnvironmentTest, UserLanguageGivesTheWindowsLanguageAndTheToolkitLocales) {
  struct Case {
    std::string tag;
    LANGID id;
    bool french;
  };
  const Case cases[] = {
      {"fr-FR", 0x040C, true},  {"fr-CA", 0x0C0C, true},  {"fr", 0x040C, true},
      {"fr-SN", 0x040C, true},  {"en-US", 0x0409, false}, {"en-GB", 0x0809, false},
      {"de-DE", 0x0407, false}, {"", 0x0409, false},      {"xx-YY", 0x0409, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    desktop::SetUserLanguage(c.tag);
    EXPECT_EQ(GetUserDefaultUILanguage(), c.id);
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH, c.french);
    // The preferred locales repeat the tag as given, even xx-YY, which has no id of its own; an
    // empty tag becomes en-US.
    std::vector<std::string> expected = {c.tag.empty() ? "en-US" : c.tag};
    EXPECT_EQ(platform::UserPreferredLocales(), expected);
  }
  // With several languages the first decides the id, and the locales keep their order.
  desktop::SetUserLanguages({"fr-CA", "en-US"});
  EXPECT_EQ(GetUserDefaultUILanguage(), 0x0C0C);
  EXPECT_EQ(platform::UserPreferredLocales(), (std::vector<std::string>{"fr-CA", "en-US"}));
}

// The codeset after '.' and the modifier after '@' are dropped and '_' becomes '-'; C, C.UTF-8,
// POSIX, the empty name and 1234 give no tag.
TEST(LanguageTagFromLocale, ReadsPosixLocaleNames) {
  struct Case {
    const char* locale;
    const char* tag;
  };
  const Case cases[] = {
      {"fr_CA.UTF-8", "fr-CA"},
      {"fr_FR", "fr-FR"},
      {"de_DE.UTF-8@euro", "de-DE"},
      {"en", "en"},
      {"pt_BR.utf8", "pt-BR"},
      {"ca_ES@valencia", "ca-ES"},
      {"C", ""},
      {"C.UTF-8", ""},
      {"POSIX", ""},
      {"", ""},
      {"1234", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(platform::LanguageTagFromLocale(c.locale), c.tag);
  }
}

// Sets and restores the real process environment around a test.
class ProcessEnvironment {
 public:
  // Each name's value, or its absence, is saved and the variable unset, so a test starts with none
  // of them.
  ProcessEnvironment(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
      unsetenv(name);
    }
  }
  // Variables that were absent are unset again rather than left holding the test's value.
  ~ProcessEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// LANGUAGE, LC_ALL, LC_MESSAGES and LANG are tried in that order and the first non-empty one
// decides; C and POSIX decide too, giving en-US, so POSIX in LC_ALL wins over a French LANG.
TEST_F(EnvironmentTest, ProcessDefaultsTakeTheLanguageFromTheFirstNonEmptyVariable) {
  ProcessEnvironment saved({"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"});
  struct Case {
    const char* name;
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    std::vector<std::string> locales;
    LANGID id;
  };
  // A LANGUAGE list such as fr_CA:fr:en gives one locale per entry, and its first entry sets the
  // id.
  const Case cases[] = {
      {"LANG only", nullptr, nullptr, nullptr, "fr_CA.UTF-8", {"fr-CA"}, 0x0C0C},
      {"LC_MESSAGES before LANG",
       nullptr,
       nullptr,
       "de_DE.UTF-8",
       "fr_FR.UTF-8",
       {"de-DE"},
       0x0407},
      {"LC_ALL before LC_MESSAGES", nullptr, "fr_FR.UTF-8", "de_DE.UTF-8", "", {"fr-FR"}, 0x040C},
      {"empty LANGUAGE is skipped", "", nullptr, nullptr, "fr_CA.UTF-8", {"fr-CA"}, 0x0C0C},
      {"LANGUAGE list",
       "fr_CA:fr:en",
       "de_DE.UTF-8",
       nullptr,
       nullptr,
       {"fr-CA", "fr", "en"},
       0x0C0C},
      {"C is undetermined", nullptr, nullptr, nullptr, "C.UTF-8", {"en-US"}, 0x0409},
      {"POSIX decides even before LANG",
       nullptr,
       "POSIX",
       nullptr,
       "fr_FR.UTF-8",
       {"en-US"},
       0x0409},
      {"nothing set", nullptr, nullptr, nullptr, nullptr, {"en-US"}, 0x0409},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All four are set or unset in each case, so nothing from an earlier case remains.
    const std::pair<const char*, const char*> vars[] = {{"LANGUAGE", c.language},
                                                        {"LC_ALL", c.lcAll},
                                                        {"LC_MESSAGES", c.lcMessages},
                                                        {"LANG", c.lang}};
    for (const auto& [name, value] : vars) {
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    const char* argv[] = {"corventa"};
    // Each call recomputes the defaults from the current environment.
    platform::ApplyServiceDefaultsFromProcess(1, argv);
    EXPECT_EQ(platform::UserPreferredLocales(), c.locales);
    EXPECT_EQ(GetUserDefaultUILanguage(), c.id);
  }
}

TEST_F(EnvironmentTest, ProcessDefaultsTakeFoldersEnvironmentAndCommandLine) {
  ProcessEnvironment saved({"XDG_DATA_HOME", "HOME", "CORVENTA_TEST_VALUE"});
  // With XDG_DATA_HOME unset, local application data is .local/share under HOME.
  setenv("HOME", "/home/someone", 1);
  // UTF-8 bytes in the environment arrive converted to UTF-16.
  setenv("CORVENTA_TEST_VALUE", "caf\xC3\xA9", 1);
  const char* argv[] = {"/opt/Corventa/corventa", "one", "two words"};

  platform::ApplyServiceDefaultsFromProcess(3, argv);
  PWSTR path = nullptr;
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
  EXPECT_EQ(std::u16string(path), u"/home/someone/.local/share");
  CoTaskMemFree(path);
  EXPECT_EQ(desktop::EnvironmentValue(u"CORVENTA_TEST_VALUE"), u"caf\u00e9");
  // The command line is rebuilt from argv, quoting only the argument that contains a space.
  EXPECT_EQ(std::u16string(GetCommandLineW()), u"/opt/Corventa/corventa one \"two words\"");

  // An absolute XDG_DATA_HOME becomes the local application data folder itself.
  setenv("XDG_DATA_HOME", "/srv/data", 1);
  platform::ApplyServiceDefaultsFromProcess(3, argv);
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
  EXPECT_EQ(std::u16string(path), u"/srv/data");
  CoTaskMemFree(path);

  // A relative XDG_DATA_HOME is ignored, as the base directory rules say.
  setenv("XDG_DATA_HOME", "relative/data", 1);
  platform::ApplyServiceDefaultsFromProcess(3, argv);
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path), S_OK);
  EXPECT_EQ(std::u16string(path), u"/home/someone/.local/share");
  CoTaskMemFree(path);
}

}  // namespace
