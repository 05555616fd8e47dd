// The loader, the options object and environment/controller creation.
#include "platform/webview2/webview2_loader.h"
#include "runtime_fixture.h"

namespace {

// Adds nothing to RuntimeTest; the name only groups these cases.
class LoaderTest : public RuntimeTest {};

// Channels are set only through ICoreWebView2EnvironmentOptions7. The function uses EXPECT rather
// than ASSERT because a gtest ASSERT can only be used in a function returning void.
ComPtr<CoreWebView2EnvironmentOptions> StableOnlyOptions() {
  auto options = Make<CoreWebView2EnvironmentOptions>();
  ComPtr<ICoreWebView2EnvironmentOptions7> options7;
  EXPECT_EQ(options.As(&options7), S_OK);
  EXPECT_EQ(options7->put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS_STABLE), S_OK);
  return options;
}

TEST_F(LoaderTest, OptionsStartAtTheDefaultsAndRefuseAnEmptyChannelSet) {
  auto options = Make<CoreWebView2EnvironmentOptions>();
  EXPECT_EQ(TakeString([&](LPWSTR* s) { return options->get_TargetCompatibleBrowserVersion(s); }),
            u"156.0.4314.35");
  EXPECT_EQ(TakeString([&](LPWSTR* s) { return options->get_AdditionalBrowserArguments(s); }), u"");
  EXPECT_EQ(TakeString([&](LPWSTR* s) { return options->get_Language(s); }), u"");
  ComPtr<ICoreWebView2EnvironmentOptions7> options7;
  ASSERT_EQ(options.As(&options7), S_OK);
  COREWEBVIEW2_RELEASE_CHANNELS channels = COREWEBVIEW2_RELEASE_CHANNELS_NONE;
  options7->get_ReleaseChannels(&channels);
  // The default channel set has the four lowest bits set.
  EXPECT_EQ(static_cast<int>(channels), 0xF);
  // Both the empty set and the bit just above the default set, 0x10, are refused.
  EXPECT_EQ(options7->put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS_NONE), E_INVALIDARG);
  EXPECT_EQ(options7->put_ReleaseChannels(static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(0x10)),
            E_INVALIDARG);
}

// The probe and the creation pick a runtime the same way: a preview channel
// counts only when the options allow it.
TEST_F(LoaderTest, ProbeAndCreationHonourTheReleaseChannels) {
  struct Case {
    const char* name;
    wv::InstallState install;
    bool stableOnly;
    bool found;
  };
  // Only the preview-only install changes with the options: it is found with the default channels
  // and not with stable only. A stable install is always found, and no install never is.
  const Case cases[] = {
      {"stable, default channels", wv::InstallState::Stable, false, true},
      {"stable, stable only", wv::InstallState::Stable, true, true},
      {"preview, default channels", wv::InstallState::PreviewOnly, false, true},
      {"preview, stable only", wv::InstallState::PreviewOnly, true, false},
      {"nothing, default channels", wv::InstallState::None, false, false},
      {"nothing, stable only", wv::InstallState::None, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Resets first so that each row starts from a fresh runtime, unaffected by the install state
    // another row set.
    wv::ResetRuntime();
    wv::SetInstallState(c.install);
    ComPtr<CoreWebView2EnvironmentOptions> options =
        c.stableOnly ? StableOnlyOptions() : Make<CoreWebView2EnvironmentOptions>();

    // Seeded with a non-null pointer so the check below proves the probe writes null when it finds
    // nothing, rather than leaving the value untouched.
    LPWSTR version = reinterpret_cast<LPWSTR>(1);
    HRESULT probe =
        GetAvailableCoreWebView2BrowserVersionStringWithOptions(nullptr, options.Get(), &version);
    EXPECT_EQ(SUCCEEDED(probe), c.found);
    EXPECT_EQ(version != nullptr, c.found);
    if (version) {
      EXPECT_FALSE(std::u16string(version).empty());
    }
    // CoTaskMemFree accepts null, which covers the rows where nothing was found.
    CoTaskMemFree(version);

    int calls = 0;
    HRESULT create = CreateCoreWebView2EnvironmentWithOptions(
        nullptr, userDataFolder_.c_str(), options.Get(),
        Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            [&](HRESULT, ICoreWebView2Environment*) {
              ++calls;
              return S_OK;
            })
            .Get());
    // Creation agrees with the probe. The handler is called once, on a later pump, and only when
    // creation was accepted.
    EXPECT_EQ(SUCCEEDED(create), c.found);
    Pump();
    // A creation refused at once never calls its handler.
    EXPECT_EQ(calls, c.found ? 1 : 0);
  }
}

