// Faults of the browser's own processes and stores, and the way out of each:
// a dead network process is the browser process exiting, and a new
// environment on the same folder works again (proxy and certificate trust
// included); a hung web process is an unresponsive renderer; a corrupt cookie
// store is replaced by a fresh one that keeps what is set afterwards.
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "platform/win32/paths.h"
#include "webkit_fixture.h"

namespace webkit_test {
namespace {

namespace fs = std::filesystem;

constexpr char16_t kApp[] = u"https://app.corventa.com/";
constexpr char kSession[] = "session=signed-in-ada";

// Our own process's children, and theirs, with the name they run under.
std::vector<std::pair<int, std::string>> Descendants() {
  std::vector<std::pair<int, std::string>> found;
  std::vector<int> todo{getpid()};
  while (!todo.empty()) {
    int parent = todo.back();
    todo.pop_back();
    std::error_code error;
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(parent) + "/task", error)) {
      std::ifstream children(task.path() / "children");
      int child = 0;
      while (children >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        std::getline(comm, name);
        found.emplace_back(child, name);
        todo.push_back(child);
      }
    }
  }
  return found;
}

std::set<int> WebProcesses() {
  std::set<int> pids;
  for (const auto& [pid, name] : Descendants()) {
    if (name.rfind("WebKitWebProces", 0) == 0) pids.insert(pid);
  }
  return pids;
}

// The network process serving a profile folder: the one that holds its
// cookie store open.
int NetworkProcessOf(const std::string& folder) {
  for (const auto& [pid, name] : Descendants()) {
    if (name.rfind("WebKitNetwork", 0) != 0) continue;
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      std::error_code unreadable;
      if (fs::read_symlink(fd.path(), unreadable) == fs::path(folder) / "cookies.sqlite") {
        return pid;
      }
    }
  }
  return 0;
}

// The cookie header of the last request for `hostAndPath` the deployment saw.
std::string CookieSentWith(const Deployment& deployment, const std::string& host,
                           const std::string& path) {
  std::ifstream log(deployment.logFile());
  std::string line, cookie = "(no request)";
  const std::string wanted = "\"host\": \"" + host + "\", \"method\": \"GET\", \"path\": \"" + path;
  while (std::getline(log, line)) {
    if (line.find(wanted + "\"") == std::string::npos) continue;
    size_t at = line.find("\"cookie\": \"");
    cookie = at == std::string::npos ? "" : line.substr(at + 11, line.rfind('"') - at - 11);
  }
  return cookie;
}

// Names of the cookies stored in an SQLite cookie file ("" when unreadable).
std::string StoredCookies(const std::string& file) {
  sqlite3* db = nullptr;
  std::string names;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, "SELECT name FROM moz_cookies",
        [](void* out, int, char** values, char**) {
          *static_cast<std::string*>(out) += std::string(values[0] ? values[0] : "") + ";";
          return 0;
        },
        &names, nullptr);
  }
  sqlite3_close(db);
  return names;
}

