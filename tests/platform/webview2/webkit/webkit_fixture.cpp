/*
 * Sets up a WebKit-backed WebView2 runtime that tests can drive against a local HTTPS deployment.
 * SetUpTestSuite makes a temporary folder, points the XDG download folder into it, opens GTK, and
 * starts a Python server whose certificates and loopback proxy are handed to the runtime backend.
 * Each test window is an HWND paired with a GtkFixed in the shared containers_ map, which is how
 * the runtime finds where to put a view. Asynchronous completions only run inside PumpUntil, which
 * alternates draining the Win32 queue with one GLib iteration. SetUpTestSuite must run before
 * SetUp, and TearDown empties containers_ after each test.
 */
#include "webkit_fixture.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/win32/machine.h"
#include "platform/win32/paths.h"

namespace webkit_test {

// Static state shared by every test in the suite; deployment_ stays null when no display opens,
// and containers_ also stays null when the server does not start.
Deployment* WebKitRuntimeTest::deployment_ = nullptr;
std::string WebKitRuntimeTest::folder_;
std::string WebKitRuntimeTest::downloads_;
std::map<HWND, GtkWidget*>* WebKitRuntimeTest::containers_ = nullptr;

namespace {
// Set once by SetUpTestSuite; SetUp asserts on it, so without a display the tests fail rather than
// skip.
bool displayOpened = false;

// Only default handling: the HWND exists to be a key in containers_ and a parent for the
// controller.
LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(hwnd, message, wparam, lparam);
}
}  // namespace

std::string Utf8(const std::u16string& text) {
  return platform::NativePath(text);
}

// The buffer the getter fills is freed in every case; a failed HRESULT or a null pointer both give
// an empty string.
std::u16string TakeString(const std::function<HRESULT(LPWSTR*)>& getter) {
  LPWSTR raw = nullptr;
  HRESULT hr = getter(&raw);
  std::u16string text = SUCCEEDED(hr) && raw ? std::u16string(raw) : std::u16string();
  CoTaskMemFree(raw);
  return text;
}

// --- Deployment ------------------------------------------------------------------

bool Deployment::Start(const std::string& folder, int port) {
  // Stored before the fork so that logFile(), passed to the child as --log, already points inside
  // this folder.
  folder_ = folder;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return false;
  std::string portText = std::to_string(port);
  std::string certs = folder + "/certs";
  std::string log = logFile();
  pid_t pid = fork();
  if (pid == 0) {
    // The child's stdout becomes the pipe, so the server's first printed line reaches the parent.
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    execlp("python3", "python3", CORVENTA_DEPLOYMENT_SERVER, "--port", portText.c_str(), "--certs",
           certs.c_str(), "--log", log.c_str(), nullptr);
    // Reached only when exec fails; the parent then reads EOF and Start returns false.
    _exit(127);
  }
  // The parent must close its write end, or fgets would never see EOF if the child died silently.
  close(pipeFds[1]);
  pid_ = pid;
  FILE* out = fdopen(pipeFds[0], "r");
  char line[128] = {0};
  // Blocks until the server prints its first line, e.g. "ready 43121"; port_ is taken from that
  // line, so passing port 0 still yields the real port.
  bool ready = fgets(line, sizeof(line), out) != nullptr;
  fclose(out);
  if (!ready || std::sscanf(line, "ready %d", &port_) != 1) return false;
  return true;
}

void Deployment::Stop() {
  // A pid_ of 0 means never started or already stopped, so calling Stop twice is harmless.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = 0;
}

std::string Deployment::CertificateFor(const std::string& host) const {
  return folder_ + "/certs/" + host + ".pem";
}

std::vector<std::string> Deployment::Hosts() const {
  std::vector<std::string> hosts;
  // Hosts come from the certificate file names: "a.test.pem" gives "a.test"; other files are
  // ignored.
  for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/certs")) {
    if (entry.path().extension() == ".pem") hosts.push_back(entry.path().stem().string());
  }
  return hosts;
}

std::vector<std::string> Deployment::Requests() const {
  std::vector<std::string> requests;
  std::ifstream in(logFile());
  std::string line;
  while (std::getline(in, line)) {
    // The log is matched as text rather than parsed, so the spacing of this key and value must be
    // exactly as written.
    if (line.find("\"kind\": \"request\"") == std::string::npos) continue;
    auto field = [&](const std::string& name) {
      size_t at = line.find("\"" + name + "\": \"");
      if (at == std::string::npos) return std::string();
      // Skips the opening quote, the name, the closing quote, colon, space and opening quote: the
      // name plus 5 characters, so for "host" the value starts 9 characters after the match.
      at += name.size() + 5;
      return line.substr(at, line.find('"', at) - at);
    };
    requests.push_back(field("host") + " " + field("path"));
  }
  return requests;
}

bool Deployment::Requested(const std::string& host, const std::string& pathPrefix) const {
  for (const auto& request : Requests()) {
    // rfind from position 0 is a prefix test; because a space follows the host, the host must
    // match whole while the path need only start with pathPrefix.
    if (request.rfind(host + " " + pathPrefix, 0) == 0) return true;
  }
  return false;
}