// With no runtime installed (the shipped program without a browser engine)
// the loader answers as on a machine without the runtime: no version, no
// environment, and the creation's handler is never called.
TEST_F(LoaderTest, WithNoRuntimeInstalledTheLoaderReportsItMissing) {
  // No backend at all, rather than one with nothing installed.
  wv::SetRuntimeBackend(nullptr);
  auto options = Make<CoreWebView2EnvironmentOptions>();
  LPWSTR version = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(
      GetAvailableCoreWebView2BrowserVersionStringWithOptions(nullptr, options.Get(), &version),
      wv::kNoRuntime);
  EXPECT_EQ(version, nullptr);

  int calls = 0;
  EXPECT_EQ(CreateCoreWebView2EnvironmentWithOptions(
                nullptr, userDataFolder_.c_str(), options.Get(),
                Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                    [&](HRESULT, ICoreWebView2Environment*) {
                      ++calls;
                      return S_OK;
                    })
                    .Get()),
            wv::kNoRuntime);
  Pump();
  EXPECT_EQ(calls, 0);
  // A refused creation makes no profile folder on disk.
  EXPECT_FALSE(std::filesystem::exists(NativeUserDataFolder()));
  // The options object is the loader's own and still offers the channels.
  ComPtr<ICoreWebView2EnvironmentOptions7> options7;
  EXPECT_EQ(options.As(&options7), S_OK);

  // ResetRuntime brings the simulated runtime back.
  wv::ResetRuntime();
  // Cleared so that what is freed below is only what the probe wrote.
  version = nullptr;
  EXPECT_EQ(
      GetAvailableCoreWebView2BrowserVersionStringWithOptions(nullptr, options.Get(), &version),
      S_OK);
  CoTaskMemFree(version);
}

TEST_F(LoaderTest, WithoutTheChannelInterfaceTheOptionsAllowEveryChannel) {
  // With the channel interface withheld, the options cannot be made stable-only. The probe
  // therefore finds the preview install, whose version string below differs from the default
  // stable one.
  wv::WithholdInterface(wv::OptionalInterface::EnvironmentOptions7);
  wv::SetInstallState(wv::InstallState::PreviewOnly);
  auto options = Make<CoreWebView2EnvironmentOptions>();
  ComPtr<ICoreWebView2EnvironmentOptions7> options7;
  EXPECT_EQ(options.As(&options7), E_NOINTERFACE);
  EXPECT_EQ(options7, nullptr);
  LPWSTR version = nullptr;
  EXPECT_EQ(
      GetAvailableCoreWebView2BrowserVersionStringWithOptions(nullptr, options.Get(), &version),
      S_OK);
  EXPECT_EQ(std::u16string(version), u"157.0.4350.0");
  CoTaskMemFree(version);
}

