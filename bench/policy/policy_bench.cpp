// Parsing and classifying URLs as the shell meets them: application pages,
// sign-in, storage, outside links and hostile strings. Reported per URL.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/policy/policy_corpus.h"
#include "webview_host/navigation_policy.h"

using namespace corventa;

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

// The corpus the target is set for, and that bench/policy/node_url_bench.js
// runs Node's URL parser over in the same bench.sh run.
constexpr size_t kCorpusSize = 100000;
constexpr uint64_t kCorpusSeed = 0xC0DE15;

const std::vector<std::u16string>& Corpus() {
  static const std::vector<std::u16string> corpus = MakePolicyCorpus(kCorpusSize, kCorpusSeed);
  return corpus;
}

// Parse and application-origin test over the whole corpus, per URL: the
// median of several passes, so a pass disturbed by the machine's other work
// does not decide the figure.
void BM_CorpusOriginTest(benchmark::State& state) {
  const auto& corpus = Corpus();
  constexpr int kPasses = 11;
  for (auto _ : state) {
    std::vector<double> perUrl;
    size_t hits = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
      const auto start = std::chrono::steady_clock::now();
      for (const std::u16string& url : corpus) hits += IsAppOriginUrl(url);
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      perUrl.push_back(elapsed.count() / static_cast<double>(corpus.size()));
    }
    benchmark::DoNotOptimize(hits);
    std::nth_element(perUrl.begin(), perUrl.begin() + kPasses / 2, perUrl.end());
    state.SetIterationTime(perUrl[kPasses / 2]);
    state.SetLabel("per URL, median of " + std::to_string(kPasses) + " passes over " +
                   std::to_string(corpus.size()) + " URLs");
    state.counters["origin"] = static_cast<double>(hits / kPasses);
  }
}
BENCHMARK(BM_CorpusOriginTest)->UseManualTime()->Iterations(1)->Unit(benchmark::kNanosecond);

}  // namespace

// "--corpus_out=<file>" writes the corpus as JSON (for the Node run) and exits.
int main(int argc, char** argv) {
  constexpr const char* kCorpusOut = "--corpus_out=";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kCorpusOut, std::strlen(kCorpusOut)) != 0) continue;
    std::FILE* file = std::fopen(argv[i] + std::strlen(kCorpusOut), "wb");
    if (!file) return 1;
    const std::string json = PolicyCorpusJson(Corpus());
    const bool written = std::fwrite(json.data(), 1, json.size(), file) == json.size();
    return std::fclose(file) == 0 && written ? 0 : 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