// A consistent copy of a live SQLite file.
bool CopyDatabase(const std::string& from, const std::string& to) {
  sqlite3 *source = nullptr, *target = nullptr;
  bool copied = false;
  if (sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
      sqlite3_open(to.c_str(), &target) == SQLITE_OK) {
    sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
    copied = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    if (backup) sqlite3_backup_finish(backup);
  }
  sqlite3_close(source);
  sqlite3_close(target);
  return copied;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What standard error received while `run` ran.
std::string CaptureStderr(const std::function<void()>& run) {
  std::fflush(stderr);
  std::string file = fs::temp_directory_path() / ("stderr_" + std::to_string(getpid()));
  int saved = dup(2);
  FILE* capture = std::fopen(file.c_str(), "w");
  dup2(fileno(capture), 2);
  run();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::fclose(capture);
  std::string text = ReadFile(file);
  fs::remove(file);
  std::fputs(text.c_str(), stderr);  // still shown in the test's output
  return text;
}

class ProcessFaultsTest : public WebKitRuntimeTest {
 protected:
  struct Watched {
    std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND> failures;
    std::vector<std::pair<BOOL, int>> completions;  // success, HTTP status
  };

  void TearDown() override {
    // A stopped process never ends on its own: let it go whatever happened.
    for (int pid : stopped_) kill(pid, SIGCONT);
    WebKitRuntimeTest::TearDown();
  }

  std::string Folder() const { return Utf8(userDataFolder_); }

  ComPtr<ICoreWebView2Controller> AddController(ICoreWebView2Environment* environment,
                                                HWND parent) {
    ComPtr<ICoreWebView2Controller> made;
    bool done = false;
    environment->CreateCoreWebView2Controller(
        parent, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    [&](HRESULT, ICoreWebView2Controller* controller) {
                      made = controller;
                      done = true;
                      return S_OK;
                    })
                    .Get());
    PumpUntil([&] { return done; });
    if (made) made->put_Bounds(RECT{0, 0, 1000, 1000});
    return made;
  }

  // Records what the web view reports; the record lives as long as the test.
  Watched* Watch(ICoreWebView2* webView) {
    watched_.push_back(std::make_unique<Watched>());
    Watched* record = watched_.back().get();
    EventRegistrationToken token;
    webView->add_ProcessFailed(
        Callback<ICoreWebView2ProcessFailedEventHandler>(
            [record](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
              COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
              args->get_ProcessFailedKind(&kind);
              record->failures.push_back(kind);
              return S_OK;
            })
            .Get(),
        &token);
    webView->add_NavigationCompleted(
        Callback<ICoreWebView2NavigationCompletedEventHandler>(
            [record](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              BOOL success = FALSE;
              args->get_IsSuccess(&success);
              int status = 0;
              ComPtr<ICoreWebView2NavigationCompletedEventArgs2> args2;
              if (SUCCEEDED(args->QueryInterface(IID_PPV_ARGS(&args2)))) {
                args2->get_HttpStatusCode(&status);
              }
              record->completions.emplace_back(success, status);
              return S_OK;
            })
            .Get(),
        &token);
    return record;
  }

  // Navigates and waits for the completion; true when it succeeded with 200.
  bool Load(ICoreWebView2* webView, Watched* record, const std::u16string& uri) {
    size_t before = record->completions.size();
    if (FAILED(webView->Navigate(uri.c_str()))) return false;
    if (!PumpUntil([&] { return record->completions.size() > before; })) return false;
    return record->completions.back() == std::make_pair(BOOL{TRUE}, 200);
  }

  // Retry as the host does it after a failure: the old view closed, the
  // environment released, a new environment on the same folder and a new view
  // that loads the application.
  bool RetryLoads(Hosted& old, const std::u16string& uri) {
    old.controller->Close();
    old = Hosted{};
    Hosted fresh = CreateView(window_);
    if (!fresh.webView) return false;
    Watched* record = Watch(fresh.webView.Get());
    bool loaded = Load(fresh.webView.Get(), record, uri);
    EXPECT_TRUE(record->failures.empty());
    fresh.controller->Close();
    return loaded;
  }

  HWND window_ = nullptr;
  std::vector<int> stopped_;
  std::vector<std::unique_ptr<Watched>> watched_;
};

TEST_F(ProcessFaultsTest, DeadNetworkProcessIsTheBrowserExitingAndANewEnvironmentWorks) {
  window_ = CreateShownWindow();
  ComPtr<ICoreWebView2Environment> environment = CreateEnvironment();
  ASSERT_NE(environment, nullptr);
  // The main view and a pop-up of the same environment.
  Hosted main{AddController(environment.Get(), window_), nullptr};
  Hosted popup{AddController(environment.Get(), window_), nullptr};
  ASSERT_TRUE(main.controller && popup.controller);
  main.controller->get_CoreWebView2(&main.webView);
  popup.controller->get_CoreWebView2(&popup.webView);
  Watched* mainRecord = Watch(main.webView.Get());
  Watched* popupRecord = Watch(popup.webView.Get());
  ASSERT_TRUE(Load(main.webView.Get(), mainRecord, kApp));

  int network = NetworkProcessOf(Folder());
  ASSERT_GT(network, 0) << "no network process holds " << Folder() << "/cookies.sqlite";
  ASSERT_EQ(kill(network, SIGKILL), 0);

  ASSERT_TRUE(PumpUntil([&] { return !mainRecord->failures.empty(); }))
      << "nobody heard that the network process died";
  ASSERT_TRUE(PumpUntil([&] { return !popupRecord->failures.empty(); }));
  PumpFor(300);
  using Kinds = std::vector<COREWEBVIEW2_PROCESS_FAILED_KIND>;
  EXPECT_EQ(mainRecord->failures, Kinds{COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED});
  EXPECT_EQ(popupRecord->failures, Kinds{COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED});

  // The environment of a browser that is gone makes no more views.
  bool answered = false;
  HRESULT made = environment->CreateCoreWebView2Controller(
      window_, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                   [&](HRESULT, ICoreWebView2Controller*) {
                     answered = true;
                     return S_OK;
                   })
                   .Get());
  EXPECT_TRUE(FAILED(made));
  PumpFor(100);
  EXPECT_FALSE(answered);
  popup.controller->Close();
  environment.Reset();

  // Through the proxy to an https host of the deployment, trusted again, and
  // the sign-in kept in the profile goes with it.
  ASSERT_TRUE(RetryLoads(main, u"https://app.corventa.com/projects?after=relaunch"));
  EXPECT_TRUE(deployment_->Requested("app.corventa.com", "/projects?after=relaunch"));
  EXPECT_NE(
      CookieSentWith(*deployment_, "app.corventa.com", "/projects?after=relaunch").find(kSession),
      std::string::npos);
}