TEST_F(LoaderTest, EnvironmentArrivesLaterAndMakesTheProfileFolder) {
  auto options = StableOnlyOptions();
  // The language is carried into the environment's record, checked below.
  options->put_Language(u"fr-FR");
  ComPtr<ICoreWebView2Environment> environment;
  HRESULT result = E_FAIL;
  ASSERT_EQ(CreateCoreWebView2EnvironmentWithOptions(
                nullptr, userDataFolder_.c_str(), options.Get(),
                Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
                    [&](HRESULT hr, ICoreWebView2Environment* created) {
                      result = hr;
                      environment = created;
                      return S_OK;
                    })
                    .Get()),
            S_OK);
  // When the call returns, the handler has not run. The journal already holds one record, marked
  // not completed until the pump.
  EXPECT_EQ(environment, nullptr) << "delivered inside the call";
  ASSERT_EQ(wv::GetJournal().environments.size(), 1u);
  EXPECT_FALSE(wv::GetJournal().environments[0].completed);

  Pump();
  EXPECT_EQ(result, S_OK);
  ASSERT_NE(environment, nullptr);
  // Intermediate folders too, and the Windows path mapped to this file system.
  EXPECT_TRUE(std::filesystem::is_directory(NativeUserDataFolder()));
  const wv::EnvironmentRecord& record = wv::GetJournal().environments[0];
  EXPECT_TRUE(record.completed);
  // The record keeps the folder as passed, an empty browser folder for the null given, and the
  // stable-only channels and the language from the options.
  EXPECT_EQ(record.userDataFolder, userDataFolder_);
  EXPECT_EQ(record.browserExecutableFolder, u"");
  EXPECT_EQ(record.releaseChannels, COREWEBVIEW2_RELEASE_CHANNELS_STABLE);
  EXPECT_EQ(record.targetCompatibleBrowserVersion, u"156.0.4314.35");
  EXPECT_EQ(record.language, u"fr-FR");
  EXPECT_EQ(TakeString([&](LPWSTR* s) { return environment->get_BrowserVersionString(s); }),
            u"156.0.4314.35");
}

TEST_F(LoaderTest, ExistingProfileFolderIsKept) {
  // A folder that exists already is used as is: the marker file in it survives creation unchanged.
  std::filesystem::create_directories(NativeUserDataFolder());
  std::ofstream(NativeUserDataFolder() + "/marker") << "kept";
  ASSERT_NE(CreateEnvironment(), nullptr);
  EXPECT_EQ(ReadFile(NativeUserDataFolder() + "/marker"), "kept");
}

TEST_F(LoaderTest, CreationFailsAtOnceOrOnCompletionAsPlanned) {
  struct Case {
    const char* name;
    wv::RuntimeCall call;
    wv::FailureMode mode;
  };
  const Case cases[] = {
      {"environment at once", wv::RuntimeCall::CreateEnvironment, wv::FailureMode::Immediately},
      {"environment on completion", wv::RuntimeCall::CreateEnvironment,
       wv::FailureMode::OnCompletion},
      {"controller at once", wv::RuntimeCall::CreateController, wv::FailureMode::Immediately},
      {"controller on completion", wv::RuntimeCall::CreateController,
       wv::FailureMode::OnCompletion},
  };
  // The failure the runtime is told to give, checked below both as the value returned and as the
  // value delivered to the handler.
  const HRESULT kFailure = MakeHresult(0x80070002u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wv::ResetRuntime();
    ComPtr<ICoreWebView2Environment> environment;
    // Controller rows need a working environment to call into, so it is made before the failure is
    // planned.
    if (c.call == wv::RuntimeCall::CreateController) environment = CreateEnvironment();
    // Plans exactly one failure for the chosen call, either returned at once or delivered on
    // completion.
    wv::FailCalls(c.call, c.mode, kFailure, 1);

    int calls = 0;
    HRESULT delivered = S_OK;
    // Seeded with a non-null pointer so that delivering a null object is visible.
    IUnknown* object = reinterpret_cast<IUnknown*>(1);
    HRESULT returned;
    if (c.call == wv::RuntimeCall::CreateEnvironment) {
      returned = CreateCoreWebView2EnvironmentWithOptions(
          nullptr, userDataFolder_.c_str(), nullptr,
          Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
              [&](HRESULT hr, ICoreWebView2Environment* created) {
                ++calls;
                delivered = hr;
                object = created;
                return S_OK;
              })
              .Get());
    } else {
      returned = environment->CreateCoreWebView2Controller(
          parent_, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                       [&](HRESULT hr, ICoreWebView2Controller* created) {
                         ++calls;
                         delivered = hr;
                         object = created;
                         return S_OK;
                       })
                       .Get());
    }
    Pump();
    // Failing at once means the call returns the failure and the handler never runs. Failing on
    // completion means the call returns S_OK and the handler runs once with the failure and no
    // object.
    if (c.mode == wv::FailureMode::Immediately) {
      EXPECT_EQ(returned, kFailure);
      EXPECT_EQ(calls, 0);
    } else {
      EXPECT_EQ(returned, S_OK);
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(delivered, kFailure);
      EXPECT_EQ(object, nullptr);
    }
    // Planned for one call only: the next one works.
    if (c.call == wv::RuntimeCall::CreateEnvironment) {
      EXPECT_NE(CreateEnvironment(), nullptr);
    } else {
      EXPECT_NE(CreateView(environment.Get()).webView, nullptr);
    }
  }
}

