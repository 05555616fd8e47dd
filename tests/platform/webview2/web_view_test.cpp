// Controllers, settings, optional interfaces and event registration.
#include "runtime_fixture.h"

namespace {

class WebViewTest : public RuntimeTest {};

TEST_F(WebViewTest, ControllerStateIsJournalledAndCloseStopsTheView) {
  Hosted view = CreateDefaultView();
  ASSERT_NE(view.webView, nullptr);
  // Exactly one controller is journalled, and it is tied to the fixture's parent window and to the
  // created web view.
  ASSERT_EQ(wv::GetJournal().controllers.size(), 1u);
  EXPECT_EQ(wv::GetJournal().controllers[0].parent, parent_);
  EXPECT_EQ(wv::GetJournal().controllers[0].webView, view.id);
  EXPECT_EQ(wv::WebViewInWindow(parent_), view.id);

  EXPECT_EQ(view.controller->put_IsVisible(FALSE), S_OK);
  EXPECT_EQ(view.controller->put_Bounds(RECT{0, 64, 800, 600}), S_OK);
  EXPECT_EQ(view.controller->NotifyParentWindowPositionChanged(), S_OK);
  auto controller2 = view.controller.try_query<ICoreWebView2Controller2>();
  ASSERT_NE(controller2, nullptr);
  // COREWEBVIEW2_COLOR is ordered A, R, G, B, so the journal must show R 244 and B 250.
  EXPECT_EQ(controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 244, 248, 250}), S_OK);

  const wv::ControllerRecord& record = wv::GetJournal().controllers[0];
  EXPECT_FALSE(record.visible);
  EXPECT_EQ(record.bounds, (RECT{0, 64, 800, 600}));
  // The single NotifyParentWindowPositionChanged call is counted once.
  EXPECT_EQ(record.parentPositionNotifications, 1);
  ASSERT_TRUE(record.defaultBackgroundColor.has_value());
  EXPECT_EQ(record.defaultBackgroundColor->R, 244);
  EXPECT_EQ(record.defaultBackgroundColor->B, 250);
  BOOL visible = TRUE;
  view.controller->get_IsVisible(&visible);
  EXPECT_FALSE(visible);

  EXPECT_EQ(view.controller->Close(), S_OK);
  // A second Close also succeeds: closing is idempotent.
  EXPECT_EQ(view.controller->Close(), S_OK);
  EXPECT_TRUE(wv::GetJournal().controllers[0].closed);
  // Closing detaches the web view from the parent window.
  EXPECT_EQ(wv::WebViewInWindow(parent_), wv::kNoWebView);
  ComPtr<ICoreWebView2> again;
  // After Close, calls on both the controller and the web view fail.
  EXPECT_TRUE(FAILED(view.controller->get_CoreWebView2(&again)));
  EXPECT_TRUE(FAILED(view.controller->put_IsVisible(TRUE)));
  EXPECT_TRUE(FAILED(view.webView->Navigate(u"https://app.example/")));
}

TEST_F(WebViewTest, ReleasingAControllerWithoutClosingItClosesIt) {
  Hosted view = CreateDefaultView();
  // Both references are dropped without Close; releasing the last one must mark the controller
  // closed.
  view.webView = nullptr;
  view.controller = nullptr;
  EXPECT_TRUE(wv::GetJournal().controllers[0].closed);
}

TEST_F(WebViewTest, SettingsStartEnabledAndChangesAreJournalled) {
  Hosted view = CreateDefaultView();
  ComPtr<ICoreWebView2Settings> settings;
  // Reading the settings must not change them. The journal keeps them per web view id, and they
  // start enabled.
  ASSERT_EQ(view.webView->get_Settings(&settings), S_OK);
  const wv::SettingsValues& values = wv::GetJournal().settings.at(view.id);
  EXPECT_TRUE(values.isWebMessageEnabled);
  EXPECT_TRUE(values.areDevToolsEnabled);
  EXPECT_TRUE(values.isScriptEnabled);

  settings->put_IsWebMessageEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  const wv::SettingsValues& after = wv::GetJournal().settings.at(view.id);
  EXPECT_FALSE(after.isWebMessageEnabled);
  EXPECT_FALSE(after.areHostObjectsAllowed);
  EXPECT_FALSE(after.areDevToolsEnabled);
  EXPECT_FALSE(after.isStatusBarEnabled);
  EXPECT_FALSE(after.areDefaultContextMenusEnabled);
  // Settings that were not written keep their enabled defaults.
  EXPECT_TRUE(after.isScriptEnabled);
  EXPECT_TRUE(after.isBuiltInErrorPageEnabled);
  BOOL value = TRUE;
  settings->get_AreDevToolsEnabled(&value);
  EXPECT_FALSE(value);
}