// How the hung process ends before Retry: resumed, or killed.
class HungWebProcessTest : public ProcessFaultsTest, public ::testing::WithParamInterface<int> {};

TEST_P(HungWebProcessTest, IsReportedUnresponsiveAndRetryBringsThePageBack) {
  window_ = CreateShownWindow();
  std::set<int> before = WebProcesses();
  Hosted view = CreateView(window_);
  ASSERT_NE(view.webView, nullptr);
  Watched* record = Watch(view.webView.Get());
  ASSERT_TRUE(Load(view.webView.Get(), record, kApp));
  for (int pid : WebProcesses()) {
    if (!before.count(pid) && kill(pid, SIGSTOP) == 0) stopped_.push_back(pid);
  }
  ASSERT_FALSE(stopped_.empty()) << "the view's web process was not found";

  view.webView->Navigate(u"https://app.corventa.com/projects?hung");
  ASSERT_TRUE(PumpUntil([&] { return !record->failures.empty(); }, 30000))
      << "the hung page was never reported";
  EXPECT_EQ(record->failures.front(), COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);

  for (int pid : stopped_) kill(pid, GetParam());
  if (GetParam() == SIGCONT) stopped_.clear();
  ASSERT_TRUE(RetryLoads(view, u"https://app.corventa.com/projects?after=hang"));
}

INSTANTIATE_TEST_SUITE_P(ResumedOrKilled, HungWebProcessTest, ::testing::Values(SIGCONT, SIGKILL));

class CookieStoreTest : public ProcessFaultsTest {
 protected:
  // Loads `uri` in a new environment on the profile folder; returns what
  // standard error got while the environment was made.
  std::string LoadInNewEnvironment(const std::u16string& uri) {
    std::string said;
    Hosted view;
    said = CaptureStderr([&] { view = CreateView(window_); });
    EXPECT_NE(view.webView, nullptr);
    if (!view.webView) return said;
    Watched* record = Watch(view.webView.Get());
    EXPECT_TRUE(Load(view.webView.Get(), record, uri));
    view.controller->Close();
    return said;
  }
};

TEST_F(CookieStoreTest, CorruptStoreIsRecreatedWithOneLineAndKeepsLaterCookies) {
  window_ = CreateShownWindow();
  fs::create_directories(Folder());
  const std::string store = Folder() + "/cookies.sqlite";
  std::ofstream(store, std::ios::binary) << std::string(8192, '\x5a');
  std::ofstream(store + "-journal", std::ios::binary) << "not a journal";

  std::string said = LoadInNewEnvironment(kApp);  // the server sets the session cookie
  size_t named = 0;
  for (size_t at = said.find(store); at != std::string::npos; at = said.find(store, at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, 1u) << said;
  EXPECT_FALSE(fs::exists(store + "-journal"));
  // On disk, not only in memory.
  ASSERT_TRUE(PumpUntil([&] { return StoredCookies(store).find("session;") != std::string::npos; }))
      << "stored: " << StoredCookies(store);

  // A second environment on the folder finds a healthy store: nothing said,
  // and the cookie goes with a page that does not set it.
  said = LoadInNewEnvironment(u"https://app.corventa.com/projects?second");
  EXPECT_EQ(said.find(store), std::string::npos) << said;
  EXPECT_NE(CookieSentWith(*deployment_, "app.corventa.com", "/projects?second").find(kSession),
            std::string::npos);

  // A healthy store written by the engine, in a profile started for the
  // first time in this process, is used as it is.
  const std::string engineWritten = store;
  userDataFolder_ += u"-healthy";
  fs::create_directories(Folder());
  const std::string healthy = Folder() + "/cookies.sqlite";
  ASSERT_TRUE(CopyDatabase(engineWritten, healthy));
  said = LoadInNewEnvironment(u"https://app.corventa.com/projects?healthy");
  EXPECT_EQ(said.find("cookies.sqlite"), std::string::npos) << said;
  EXPECT_NE(CookieSentWith(*deployment_, "app.corventa.com", "/projects?healthy").find(kSession),
            std::string::npos);
  EXPECT_NE(StoredCookies(healthy).find("session;"), std::string::npos);
}

}  // namespace
}  // namespace webkit_test
