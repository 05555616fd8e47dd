// Parsing and classifying URLs as the shell meets them: application pages,
// sign-in, storage, outside links and hostile strings. Reported per URL.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "webview_host/navigation_policy.h"

namespace {

std::vector<std::u16string> Mix() {
  const std::u16string app = AppOriginUrl;
  const std::u16string host = AppHost;
  std::vector<std::u16string> urls = {
      // Application pages (most of what a session sees).
      app,
      app + u"projects/8f3a2c/board?view=week#card-17",
      app + u"settings/profile",
      app + u"files/2024/Report%20Q3.pdf",
      app + u"search?q=budget+2024&page=2",
      u"HTTPS://" + host + u":443/a/./b/../c",
      std::u16string(AppBlobPrefix) + u"6f1d2c9e-3b7a-4f0e-9a51-0c8d7e6b5a41",
      // Sign-in and bot check.
      u"https://" + std::u16string(SignInHost) + u"/o/oauth2/v2/auth?client_id=123&scope=email",
      u"https://" + std::u16string(AuthDomainHost) +
          u"/__/auth/handler?apiKey=AIza&authType=signInViaPopup",
      u"https://" + std::u16string(RecaptchaHosts[0]) + u"/recaptcha/api2/anchor?ar=1&k=6Lc",
      u"about:blank",
      // Storage.
      u"https://" + std::u16string(StorageApiHost) + std::u16string(StorageApiPrefix) +
          u"users%2Fu1%2Fexport.csv?alt=media&token=9c1",
      u"https://" + std::u16string(CloudStorageHost) + std::u16string(CloudStoragePrefix) +
          u"exports/a.zip",
      // Outside links.
      u"https://www.example.com/docs/getting-started",
      u"https://github.com/corventa/issues/42",
      u"mailto:support@corventa.com?subject=Help",
      u"tel:+33123456789",
      u"http://example.com/",
      // Hostile strings.
      u"https://user:pass@" + host + u"/",
      u"https://" + host + u".evil.example/login",
      u"https://evil.example\\@" + host + u"/",
      u"https://0x7f.1/admin",
      u"https://[::ffff:127.0.0.1]/",
      u"javascript:alert(document.cookie)",
      u"mailto:a@example.com?body=%0D%0Abcc:all@example.com",
      app + u"a b",
      u"https://%61pp%2ecorventa%2ecom/",
      app + std::u16string(2000, u'x'),
  };
  return urls;
}

const std::vector<std::u16string>& Urls() {
  static const std::vector<std::u16string> urls = Mix();
  return urls;
}

void BM_ParseUrl(benchmark::State& state) {
  const auto& urls = Urls();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseUrl(urls[i]));
    if (++i == urls.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseUrl);

// One parse and one classification: the cost the target is set for.
void BM_ParseAndClassify(benchmark::State& state) {
  const auto& urls = Urls();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsAppOriginUrl(urls[i]));
    if (++i == urls.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndClassify);

// The same, one URL of the mix at a time: the median over the mix is the
// figure to compare with the target (the long hostile URL weighs on the mean).
void BM_ParseAndClassifyEach(benchmark::State& state) {
  const std::u16string& url = Urls()[static_cast<size_t>(state.range(0))];
  for (auto _ : state) benchmark::DoNotOptimize(IsAppOriginUrl(url));
  state.SetLabel(std::to_string(url.size()) + " characters");
}
BENCHMARK(BM_ParseAndClassifyEach)->DenseRange(0, static_cast<int>(Mix().size()) - 1);

// A navigation decision in the main view: up to three parses.
void BM_DecideNavigation(benchmark::State& state) {
  const auto& urls = Urls();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(DecideNavigation(urls[i], ViewKind::Main, true));
    if (++i == urls.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecideNavigation);

// Every classification of a URL, each parsing again, as the policy does.
void BM_AllClassifications(benchmark::State& state) {
  const auto& urls = Urls();
  size_t i = 0;
  for (auto _ : state) {
    const std::u16string& url = urls[i];
    benchmark::DoNotOptimize(IsAppOriginUrl(url) + IsAppBlobUrl(url) + IsSignInUrl(url) +
                             IsAllowedFrameUrl(url) + IsAllowedDownloadUrl(url) +
                             CanOpenExternally(url));
    if (++i == urls.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AllClassifications);

}  // namespace

BENCHMARK_MAIN();