// --- Fixture -----------------------------------------------------------------------

void WebKitRuntimeTest::SetUpTestSuite() {
  // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable array.
  char pattern[] = "/tmp/webkit_runtime_test_XXXXXX";
  folder_ = mkdtemp(pattern);
  // The runtime saves to the user's download folder unless the host says
  // otherwise; a test must never write to (or look at) the real one.
  downloads_ = folder_ + "/Downloads";
  std::filesystem::create_directories(folder_ + "/config");
  std::ofstream(folder_ + "/config/user-dirs.dirs")
      << "XDG_DOWNLOAD_DIR=\"" << downloads_ << "\"\n";
  setenv("XDG_CONFIG_HOME", (folder_ + "/config").c_str(), 1);
  // GLib caches the special folders; without this reload the new XDG_CONFIG_HOME would not be
  // seen.
  g_reload_user_special_dirs_cache();
  // Without a display, the rest of the setup is skipped and SetUp's first assertion reports it.
  displayOpened = gtk_init_check(nullptr, nullptr);
  if (!displayOpened) return;
  deployment_ = new Deployment();
  if (!deployment_->Start(folder_)) return;
  containers_ = new std::map<HWND, GtkWidget*>();

  platform::webview2::webkit::WebKitRuntimeOptions options;
  options.modulePath = CORVENTA_WEBKIT_MODULE;
  options.productName = CORVENTA_PRODUCT_NAME;
  options.productVersion = CORVENTA_PRODUCT_VERSION;
  // The runtime asks this for the GTK widget that stands for an HWND; unknown or destroyed windows
  // give null.
  options.containerForWindow = [](HWND hwnd) -> void* {
    auto found = containers_->find(hwnd);
    return found != containers_->end() && IsWindow(hwnd) ? found->second : nullptr;
  };
  // All browser traffic goes through the deployment as an HTTP proxy on loopback, with each host's
  // certificate trusted.
  options.routing.proxyUri = "http://127.0.0.1:" + std::to_string(deployment_->port());
  for (const auto& host : deployment_->Hosts()) {
    options.routing.trustedCertificates.emplace_back(host, deployment_->CertificateFor(host));
  }
  platform::webview2::SetRuntimeBackend(
      platform::webview2::webkit::MakeWebKitRuntime(std::move(options)));
}

void WebKitRuntimeTest::TearDownTestSuite() {
  // Only the server is stopped; the temporary folder is left on disk.
  if (deployment_) deployment_->Stop();
}

void WebKitRuntimeTest::SetUp() {
  ASSERT_TRUE(displayOpened) << "no display: these tests run under Xvfb (xvfb-run)";
  ASSERT_GT(deployment_->port(), 0) << "the local deployment did not start";
  // Gives each test its own profile folder (profile1, profile2, and so on), so browser state does
  // not carry between tests.
  static int counter = 0;
  userDataFolder_ = platform::WidePath(folder_ + "/profile" + std::to_string(++counter));
  // Confirms the download redirection took effect before remove_all, so the real download folder
  // is never emptied.
  ASSERT_STREQ(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD), downloads_.c_str());
  std::filesystem::remove_all(downloads_);
  std::filesystem::create_directories(downloads_);
}

std::vector<std::string> WebKitRuntimeTest::FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

void WebKitRuntimeTest::TearDown() {
  for (auto& [hwnd, container] : *containers_) {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    // The container's toplevel is the GTK window made in CreateShownWindow, so both halves of each
    // test window go.
    gtk_widget_destroy(gtk_widget_get_toplevel(container));
  }
  containers_->clear();
  // Lets pending destroy events run before the next test starts.
  PumpFor(50);
}

bool WebKitRuntimeTest::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Wakes the GLib wait now and then, so the window thread's queue is looked
  // at even when only it has work.
  guint tick = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = false;
  while (true) {
    MSG msg;
    // Win32 messages are drained first, then done is checked, then GLib may block; the 20 ms tick
    // caps that block, so the condition and deadline are checked at least that often.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) {
      reached = true;
      break;
    }
    // The deadline is checked after done, so a condition met right at the deadline still counts as
    // reached.
    if (std::chrono::steady_clock::now() > deadline) break;
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return reached;
}

void WebKitRuntimeTest::PumpFor(int milliseconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The timeout is an extra second past the wait, so only the elapsed-time condition ends the
  // pump.
  PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, milliseconds + 1000);
}

ComPtr<ICoreWebView2Environment> WebKitRuntimeTest::CreateEnvironment() {
  ComPtr<ICoreWebView2Environment> environment;
  bool done = false;
  HRESULT call = CreateCoreWebView2EnvironmentWithOptions(
      nullptr, userDataFolder_.c_str(), nullptr,
      Callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
          [&](HRESULT hr, ICoreWebView2Environment* created) {
            EXPECT_EQ(hr, S_OK);
            environment = created;
            done = true;
            return S_OK;
          })
          .Get());
  EXPECT_EQ(call, S_OK);
  // If the completion never arrives, PumpUntil times out and a null environment is returned.
  PumpUntil([&] { return done; });
  return environment;
}

