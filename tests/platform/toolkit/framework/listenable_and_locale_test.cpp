/*
 * Checks the listener bookkeeping of ChangeNotifier and the parsing of locale tags. Counter only
 * re-exports two ChangeNotifier members as public, so the tests can fire and clear notifications
 * directly. The locale tests are table-driven over Locale::Parse and PlatformLocaleFrom.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolkit/framework/listenable.h"
#include "platform/toolkit/framework/locale.h"

namespace toolkit {
namespace {

class Counter : public ChangeNotifier {
 public:
  using ChangeNotifier::NotifyListeners;
  using ChangeNotifier::RemoveAllListeners;
};

TEST(ChangeNotifierTest, CallsListenersOnceEachInRegistrationOrder) {
  Counter counter;
  std::vector<int> calls;
  counter.AddListener([&] { calls.push_back(1); });
  ListenerId second = counter.AddListener([&] { calls.push_back(2); });
  counter.AddListener([&] { calls.push_back(3); });
  counter.NotifyListeners();
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));

  calls.clear();
  counter.RemoveListener(second);
  counter.RemoveListener(second);  // a second removal is harmless
  counter.NotifyListeners();
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
}

// During a notification, a listener removed before its turn is skipped at once, and a listener
// added during that pass does not run in it.
TEST(ChangeNotifierTest, ChangesDuringANotificationApplyFromTheNextOne) {
  Counter counter;
  std::vector<std::string> calls;
  ListenerId last = 0;
  counter.AddListener([&] {
    calls.push_back("first");
    // Removes a listener that has not run yet and adds a new one.
    counter.RemoveListener(last);
    counter.AddListener([&] { calls.push_back("added"); });
  });
  last = counter.AddListener([&] { calls.push_back("removed"); });
  counter.NotifyListeners();
  EXPECT_EQ(calls, (std::vector<std::string>{"first"}));

  calls.clear();
  counter.RemoveAllListeners();
  counter.NotifyListeners();
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(counter.HasListeners());
}

// Clearing every listener from inside the first one stops the second from running in the same
// pass.
TEST(ChangeNotifierTest, ListenerMayDropEveryListenerWhileRunning) {
  Counter counter;
  int later = 0;
  counter.AddListener([&] { counter.RemoveAllListeners(); });
  counter.AddListener([&] { ++later; });
  counter.NotifyListeners();
  EXPECT_EQ(later, 0);
}

TEST(LocaleTest, ParsesTagsIntoCanonicalParts) {
  struct Case {
    const char* tag;
    const char* language;
    const char* script;
    const char* country;
  };
  // Each row shows one normalisation. The language is lowercased, the script titlecased and the
  // country uppercased. An underscore separator is accepted, a suffix after the dot is dropped,
  // and a numeric region such as 419 is kept as given.
  const Case cases[] = {
      {"fr-CA", "fr", "", "CA"},
      {"fr_CA.UTF-8", "fr", "", "CA"},
      {"FR-be", "fr", "", "BE"},
      {"zh-hant-tw", "zh", "Hant", "TW"},
      {"es-419", "es", "", "419"},
      {"de", "de", "", ""},
      // Deprecated ISO 639 codes are replaced.
      {"iw-IL", "he", "", "IL"},
      {"in", "id", "", ""},
      {"ji", "yi", "", ""},
      {"jw", "jv", "", ""},
      {"mo-MD", "ro", "", "MD"},
      // Nothing that names a language: undetermined.
      {"", "und", "", ""},
      {"C", "und", "", ""},
      {"POSIX", "und", "", ""},
      {"12-CA", "und", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    Locale locale = Locale::Parse(c.tag);
    EXPECT_EQ(locale.languageCode, c.language);
    EXPECT_EQ(locale.scriptCode, c.script);
    EXPECT_EQ(locale.countryCode, c.country);
  }
}

// The first preferred tag wins; an empty list gives the undetermined language, whose tag is just
// und.
TEST(LocaleTest, PlatformLocaleIsTheFirstPreferredOrUndetermined) {
  EXPECT_EQ(PlatformLocaleFrom({"de-DE", "fr-CA"}).ToLanguageTag(), "de-DE");
  EXPECT_EQ(PlatformLocaleFrom({}).languageCode, "und");
  EXPECT_EQ(PlatformLocaleFrom({}).ToLanguageTag(), "und");
}

}  // namespace
}  // namespace toolkit
