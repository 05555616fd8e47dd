// The profile on disk and clearing browsing data by kind.
#include "runtime_fixture.h"

namespace {

class ProfileTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    view_ = CreateDefaultView();
    ASSERT_NE(view_.webView, nullptr);
    // The profile is reached only through version 13 of the web view, and its clearing call only
    // through Profile2, so a runtime withholding either stops every test here in set-up.
    auto webView13 = view_.webView.try_query<ICoreWebView2_13>();
    ASSERT_NE(webView13, nullptr);
    ComPtr<ICoreWebView2Profile> profile;
    ASSERT_EQ(webView13->get_Profile(&profile), S_OK);
    profile_ = profile.try_query<ICoreWebView2Profile2>();
    ASSERT_NE(profile_, nullptr);
  }

  // Writes one "entry" = "value" record into each of the six stores that the cases check, so after
  // a clear each store's emptiness shows whether that kind was removed.
  void Fill() {
    for (auto kind :
         {COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE,
          COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE,
          COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE,
          COREWEBVIEW2_BROWSING_DATA_KINDS_SERVICE_WORKERS,
          COREWEBVIEW2_BROWSING_DATA_KINDS_PASSWORD_AUTOSAVE}) {
      wv::PutBrowsingData(userDataFolder_, kind, "entry", "value");
    }
  }

  // True when the store for `kind` in this fixture's user data folder holds at least one record.
  bool Has(COREWEBVIEW2_BROWSING_DATA_KINDS kind) {
    return !wv::BrowsingData(userDataFolder_, kind).empty();
  }

  // Clears and waits for the completion; returns the completion's result.
  HRESULT Clear(COREWEBVIEW2_BROWSING_DATA_KINDS kinds) {
    // A marker that stays in `completed` until the handler runs; if Clear returns it, no
    // completion was delivered during the pump.
    HRESULT completed = E_PENDING_SENTINEL;
    HRESULT call = profile_->ClearBrowsingData(
        kinds, Callback<ICoreWebView2ClearBrowsingDataCompletedHandler>([&](HRESULT hr) {
                 completed = hr;
                 return S_OK;
               }).Get());
    // A call that fails at once returns its own result, and the completion is not waited for.
    if (FAILED(call)) return call;
    // The completion must arrive asynchronously, so it must not have run before ClearBrowsingData
    // returned.
    EXPECT_EQ(completed, E_PENDING_SENTINEL) << "completed inside the call";
    // The handler runs only here, when queued window-thread work is dispatched.
    Pump();
    return completed;
  }

  static constexpr HRESULT E_PENDING_SENTINEL = MakeHresult(0x8000000Au);
  Hosted view_;
  ComPtr<ICoreWebView2Profile2> profile_;
};

TEST_F(ProfileTest, ClearingRemovesExactlyTheKindsAsked) {
  const auto cacheKinds =
      COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE | COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE;
  struct Case {
    const char* name;
    COREWEBVIEW2_BROWSING_DATA_KINDS kinds;
    bool cookies, diskCache, cacheStorage, localStorage, serviceWorkers, passwords;
  };
  // Each row gives the kinds to clear, then whether cookies, disk cache, cache storage, local
  // storage, service workers and passwords still hold data. For example, "all DOM storage" keeps
  // cookies, disk cache and passwords and empties the other three.
  const Case cases[] = {
      {"cache storage and disk cache", cacheKinds, true, false, false, true, true, true},
      {"cookies", COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES, false, true, true, true, true, true},
      {"all DOM storage", COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_DOM_STORAGE, true, true, false,
       false, false, true},
      {"all site data", COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_SITE, false, true, false, false, false,
       true},
      {"whole profile", COREWEBVIEW2_BROWSING_DATA_KINDS_ALL_PROFILE, false, false, false, false,
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Refilling on every row means each case starts with all six stores full, whatever the
    // previous case cleared.
    Fill();
    EXPECT_EQ(Clear(c.kinds), S_OK);
    EXPECT_EQ(Has(COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES), c.cookies);
    EXPECT_EQ(Has(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE), c.diskCache);
    EXPECT_EQ(Has(COREWEBVIEW2_BROWSING_DATA_KINDS_CACHE_STORAGE), c.cacheStorage);
    EXPECT_EQ(Has(COREWEBVIEW2_BROWSING_DATA_KINDS_LOCAL_STORAGE), c.localStorage);
    EXPECT_EQ(Has(COREWEBVIEW2_BROWSING_DATA_KINDS_SERVICE_WORKERS), c.serviceWorkers);
    EXPECT_EQ(Has(COREWEBVIEW2_BROWSING_DATA_KINDS_PASSWORD_AUTOSAVE), c.passwords);
  }
  // One journalled clear per case; the first entry pairs the user data folder with the first
  // case's combined kinds, written as a raw number.
  ASSERT_EQ(wv::GetJournal().clears.size(), std::size(cases));
  EXPECT_EQ(wv::GetJournal().clears[0],
            std::make_pair(userDataFolder_, static_cast<COREWEBVIEW2_BROWSING_DATA_KINDS>(0x110)));
}

TEST_F(ProfileTest, StoresLiveOnDiskUnderTheUserDataFolder) {
  wv::PutBrowsingData(userDataFolder_, COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES, "sid", "abc");
  // The cookie store is checked with the native path and forward slashes, while the profile path
  // below is reported in the Windows form the folder was given in.
  EXPECT_TRUE(
      std::filesystem::exists(NativeUserDataFolder() + "/EBWebView/Default/Network/Cookies"));
  // A second environment on the same folder sees the same profile.
  auto again = CreateEnvironment();
  Hosted other = CreateView(again.Get());
  ComPtr<ICoreWebView2Profile> profile;
  // The version-13 query is not checked here, because SetUp already asserted it for this runtime.
  other.webView.try_query<ICoreWebView2_13>()->get_Profile(&profile);
  EXPECT_EQ(TakeString([&](LPWSTR* s) { return profile->get_ProfilePath(s); }),
            userDataFolder_ + u"\\EBWebView\\Default");
  EXPECT_EQ(wv::BrowsingData(userDataFolder_, COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES)["sid"],
            "abc");
}

TEST_F(ProfileTest, FailedClearingRemovesNothing) {
  Fill();
  // OnCompletion: ClearBrowsingData itself succeeds and the handler gets E_FAIL, so Clear returns
  // E_FAIL after pumping, and the disk cache must survive.
  wv::FailCalls(wv::RuntimeCall::ClearBrowsingData, wv::FailureMode::OnCompletion, E_FAIL, 1);
  EXPECT_EQ(Clear(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE), E_FAIL);
  EXPECT_TRUE(Has(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE));

  // Immediately: ClearBrowsingData returns E_ACCESSDENIED itself, so Clear returns without
  // waiting, and again nothing is removed.
  wv::FailCalls(wv::RuntimeCall::ClearBrowsingData, wv::FailureMode::Immediately, E_ACCESSDENIED,
                1);
  EXPECT_EQ(Clear(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE), E_ACCESSDENIED);
  EXPECT_TRUE(Has(COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE));

  // No injected failure remains for these calls. An empty set of kinds and this flag value must
  // both be rejected with E_INVALIDARG, whether the call or the completion reports it.
  EXPECT_EQ(Clear(static_cast<COREWEBVIEW2_BROWSING_DATA_KINDS>(0)), E_INVALIDARG);
  EXPECT_EQ(Clear(static_cast<COREWEBVIEW2_BROWSING_DATA_KINDS>(0x10000)), E_INVALIDARG);
}

}  // namespace