TEST_F(WebViewTest, OptionalInterfacesCanBeWithheldOneByOne) {
  struct Case {
    const char* name;
    std::optional<wv::OptionalInterface> withheld;
    // Which of the four optional interfaces must still answer when `withheld` is taken away.
    bool controller2, webView4, webView13, profile2;
  };
  const Case cases[] = {
      {"nothing withheld", std::nullopt, true, true, true, true},
      {"Controller2", wv::OptionalInterface::Controller2, false, true, true, true},
      // A runtime without version 4 has no newer version either.
      {"WebView2_4", wv::OptionalInterface::WebView2_4, true, false, false, true},
      {"WebView2_13", wv::OptionalInterface::WebView2_13, true, true, false, true},
      {"Profile2", wv::OptionalInterface::Profile2, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resetting per row means only this row's interface is withheld; the previous row's view is
    // already released at the end of its iteration.
    wv::ResetRuntime();
    if (c.withheld) wv::WithholdInterface(*c.withheld);
    Hosted view = CreateDefaultView();
    ASSERT_NE(view.webView, nullptr);
    EXPECT_EQ(view.controller.try_query<ICoreWebView2Controller2>() != nullptr, c.controller2);
    EXPECT_EQ(view.webView.try_query<ICoreWebView2_4>() != nullptr, c.webView4);
    EXPECT_EQ(view.webView.try_query<ICoreWebView2_13>() != nullptr, c.webView13);
    // Version 3 is expected in every row, withheld or not.
    EXPECT_NE(view.webView.try_query<ICoreWebView2_3>(), nullptr);

    // The profile is reached through version 13 only.
    if (auto webView13 = view.webView.try_query<ICoreWebView2_13>()) {
      ComPtr<ICoreWebView2Profile> profile;
      ASSERT_EQ(webView13->get_Profile(&profile), S_OK);
      EXPECT_EQ(profile.try_query<ICoreWebView2Profile2>() != nullptr, c.profile2);
    }
  }
}

TEST_F(WebViewTest, HandlersStayRegisteredUntilRemovedByToken) {
  Hosted view = CreateDefaultView();
  int first = 0, second = 0;
  EventRegistrationToken firstToken{}, secondToken{};
  auto count = [](int* counter) {
    return Callback<ICoreWebView2NavigationStartingEventHandler>(
        [counter](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) {
          ++*counter;
          return S_OK;
        });
  };
  ASSERT_EQ(view.webView->add_NavigationStarting(count(&first).Get(), &firstToken), S_OK);
  ASSERT_EQ(view.webView->add_NavigationStarting(count(&second).Get(), &secondToken), S_OK);
  EXPECT_NE(firstToken.value, secondToken.value);
  // firstToken is passed again here; the removal below still stops only the first handler, so the
  // rejected add must leave it unchanged.
  EXPECT_EQ(view.webView->add_NavigationStarting(nullptr, &firstToken), E_INVALIDARG);

  // Each navigation, once pumped, raises NavigationStarting once per registered handler: 2 and 2
  // after two loads.
  view.webView->Navigate(u"https://app.example/a");
  Pump();
  view.webView->Navigate(u"https://app.example/b");
  Pump();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);

  // After removal only the second handler counts, going from 2 to 3.
  view.webView->remove_NavigationStarting(firstToken);
  view.webView->Navigate(u"https://app.example/c");
  Pump();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 3);
}

}  // namespace