HWND WebKitRuntimeTest::CreateShownWindow(int x) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TestWindowProc;
    wc.lpszClassName = u"WebKitTestWindow";
    RegisterClassW(&wc);
    registered = true;
  }
  HWND hwnd = CreateWindowExW(0, u"WebKitTestWindow", u"test", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 700,
                              nullptr, nullptr, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1000, 1000);
  gtk_window_move(GTK_WINDOW(window), x, 0);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window), fixed);
  gtk_widget_show_all(window);
  (*containers_)[hwnd] = fixed;
  // Gives GTK time to map and show the window before a view is put in it.
  PumpFor(100);
  return hwnd;
}

WebKitRuntimeTest::Hosted WebKitRuntimeTest::CreateView(HWND parent) {
  Hosted hosted;
  ComPtr<ICoreWebView2Environment> environment = CreateEnvironment();
  if (!environment) return hosted;
  bool done = false;
  environment->CreateCoreWebView2Controller(
      parent, Callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                  [&](HRESULT hr, ICoreWebView2Controller* controller) {
                    EXPECT_EQ(hr, S_OK);
                    hosted.controller = controller;
                    done = true;
                    return S_OK;
                  })
                  .Get());
  PumpUntil([&] { return done; });
  if (hosted.controller) {
    hosted.controller->get_CoreWebView2(&hosted.webView);
    // Bounds match the 1000 x 1000 GTK window, so the view fills it.
    hosted.controller->put_Bounds(RECT{0, 0, 1000, 1000});
  }
  return hosted;
}

WebKitWebView* WebKitRuntimeTest::WebKitViewIn(HWND parent) {
  auto found = containers_->find(parent);
  if (found == containers_->end()) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(found->second));
  WebKitWebView* view = nullptr;
  for (GList* it = children; it; it = it->next) {
    // Non-view children are skipped; if several views exist, the last one wins.
    if (WEBKIT_IS_WEB_VIEW(it->data)) view = WEBKIT_WEB_VIEW(it->data);
  }
  g_list_free(children);
  return view;
}

std::string WebKitRuntimeTest::RunScript(WebKitWebView* view, const std::string& script) {
  struct Result {
    bool done = false;
    std::string text;
  } result;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* async, gpointer data) {
        auto* out = static_cast<Result*>(data);
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), async, &error);
        if (value) {
          gchar* text = jsc_value_to_string(value);
          out->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        } else {
          // A script error comes back as text starting "error: " instead of failing the call.
          out->text = std::string("error: ") + (error ? error->message : "");
          if (error) g_error_free(error);
        }
        out->done = true;
      },
      &result);
  PumpUntil([&] { return result.done; }, 5000);
  return result.text;
}

bool WebKitRuntimeTest::ClickElement(WebKitWebView* view, const std::string& id) {
  std::string rect = RunScript(
      view, "(() => { const r = document.getElementById('" + id +
                "').getBoundingClientRect(); return Math.round(r.left + r.width / 2) + ' ' + "
                "Math.round(r.top + r.height / 2); })()");
  int x = 0, y = 0;
  if (std::sscanf(rect.c_str(), "%d %d", &x, &y) != 2) return false;
  GtkWidget* widget = GTK_WIDGET(view);
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int inTopX = 0, inTopY = 0;
  // View coordinates become toplevel coordinates here, and screen coordinates once the toplevel's
  // origin is added.
  gtk_widget_translate_coordinates(widget, top, x, y, &inTopX, &inTopY);
  int originX = 0, originY = 0;
  gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
  std::string command = "xdotool mousemove " + std::to_string(originX + inTopX) + " " +
                        std::to_string(originY + inTopY) + " click 1";
  // xdotool sends a real XTest pointer event; success means only that its exit status was 0.
  return std::system(command.c_str()) == 0;
}

bool WebKitRuntimeTest::SampleScreen(int x, int y, int size, double rgb[3]) {
  // The square is read from the root window, so it shows whatever is on top at that spot.
  GdkPixbuf* pixels = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, size, size);
  if (!pixels) return false;
  int channels = gdk_pixbuf_get_n_channels(pixels);
  int stride = gdk_pixbuf_get_rowstride(pixels);
  const guchar* data = gdk_pixbuf_get_pixels(pixels);
  double sum[3] = {0, 0, 0};
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      // Only the first three channels are summed, so alpha is ignored; size 2 sums 4 pixels and
      // divides each total by 4.
      for (int c = 0; c < 3; ++c) sum[c] += data[row * stride + column * channels + c];
    }
  }
  for (int c = 0; c < 3; ++c) rgb[c] = sum[c] / (size * size);
  g_object_unref(pixels);
  return true;
}

}  // namespace webkit_test