TEST_F(LoaderTest, ControllerNeedsALiveParentWindow) {
  auto environment = CreateEnvironment();
  ASSERT_NE(environment, nullptr);
  // Created and then destroyed, so `gone` is a handle that no longer names a live window.
  HWND gone = CreateWindowExW(0, u"WebView2TestParent", u"gone", 0, 0, 0, 10, 10, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_TRUE(DestroyWindow(gone));
  int calls = 0;
  auto handler = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&](HRESULT, ICoreWebView2Controller*) {
        ++calls;
        return S_OK;
      });
  // A null parent and a destroyed one are both refused at once: no handler call and no controller
  // in the journal.
  EXPECT_TRUE(FAILED(environment->CreateCoreWebView2Controller(nullptr, handler.Get())));
  EXPECT_TRUE(FAILED(environment->CreateCoreWebView2Controller(gone, handler.Get())));
  Pump();
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(wv::GetJournal().controllers.empty());
}

// Held creations let a test decide when each controller arrives, and a
// controller arrives even if its parent window has gone meanwhile.
TEST_F(LoaderTest, HeldControllerCreationsCompleteWhenReleased) {
  auto environment = CreateEnvironment();
  // While held, each controller creation waits until the test releases it by its index.
  wv::HoldControllerCreations(true);
  HWND second = CreateWindowExW(0, u"WebView2TestParent", u"second", 0, 0, 0, 10, 10, nullptr,
                                nullptr, nullptr, nullptr);
  std::vector<std::pair<HRESULT, ComPtr<ICoreWebView2Controller>>> arrivals;
  auto handler = Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [&](HRESULT hr, ICoreWebView2Controller* created) {
        arrivals.emplace_back(hr, created);
        return S_OK;
      });
  ASSERT_EQ(environment->CreateCoreWebView2Controller(parent_, handler.Get()), S_OK);
  ASSERT_EQ(environment->CreateCoreWebView2Controller(second, handler.Get()), S_OK);
  Pump();
  EXPECT_TRUE(arrivals.empty());
  // Held creations are listed by parent window in call order, and ReleaseHeldControllerCreation
  // takes an index into that list.
  EXPECT_EQ(wv::HeldControllerCreations(), (std::vector<HWND>{parent_, second}));

  // The parent of index 1 is destroyed before its release, yet that release still delivers S_OK
  // and a controller. A dead parent is refused only at the time of the call.
  DestroyWindow(second);
  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(1));
  // The release posts the delivery rather than calling the handler inside it.
  EXPECT_TRUE(arrivals.empty()) << "delivered inside the release";
  Pump();
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].first, S_OK);
  EXPECT_NE(arrivals[0].second, nullptr);

  // A release may deliver a chosen failure: the handler gets E_ABORT and no controller. A second
  // release of index 0 returns false, since nothing is held there any more.
  ASSERT_TRUE(wv::ReleaseHeldControllerCreation(0, E_ABORT));
  EXPECT_FALSE(wv::ReleaseHeldControllerCreation(0));
  Pump();
  ASSERT_EQ(arrivals.size(), 2u);
  EXPECT_EQ(arrivals[1].first, E_ABORT);
  EXPECT_EQ(arrivals[1].second, nullptr);
}

}  // namespace
