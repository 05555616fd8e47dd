/*
 * Runs a scenario against the program inside a simulated machine, desktop and browser runtime, and
 * prints a timestamped timeline of what a person would see while it checks the scenario's
 * expectations. RunScenario points g_sim at one Simulator, and TimelineDisplay uses it to forward
 * window events to that Simulator. Run resets the machine, makes a work folder, installs
 * responders and observers, then executes commands. The start command calls wWinMain, and while
 * the program runs, the idle handler OnIdle moves the clock forward and reads the next command.
 * Every window event, bridge message and frame first polls the runtime and desktop journals, and
 * the fields ending in Seen, Done or Answered record how far each journal has been printed.
 */
#include "tools/sim/simulator.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/toolkit/standard_codec.h"
#include "platform/toolkit/toolkit_control.h"
#include "platform/webview2/runtime_control.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/display_backend.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/win32.h"
#include "protocol/bridge_protocol.h"
#include "shell/win32_window.h"
#include "tools/sim/scenario.h"
#include "tools/sim/screenshot.h"
#include "webview_host/popups.h"
#include "webview_host/web_view_host.h"

namespace sim {
namespace {

namespace fs = std::filesystem;
namespace wv = platform::webview2;
namespace desktop = platform::desktop;
namespace bridge = corventa::bridge;
using corventa::CurrentHostState;
using corventa::ToolbarBandHeight;
using platform::Machine;
using platform::Microseconds;

// The "theme" command writes AppsUseLightTheme under this key (1 for light, 0 for dark), and Run
// first sets it to light.
constexpr char16_t kPersonalizeKey[] =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::string Utf8(std::u16string_view text) { return platform::Utf8FromUtf16(text); }

std::u16string Wide(std::string_view text) {
  return platform::WideFromProcessBytes(text);
}

// Puts multi-line text on one timeline line, so "a\nb" becomes "a / b".
std::string OneLine(std::string text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += " / ";
    } else {
      out += c;
    }
  }
  return out;
}

// Prints a rectangle as "(left,top)-(right,bottom)", so {0,0,800,600} gives "(0,0)-(800,600)".
std::string Rect(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
         std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

// Declared here because ValueText calls it again for each item of a list or map.
std::string Value(const toolkit::EncodableValue& value);

// Renders each kind of bridge value as timeline text. Strings are quoted, lists and maps are
// rendered item by item, and typed vectors show only their length.
struct ValueText {
  std::string operator()(std::monostate) const { return "null"; }
  std::string operator()(bool b) const { return b ? "true" : "false"; }
  std::string operator()(int32_t v) const { return std::to_string(v); }
  std::string operator()(int64_t v) const { return std::to_string(v); }
  std::string operator()(double v) const {
    std::ostringstream s;
    s << v;
    return s.str();
  }
  std::string operator()(const std::string& s) const { return "\"" + s + "\""; }
  std::string operator()(const toolkit::EncodableList& list) const {
    std::string out = "[";
    for (size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + Value(list[i]);
    return out + "]";
  }
  std::string operator()(const toolkit::EncodableMap& map) const {
    std::string out = "{";
    bool first = true;
    for (const auto& [k, v] : map) {
      out += (first ? "" : ", ");
      // String keys print without quotes, so a map from "a" to 1 shows as {a: 1}. Other keys go
      // through Value.
      out += std::holds_alternative<std::string>(k) ? std::get<std::string>(k) : Value(k);
      out += ": " + Value(v);
      first = false;
    }
    return out + "}";
  }
  // Catches every typed vector kind, so a 3-byte buffer prints as "<3 elements>" instead of its
  // contents.
  template <typename T>
  std::string operator()(const std::vector<T>& list) const {
    return "<" + std::to_string(list.size()) + " elements>";
  }
};

std::string Value(const toolkit::EncodableValue& value) {
  // The cast to the variant base type is what std::visit works on.
  return std::visit(ValueText{}, static_cast<const toolkit::EncodableVariant&>(value));
}

// Two lowercase digits per byte, separated by spaces: {0x0A, 0xFF} gives "0a ff".
std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

const char* NavigationKindName(wv::NavigationKind kind) {
  switch (kind) {
    case wv::NavigationKind::Navigate:
      return "navigate";
    case wv::NavigationKind::Link:
      return "link";
    case wv::NavigationKind::Script:
      return "script navigation";
    case wv::NavigationKind::Reload:
      return "reload";
    case wv::NavigationKind::Back:
      return "back";
    case wv::NavigationKind::Forward:
      return "forward";
    case wv::NavigationKind::NewWindow:
      return "new window";
  }
  // Reached only for a value outside the enumerators listed above.
  return "?";
}

std::string ErrorName(COREWEBVIEW2_WEB_ERROR_STATUS status) {
  switch (status) {
    case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED:
      return "disconnected";
    case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT:
      return "timeout";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
      return "cannot-connect";
    case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED:
      return "name-not-resolved";
    case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE:
      return "server-unreachable";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET:
      return "connection-reset";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
      return "connection-aborted";
    case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
      return "certificate-invalid";
    case COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED:
      return "canceled";
    // A status without a name prints as "error " followed by its number.
    default:
      return "error " + std::to_string(static_cast<int>(status));
  }
}

// Turns a name written after "answer ... error" into a status. The map's at() throws
// std::out_of_range for a name not in the table.
COREWEBVIEW2_WEB_ERROR_STATUS ErrorFromName(const std::string& name) {
  static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> kErrors = {
      {"disconnected", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
      {"timeout", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
      {"cannot-connect", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
      {"name-not-resolved", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
      {"server-unreachable", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
      {"connection-reset", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
      {"connection-aborted", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
      {"certificate-invalid", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
  };
  return kErrors.at(name);
}

// Joins the buttons of a message box type with "/", so a Yes/No box gives "Yes/No". A button id
// not listed prints as "?".
std::string ButtonNames(UINT type) {
  std::string out;
  for (int button : desktop::Buttons(type)) {
    const char* name = button == IDOK       ? "OK"
                       : button == IDCANCEL ? "Cancel"
                       : button == IDYES    ? "Yes"
                       : button == IDNO     ? "No"
                                            : "?";
    out += std::string(out.empty() ? "" : "/") + name;
  }
  return out;
}

class Simulator;
// Set by RunScenario for the length of Run. While it is null, TimelineDisplay drops every event.
Simulator* g_sim = nullptr;

// Window events as the person would see them.
class TimelineDisplay : public platform::DisplayBackend {
 public:
  void WindowCreated(const platform::WindowDescription& window) override;
  void WindowVisibilityChanged(HWND hwnd, bool visible) override;
  void WindowBoundsChanged(HWND hwnd, const RECT& windowRect, const RECT& clientRect) override;
  void WindowTitleChanged(HWND hwnd, const std::u16string& title) override;
  void WindowDpiChanged(HWND hwnd, UINT dpi) override;
  void WindowDestroyed(HWND hwnd) override;
  void WindowAttributeChanged(HWND hwnd, DWORD attribute,
                              const std::vector<uint8_t>& value) override;
};

// Reads and executes the scenario, and keeps the bookkeeping for the timeline. Window events,
// bridge messages and frames reach its public On methods from the simulated platform while the
// program runs.
class Simulator {
 public:
  // The input and output streams are held by reference and must outlive the simulator.
  Simulator(std::istream& input, std::ostream& out, const Options& options)
      : input_(input), out_(out), options_(options) {}

  Result Run();

  // --- Timeline -------------------------------------------------------------
  void Print(const std::string& text) {
    // The clock is the manual one that Run starts at zero, so the stamp is simulated time. 1234567
    // µs prints as "   1.234  ".
    Microseconds now = platform::Now();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%4lld.%03lld  ", static_cast<long long>(now / 1000000),
                  static_cast<long long>((now / 1000) % 1000));
    out_ << stamp << Shown(text) << '\n';
    // In interactive mode each line is flushed so a person sees it before the next prompt.
    if (options_.interactive) out_.flush();
  }
  // Replaces the work folder's path with "{tmp}" so output does not depend on where the folder was
  // made. It then turns backslashes into slashes up to the next blank or quote, so
  // work_\Downloads\a.txt prints as {tmp}/Downloads/a.txt.
  std::string Shown(std::string text) const {
    if (work_.empty()) return text;
    for (size_t at; (at = text.find(work_)) != std::string::npos;)
      text.replace(at, work_.size(), "{tmp}");
    // The search restarts one past each match so that it moves on.
    for (size_t at = text.find("{tmp}"); at != std::string::npos; at = text.find("{tmp}", at + 1)) {
      for (size_t i = at; i < text.size() && text[i] != ' ' && text[i] != '"'; ++i) {
        if (text[i] == '\\') text[i] = '/';
      }
    }
    return text;
  }

  // Window labels.
  std::string Label(HWND hwnd) const {
    auto found = labels_.find(hwnd);
    return found != labels_.end() ? found->second : "window";
  }
  // Only windows that were given a label and are not parking windows take part in the timeline.
  bool Shows(HWND hwnd) const { return labels_.count(hwnd) && !hidden_.count(hwnd); }
  // Window events arrive as they happen, while the browser's and the
  // desktop's journals are read when asked: each window event reads them
  // first, so that what happened before it is printed before it.
  void OnWindowCreated(const platform::WindowDescription& w) {
    Poll();
    const std::u16string& cls = w.className;
    // The parking window is recorded as hidden and gets no label, so Shows drops every later event
    // about it.
    if (cls == toolkit::control::kParkingWindowClassName) {
      hidden_.insert(w.hwnd);
      return;
    }
    // Pop-ups are numbered from 1 in the order they were created, and a number is never reused
    // after its window closes.
    std::string label = cls == corventa::kTopLevelWindowClassName       ? "main window"
                        : cls == toolkit::control::kViewWindowClassName ? "toolkit view"
                        : cls == corventa::PopupWindowClassName
                            ? "pop-up " + std::to_string(++popupCount_)
                            : "window of class " + Utf8(cls);
    labels_[w.hwnd] = label;
    titles_[w.hwnd] = Utf8(w.title);
    // The first top-level window becomes the target of close, resize, move-to-monitor and the
    // shutdown in OnIdle.
    if (cls == corventa::kTopLevelWindowClassName && !topWindow_) topWindow_ = w.hwnd;
    Print("window created: " + label + (w.title.empty() ? "" : " \"" + Utf8(w.title) + "\"") + " " +
          std::to_string(w.windowRect.right - w.windowRect.left) + "x" +
          std::to_string(w.windowRect.bottom - w.windowRect.top) + " at " + Rect(w.windowRect) +
          ", dpi " + std::to_string(w.dpi));
  }
  void OnWindowEvent(HWND hwnd, const std::string& what) {
    if (!Shows(hwnd)) return;
    Poll();
    Print("window " + what + ": " + Label(hwnd));
  }
  void OnTitle(HWND hwnd, const std::string& title) {
    // titles_ starts with the title given at creation, so only real changes print.
    if (!Shows(hwnd) || titles_[hwnd] == title) return;
    Poll();
    titles_[hwnd] = title;
    Print("window title: " + Label(hwnd) + " \"" + title + "\"");
  }
  void OnBounds(HWND hwnd, const RECT& windowRect, const RECT& client) {
    if (!Shows(hwnd)) return;
    Poll();
    Print("window bounds: " + Label(hwnd) + " " + Rect(windowRect) + ", client " +
          std::to_string(client.right) + "x" + std::to_string(client.bottom));
  }
  void OnDestroyed(HWND hwnd) {
    if (!Shows(hwnd)) return;
    Poll();
    Print("window destroyed: " + Label(hwnd));
  }
  void OnAttribute(HWND hwnd, DWORD attribute, const std::vector<uint8_t>& value) {
    if (!Shows(hwnd)) return;
    Poll();
    // The dark-mode attribute is read as a BOOL only when its size matches. Any other attribute
    // prints as its number and hex bytes.
    if (attribute == DWMWA_USE_IMMERSIVE_DARK_MODE && value.size() == sizeof(BOOL)) {
      BOOL dark = FALSE;
      std::memcpy(&dark, value.data(), sizeof(dark));
      Print("window attribute: " + Label(hwnd) + " dark title bar " + (dark ? "on" : "off"));
    } else {
      Print("window attribute: " + Label(hwnd) + " " + std::to_string(attribute) + " = " +
            Hex(value));
    }
  }

  // Bridge messages, decoded.
  void OnMessage(const toolkit::control::ObservedMessage& message) {
    Poll();
    using toolkit::control::MessageDirection;
    const auto& codec = toolkit::StandardMethodCodec::GetInstance();
    std::string line;
    switch (message.direction) {
      case MessageDirection::UiToHost:
      case MessageDirection::HostToUi: {
        // Method calls in either direction remember their method name under the exchange id, so
        // the matching reply can name it.
        bool fromUi = message.direction == MessageDirection::UiToHost;
        line = std::string("bridge ") + (fromUi ? "ui -> host" : "host -> ui");
        if (message.channel != bridge::kChannel) line += " on " + message.channel;
        auto call = codec.DecodeMethodCall(message.bytes.data(), message.bytes.size());
        if (call) {
          // The entry is erased when the reply arrives. An exchange that never gets a reply stays
          // in calls_.
          calls_[message.exchange] = call->method_name();
          line += ": " + call->method_name();
          if (!call->arguments()->IsNull()) line += " " + Value(*call->arguments());
        } else {
          line += ": (not a method call, " + std::to_string(message.bytes.size()) + " bytes)";
        }
        break;
      }
      case MessageDirection::HostReplyToUi:
      case MessageDirection::UiReplyToHost: {
        bool fromHost = message.direction == MessageDirection::HostReplyToUi;
        auto method = calls_.find(message.exchange);
        line = std::string("bridge ") + (fromHost ? "host -> ui" : "ui -> host") + ": reply to " +
               (method != calls_.end() ? method->second : "?");
        if (method != calls_.end()) calls_.erase(method);
        auto reply = codec.DecodeEnvelope(message.bytes.data(), message.bytes.size());
        if (!reply) {
          line += ": (malformed, " + std::to_string(message.bytes.size()) + " bytes)";
        } else if (reply->kind == toolkit::MethodReply::Kind::kSuccess) {
          line += ": success " + Value(reply->result);
        } else if (reply->kind == toolkit::MethodReply::Kind::kError) {
          line += ": error \"" + reply->errorCode + "\"";
          if (!reply->errorMessage.empty()) line += " \"" + reply->errorMessage + "\"";
        } else {
          line += ": not implemented";
        }
        break;
      }
    }
    Print(line);
    // With the hex option, the raw bytes follow on their own line, indented to line up after the
    // stamp.
    if (options_.hex) out_ << "           bytes: " << Hex(message.bytes) << '\n';
  }

  // Counts the frame, prints what happened before it, then prints the screen line if it changed.
  void OnFrame() {
    ++frames_;
    Poll();
    PrintScreenIfChanged();
  }

 private:
  // --- Commands -------------------------------------------------------------
  std::optional<Command> NextCommand();
  bool OnIdle();
  void Execute(const Command& command);
  void Configure(const Command& command);
  void Act(const Command& command);
  void Page(const Command& command);
  void Expect(const Command& command);
  // Expect's checks, one per kind of expectation.
  void Check(const Command& command, bool held, const std::string& detail);
  void ExpectPhase(const Command& command);
  void ExpectText(const Command& command);
  void ExpectButton(const Command& command);
  void ExpectPage(const Command& command);
  void ExpectPopups(const Command& command);
  void ExpectEnvironments(const Command& command);
  void ExpectLaunch(const Command& command);
  void ExpectMessageBox(const Command& command);
  void ExpectSaveDialog(const Command& command);
  void ExpectFile(const Command& command);
  void ExpectBrowsingData(const Command& command);
  void ExpectWindow(const Command& command);
  void ExpectExitCode(const Command& command);
  void ExpectNothingRunning(const Command& command);
  void Start(const Command& command);
  // Counts a failed step and prints it, and the scenario goes on. Stop also sets stopping_, so the
  // next idle call starts shutting down.
  void Fail(const Command& command, const std::string& what) {
    ++failures_;
    Print("FAILED line " + std::to_string(command.line) + ": " + what);
  }
  // A step that cannot be done: the rest of the scenario depends on it.
  void Stop(const Command& command, const std::string& what) {
    Fail(command, what);
    stopping_ = true;
  }
  // A non-empty error_ makes the run's exit code 2 and suppresses "end of scenario".
  void ScenarioError(int line, const std::string& message) {
    error_ = "line " + std::to_string(line) + ": " + message;
    Print("scenario error: " + error_);
    stopping_ = true;
  }
  // The counterpart of Shown: each "{tmp}" in a scenario word becomes the work folder's path.
  std::string Expand(const std::string& word) const {
    std::string out = word;
    // 5 is the length of "{tmp}".
    for (size_t at; (at = out.find("{tmp}")) != std::string::npos;) out.replace(at, 5, work_);
    return out;
  }

  // --- What the program did -------------------------------------------------
  void Poll();
  // Poll's steps, one per journal.
  void PrintPhaseChange();
  void PrintEnvironments(const wv::Journal& journal);
  void PrintControllers(const wv::Journal& journal);
  void PrintNavigations(const wv::Journal& journal);
  void PrintDownloads(const wv::Journal& journal);
  void PrintBrowserData(const wv::Journal& journal);
  void PrintMessageBoxesClosed();
  void PrintSaveDialogsClosed();
  void PrintPageOutcomes();
  // Maps a browser's parent window to a name. The toolkit view means the main browser, and a
  // window without a label gives "?".
  std::string BrowserName(HWND parent) const {
    auto found = labels_.find(parent);
    if (found == labels_.end()) return "?";
    // The main view lives in the toolkit's view window; pop-ups in their own.
    return found->second == "toolkit view" ? "main" : found->second;
  }
  // Takes the first controller record for this web view. When there is none, it falls back to "web
  // view" followed by the id.
  std::string BrowserNameOf(wv::WebViewId id) const {
    for (const auto& c : wv::GetJournal().controllers) {
      if (c.webView == id) return BrowserName(c.parent);
    }
    return "web view " + std::to_string(id);
  }
  // Stays kNoWebView until the host state has a main view that holds a web view.
  wv::WebViewId MainWebView() const {
    auto state = CurrentHostState();
    if (!state || !state->mainView || !state->mainView->webView) return wv::kNoWebView;
    return wv::WebViewOf(state->mainView->webView.Get());
  }
  // The current history entry, or empty while the index is out of range, for example -1 before any
  // navigation.
  std::string Address(wv::WebViewId id) const {
    wv::History history = wv::HistoryOf(id);
    if (history.current < 0 || history.current >= static_cast<int>(history.entries.size())) {
      return "";
    }
    return Utf8(history.entries[history.current]);
  }
  // The main browser view when it shows on screen.
  std::optional<wv::ControllerRecord> VisibleMain() const {
    wv::WebViewId id = MainWebView();
    if (id == wv::kNoWebView) return std::nullopt;
    for (const auto& c : wv::GetJournal().controllers) {
      if (c.webView == id && c.visible && !c.closed) return c;
    }
    return std::nullopt;
  }
  std::string DescribeScreen() const;
  // Nothing prints before the engine runs and has painted a frame. An unchanged description prints
  // only once.
  void PrintScreenIfChanged() {
    if (!toolkit::control::IsEngineRunning() || toolkit::control::FrameCount() == 0) return;
    std::string screen = DescribeScreen();
    if (screen == lastScreen_) return;
    lastScreen_ = screen;
    Print("screen: " + screen);
    // Pictures are saved only on a change, and only when a screens folder was given.
    if (!options_.screensFolder.empty()) SavePicture();
  }
  std::optional<BrowserArea> ShownBrowser() const {
    auto main = VisibleMain();
    if (!main) return std::nullopt;
    return BrowserArea{main->bounds, Address(main->webView)};
  }
  // One picture per screen change, numbered in order.
  void SavePicture() {
    char name[32];
    std::snprintf(name, sizeof(name), "screen-%03d.png", ++pictures_);
    std::string error;
    if (!WriteScreenshot(options_.screensFolder + "/" + name, ShownBrowser(), &error)) {
      Print(std::string("picture ") + name + " not written: " + error);
    }
  }
  // The profile folder of the most recent environment, or empty when none was asked for.
  std::u16string UserDataFolder() const {
    const auto& envs = wv::GetJournal().environments;
    return envs.empty() ? std::u16string() : envs.back().userDataFolder;
  }

  std::istream& input_;
  std::ostream& out_;
  Options options_;
  // Absolute path of the work folder, used by Expand and Shown.
  std::string work_;
  // Counts every line read, blank and comment lines included, so errors name the real line.
  int line_ = 0;
  // The program can be started once. running_ holds only while wWinMain runs, and ended_ is set
  // after it returns.
  bool started_ = false;
  bool running_ = false;
  bool ended_ = false;
  // Once stopping_ is set, OnIdle answers what is open, closes the main window and reads no more
  // commands.
  bool stopping_ = false;  // an error or a stopped step: close and stop reading
  // Once closing_ is set, OnIdle stops reading commands and waits for the program to end.
  bool closing_ = false;   // the main window was asked to close
  // Makes sure the forced quit is posted only once.
  bool forcedQuit_ = false;
  int failures_ = 0;
  std::string error_;
  // Stays -1 until the program returns from wWinMain.
  int programExit_ = -1;
  // End time of a "wait" given while the program runs. OnIdle moves the clock toward it.
  std::optional<Microseconds> waitUntil_;
  // One action to run at the next idle call, such as releasing a key pressed by "key".
  std::function<void()> afterIdle_;
  // Set by "launches fail", after which the shell launch responder reports file-not-found.
  bool launchesFail_ = false;

  // Timeline bookkeeping.
  std::map<HWND, std::string> labels_;
  // Last printed title per window, so OnTitle prints only real changes.
  std::map<HWND, std::string> titles_;
  // Windows whose events never print: parking windows.
  std::set<HWND> hidden_;
  HWND topWindow_ = nullptr;
  int popupCount_ = 0;
  // Method name per pending bridge exchange id, removed when the reply arrives.
  std::map<uint64_t, std::string> calls_;
  uint64_t frames_ = 0;
  // Last printed screen description. PrintScreenIfChanged compares against it, and a failed press
  // quotes it.
  std::string lastScreen_;
  int pictures_ = 0;
  // Last printed session phase. After the host is gone, "expect phase" reads it.
  std::string lastPhase_;
  // Number of leading environments whose completion has printed. It stops at the first one that
  // has not completed, so results print in journal order.
  size_t environmentsDone_ = 0;
  // Parallel to the journal's controllers, holding the state of each one as last printed.
  std::vector<wv::ControllerRecord> controllersSeen_;
  // Number of navigations whose start has printed. The result last printed for each is kept by
  // index in navigationResults_.
  size_t navigationsSeen_ = 0;
  std::vector<wv::NavigationResult> navigationResults_;
  // Parallel to the journal's downloads. Each flag records that the matching event has printed.
  std::vector<wv::DownloadRecord> downloadsSeen_;
  // Counts of browsing-data clears and runtime windows already printed.
  size_t clearsSeen_ = 0;
  size_t runtimeWindowsSeen_ = 0;
  // Number of leading message boxes whose answer has printed.
  size_t boxesAnswered_ = 0;
  // Parallel to the desktop's Save dialogs, holding each outcome as last printed.
  std::vector<desktop::SaveDialogRecord> dialogsSeen_;
  // A page event started by the scenario, with the description it prints under and the outcome
  // polled until it finishes.
  struct PendingOutcome {
    std::string what;
    wv::Outcome outcome;
  };
  std::vector<PendingOutcome> outcomes_;
  // Index of the first shell launch not yet used up by an "expect launch" or "expect no-launch".
  size_t launchCursor_ = 0;
};

// Each method forwards to the running simulator, and does nothing when there is none.
void TimelineDisplay::WindowCreated(const platform::WindowDescription& w) {
  if (g_sim) g_sim->OnWindowCreated(w);
}
void TimelineDisplay::WindowVisibilityChanged(HWND hwnd, bool visible) {
  // Visibility and DPI changes share OnWindowEvent, and only the wording differs.
  if (g_sim) g_sim->OnWindowEvent(hwnd, visible ? "shown" : "hidden");
}
void TimelineDisplay::WindowBoundsChanged(HWND hwnd, const RECT& w, const RECT& c) {
  if (g_sim) g_sim->OnBounds(hwnd, w, c);
}
void TimelineDisplay::WindowTitleChanged(HWND hwnd, const std::u16string& title) {
  if (g_sim) g_sim->OnTitle(hwnd, Utf8(title));
}
void TimelineDisplay::WindowDpiChanged(HWND hwnd, UINT dpi) {
  if (g_sim) g_sim->OnWindowEvent(hwnd, "dpi " + std::to_string(dpi));
}
void TimelineDisplay::WindowDestroyed(HWND hwnd) {
  if (g_sim) g_sim->OnDestroyed(hwnd);
}
void TimelineDisplay::WindowAttributeChanged(HWND hwnd, DWORD attribute,
                                             const std::vector<uint8_t>& value) {
  if (g_sim) g_sim->OnAttribute(hwnd, attribute, value);
}

std::string Simulator::DescribeScreen() const {
  std::string toolbar;
  std::string panel;
  for (const auto& node : toolkit::control::Semantics()) {
    const bool inToolbar = node.top < ToolbarBandHeight;
    std::string item;
    if (node.kind == "iconButton" || node.kind == "filledButton") {
      // A button's label is used first, and its text when the label is empty.
      item = "[" + (node.label.empty() ? node.text : node.label) + (node.enabled ? "" : " (off)") +
             "]";
    } else if (node.kind == "text") {
      if (inToolbar) continue;  // the product name beside the logo
      item = "\"" + OneLine(node.text) + "\"";
    } else if (node.kind == "spinner") {
      item = "(spinner)";
    } else {
      // Any other kind of node is left out of the description.
      continue;
    }
    std::string& target = inToolbar ? toolbar : panel;
    target += (target.empty() ? "" : " ") + item;
  }
  std::string screen = toolbar;
  // The browser view covers the panel, so the panel's items are not shown.
  if (auto main = VisibleMain()) {
    screen += " | browser: " + Address(main->webView);
  } else if (!panel.empty()) {
    screen += " | " + panel;
  }
  return screen;
}

// What happened since the last look, in the order the timeline prints it:
// the session's phase, then each journal of the browser runtime, then the
// desktop's, then the page events the scenario started.
void Simulator::Poll() {
  PrintPhaseChange();
  const wv::Journal& journal = wv::GetJournal();
  PrintEnvironments(journal);
  PrintControllers(journal);
  PrintNavigations(journal);
  PrintDownloads(journal);
  PrintBrowserData(journal);
  PrintMessageBoxesClosed();
  PrintSaveDialogsClosed();
  PrintPageOutcomes();
}

// The session phase, when it changed.
void Simulator::PrintPhaseChange() {
  // Without host state nothing prints, and lastPhase_ keeps the last phase seen.
  if (auto state = CurrentHostState(); state && state->phase != lastPhase_) {
    lastPhase_ = state->phase;
    Print("phase: " + lastPhase_);
  }
}

// Browser environments whose creation completed.
void Simulator::PrintEnvironments(const wv::Journal& journal) {
  for (size_t i = environmentsDone_; i < journal.environments.size(); ++i) {
    const auto& e = journal.environments[i];
    if (!e.completed) break;
    ++environmentsDone_;
    if (SUCCEEDED(e.result)) {
      Print("browser environment created, profile " + Utf8(e.userDataFolder));
    } else {
      char hr[16];
      // A failed result prints as an 8-digit hex HRESULT.
      std::snprintf(hr, sizeof hr, "0x%08X", static_cast<unsigned>(e.result));
      Print(std::string("browser environment failed: ") + hr);
    }
  }
}

// Browser views: created, moved, shown or hidden, closed.
void Simulator::PrintControllers(const wv::Journal& journal) {
  // Every controller is compared on each poll with what was last printed for it.
  for (size_t i = 0; i < journal.controllers.size(); ++i) {
    const auto& c = journal.controllers[i];
    if (i >= controllersSeen_.size()) {
      // A new record starts not visible, with nothing printed for it yet.
      controllersSeen_.push_back(wv::ControllerRecord{});
      controllersSeen_.back().parent = c.parent;
      controllersSeen_.back().visible = false;
    }
    auto& seen = controllersSeen_[i];
    std::string name = "browser " + BrowserName(c.parent);
    if (c.completed && !seen.completed) {
      seen.completed = true;
      if (FAILED(c.result)) {
        Print(name + ": creation failed");
        continue;
      }
      Print(name + ": created");
      // Setting the opposite of the real state makes the check below print visible or hidden right
      // after "created".
      seen.visible = !c.visible;  // print the first state
    }
    // Nothing more prints for a controller that has not completed or whose creation failed.
    if (!c.completed || FAILED(c.result)) continue;
    if (!(c.bounds == seen.bounds)) {
      seen.bounds = c.bounds;
      Print(name + ": bounds " + Rect(c.bounds));
    }
    // Visibility changes of a closed view are not printed.
    if (c.visible != seen.visible && !c.closed) {
      seen.visible = c.visible;
      Print(name + (c.visible ? ": visible" : ": hidden"));
    }
    if (c.closed && !seen.closed) {
      seen.closed = true;
      Print(name + ": closed");
    }
  }
}

// Navigations as they start, and how each ended.
void Simulator::PrintNavigations(const wv::Journal& journal) {
  for (size_t i = 0; i < journal.navigations.size(); ++i) {
    const auto& n = journal.navigations[i];
    // A start prints once, the first time a navigation is seen, and Pending is recorded as its
    // printed result.
    if (i >= navigationsSeen_) {
      ++navigationsSeen_;
      navigationResults_.push_back(wv::NavigationResult::Pending);
      Print("browser " + BrowserNameOf(n.webView) + ": " + NavigationKindName(n.kind) +
            (n.userInitiated ? " (user) " : " ") + Utf8(n.uri));
    }
    if (n.result == navigationResults_[i]) continue;
    navigationResults_[i] = n.result;
    // The final address after redirects is shown when there is one.
    std::string target = Utf8(n.finalUri.empty() ? n.uri : n.finalUri);
    std::string result;
    switch (n.result) {
      case wv::NavigationResult::Pending:
        // A return to Pending is recorded but prints nothing.
        continue;
      case wv::NavigationResult::Committed:
        result = "loaded " + target + " (HTTP " + std::to_string(n.httpStatus) + ")";
        break;
      case wv::NavigationResult::Failed:
        result = "failed " + target + " (" + ErrorName(n.webErrorStatus) + ")";
        break;
      case wv::NavigationResult::Cancelled:
        result = "refused " + target;
        break;
      case wv::NavigationResult::Superseded:
        result = "superseded " + target;
        break;
    }
    Print("browser " + BrowserNameOf(n.webView) + ": " + result);
  }
}

// Downloads as they start, and what became of each.
void Simulator::PrintDownloads(const wv::Journal& journal) {
  for (size_t i = 0; i < journal.downloads.size(); ++i) {
    const auto& d = journal.downloads[i];
    // A new download prints once. Its seen record starts with every flag false, so each later
    // event prints once.
    if (i >= downloadsSeen_.size()) {
      downloadsSeen_.push_back(wv::DownloadRecord{});
      Print("download: " + Utf8(d.uri) + " from browser " + BrowserNameOf(d.webView));
    }
    auto& seen = downloadsSeen_[i];
    if (d.cancelled && !seen.cancelled) {
      seen.cancelled = true;
      Print("download cancelled: " + Utf8(d.uri));
    }
    if (d.defaultUi && !seen.defaultUi) {
      seen.defaultUi = true;
      Print("download shown in the browser's own download bar: " + Utf8(d.uri));
    }
    if (d.written && !seen.written) {
      seen.written = true;
      // The size comes from the file system, and is left out when the file cannot be stat'ed.
      std::string path = platform::NativePath(d.resultFilePath);
      std::error_code ec;
      auto size = fs::file_size(path, ec);
      Print("file written: " + path + (ec ? "" : " (" + std::to_string(size) + " bytes)"));
    }
  }
}

// Browsing data cleared, and windows the browser opened by itself.
void Simulator::PrintBrowserData(const wv::Journal& journal) {
  // Each clear prints the mask of data kinds as hex.
  for (; clearsSeen_ < journal.clears.size(); ++clearsSeen_) {
    char kinds[16];
    std::snprintf(kinds, sizeof kinds, "0x%X",
                  static_cast<unsigned>(journal.clears[clearsSeen_].second));
    Print(std::string("browsing data cleared: kinds ") + kinds);
  }
  for (; runtimeWindowsSeen_ < journal.runtimeWindows.size(); ++runtimeWindowsSeen_) {
    Print("the browser opened a window of its own for " +
          Utf8(journal.runtimeWindows[runtimeWindowsSeen_].second));
  }
}

// Message boxes the person answered.
void Simulator::PrintMessageBoxesClosed() {
  auto boxes = desktop::MessageBoxes();
  // Answers print in box order. An unanswered box holds back the answers of later boxes until it
  // is answered.
  for (; boxesAnswered_ < boxes.size() && boxes[boxesAnswered_].answer; ++boxesAnswered_) {
    int a = *boxes[boxesAnswered_].answer;
    Print(std::string("message box closed: ") + (a == IDYES      ? "Yes"
                                                 : a == IDNO     ? "No"
                                                 : a == IDOK     ? "OK"
                                                 : a == IDCANCEL ? "Cancel"
                                                                 : "failed"));
  }
}

// Save dialogs the person closed.
void Simulator::PrintSaveDialogsClosed() {
  auto dialogs = desktop::SaveDialogs();
  // Changes are detected through the outcome. A change to an outcome other than the three named
  // ones is remembered without printing.
  for (size_t i = 0; i < dialogs.size(); ++i) {
    if (i >= dialogsSeen_.size()) dialogsSeen_.push_back(desktop::SaveDialogRecord{});
    auto& seen = dialogsSeen_[i];
    if (dialogs[i].outcome == seen.outcome) continue;
    seen.outcome = dialogs[i].outcome;
    using O = desktop::SaveDialogRecord::Outcome;
    if (seen.outcome == O::kChosen) {
      Print("Save dialog closed: chose " + platform::NativePath(dialogs[i].path));
    } else if (seen.outcome == O::kCancelled) {
      Print("Save dialog closed: cancelled");
    } else if (seen.outcome == O::kFailed) {
      Print("Save dialog failed to show");
    }
  }
}

// The host's answers to page events the scenario started.
void Simulator::PrintPageOutcomes() {
  // Unfinished outcomes stay in the list for a later poll. Finished ones print once and are
  // removed.
  for (auto it = outcomes_.begin(); it != outcomes_.end();) {
    const auto& o = *it->outcome;
    if (!o.finished) {
      ++it;
      continue;
    }
    std::string what = it->what;
    // The description's first word picks the field that counts. For example, "download x" with
    // cancelled set prints "page download x: blocked".
    if (what.rfind("frame", 0) == 0 || what.rfind("download", 0) == 0) {
      what += o.cancelled ? ": blocked" : ": allowed";
    } else if (what.rfind("permission", 0) == 0) {
      what += o.permissionState == COREWEBVIEW2_PERMISSION_STATE_DENY    ? ": denied"
              : o.permissionState == COREWEBVIEW2_PERMISSION_STATE_ALLOW ? ": allowed"
                                                                         : ": left to the browser";
    } else if (what.rfind("window.open", 0) == 0) {
      what += o.newWindow != wv::kNoWebView ? ": opened in a pop-up"
              : o.handled                   ? ": refused"
                                            : ": left to the browser";
    } else {
      // A finished outcome with any other first word is removed without printing.
      it = outcomes_.erase(it);
      continue;
    }
    Print("page " + what);
    it = outcomes_.erase(it);
  }
}

// Reads lines until one holds a command. Blank and comment lines are skipped, and end of input or
// a scenario error returns nothing.
std::optional<Command> Simulator::NextCommand() {
  std::string text;
  while (true) {
    if (options_.interactive) {
      out_ << "> " << std::flush;
    }
    if (!std::getline(input_, text)) return std::nullopt;
    ++line_;
    ParsedLine parsed = ParseLine(text, line_);
    if (parsed.error) {
      // Interactively, a bad line is shown but neither counted nor fatal.
      if (options_.interactive) {
        out_ << "line " << line_ << ": " << parsed.error->message << '\n';
        continue;  // a person can type it again
      }
      // When reading from a file, a bad line ends the scenario as an error.
      ScenarioError(line_, parsed.error->message);
      return std::nullopt;
    }
    if (parsed.command) return parsed.command;
  }
}

// Called when the program's message loop has nothing to do. Each call does at most one step, in
// this order: a deferred action, waiting, answering open prompts, closing, then the next command.
// It returns true after a step. While closing it returns false, so the clock can run to pending
// timers.
bool Simulator::OnIdle() {
  Poll();
  PrintScreenIfChanged();
  if (afterIdle_) {
    // The action is moved out before it runs, so it can set a new afterIdle_.
    auto after = std::move(afterIdle_);
    afterIdle_ = nullptr;
    after();
    return true;
  }
  if (waitUntil_) {
    Microseconds now = platform::Now();
    if (now < *waitUntil_) {
      // Timers fall due one millisecond at a time, so each runs at its time
      // and what it schedules in turn runs within the wait.
      Microseconds step = platform::PendingTimerCount()
                              ? std::min<Microseconds>(1000, *waitUntil_ - now)
                              : *waitUntil_ - now;
      platform::AdvanceClock(step);
      return true;
    }
    // The wait is over, and reading commands resumes below.
    waitUntil_.reset();
  }
  if (stopping_ && !closing_) {
    // Let every open box and dialog go, then close the window.
    auto boxes = desktop::OpenMessageBoxes();
    if (!boxes.empty()) {
      // Closes the newest open box with its default button, one box per idle call.
      desktop::AnswerMessageBox(desktop::DefaultButton(boxes.back().type));
      return true;
    }
    if (desktop::OpenSaveDialogPrompt()) {
      desktop::AnswerSaveDialog(desktop::SaveDialogAnswer::Cancel());
      return true;
    }
    closing_ = true;
    // When the main window is already gone, closing_ is still set and the program is expected to
    // end by itself.
    if (topWindow_ && IsWindow(topWindow_)) {
      Print("closing the main window");
      Machine::CloseFromTitleBar(topWindow_);
      return true;
    }
  }
  if (closing_) {
    if (platform::PendingTimerCount() > 0) return false;  // let the clock run to them
    // The quit was already posted, so nothing is left to do but wait.
    if (forcedQuit_) return false;
    // Nothing can arrive any more and the program still runs.
    ++failures_;
    Print("FAILED: the program did not end after its window was closed");
    forcedQuit_ = true;
    // The program's exit code then reads 3.
    PostQuitMessage(3);
    return true;
  }
  std::optional<Command> command = NextCommand();
  if (!command) {
    // End of input sets stopping_, so the next idle call starts the shutdown.
    if (error_.empty()) Print("end of scenario");
    stopping_ = true;
    return true;
  }
  Execute(*command);
  return true;
}

// Sends each command to its handler. Expect, wait, start and configuration commands work at any
// time. Page and the user actions need the running program.
void Simulator::Execute(const Command& c) {
  const std::string& n = c.name;
  if (n == "expect") return Expect(c);
  if (n == "wait") {
    // The word was checked as a duration when the line was parsed, so the dereference has a value.
    waitUntil_ = platform::Now() + *ParseDuration(c.args[0]);
    if (!running_) {
      // No message loop runs before start or after the end, so the clock jumps at once.
      platform::AdvanceClock(*ParseDuration(c.args[0]));
      waitUntil_.reset();
    }
    return;
  }
  if (n == "start") return Start(c);
  if (n == "monitors" || n == "language" || n == "theme" || n == "env" || n == "unenv" ||
      n == "runtime" || n == "answer" || n == "launches") {
    return Configure(c);
  }
  if (!running_) {
    return ScenarioError(c.line, "'" + n + "' needs the running program (" +
                                     (ended_ ? "it has ended" : "use start first") + ")");
  }
  if (n == "page") return Page(c);
  return Act(c);
}

// Sets up the simulated machine, desktop and runtime. Most of these commands are also allowed
// while the program runs.
void Simulator::Configure(const Command& c) {
  const auto& a = c.args;
  if (c.name == "monitors") {
    std::vector<platform::MonitorConfig> monitors;
    int left = 0;
    for (const auto& word : a) {
      int width = 0, height = 0, dpi = 96;
      // Each word is WIDTHxHEIGHT@DPI, and the DPI stays 96 when it is left out. Monitors sit side
      // by side, and the work area leaves a taskbar of 40 px scaled by DPI. For example,
      // 1920x1080@144 gets a work height of 1020, and the next monitor starts at left 1920.
      std::sscanf(word.c_str(), "%dx%d@%d", &width, &height, &dpi);
      platform::MonitorConfig m;
      m.monitor = RECT{left, 0, left + width, height};
      m.work = RECT{left, 0, left + width, height - 40 * dpi / 96};
      m.dpi = static_cast<UINT>(dpi);
      monitors.push_back(m);
      left += width;
    }
    Machine::SetMonitors(monitors);
  } else if (c.name == "language") {
    if (started_) return ScenarioError(c.line, "language is read at start: set it before start");
    desktop::SetUserLanguages(a);
  } else if (c.name == "theme") {
    // Any word other than "light" selects the dark theme.
    Machine::SetRegistryDword(kPersonalizeKey, u"AppsUseLightTheme", a[0] == "light" ? 1 : 0);
    // A running program is told about the change, as Windows would tell it.
    if (running_) Machine::BroadcastColorizationChanged();
  } else if (c.name == "env") {
    desktop::SetEnvironmentValue(Wide(a[0]), Wide(Expand(a[1])));
  } else if (c.name == "unenv") {
    desktop::UnsetEnvironmentValue(Wide(a[0]));
  } else if (c.name == "runtime") {
    // Any word other than "stable" or "preview" means no runtime is installed.
    wv::SetInstallState(a[0] == "stable"    ? wv::InstallState::Stable
                        : a[0] == "preview" ? wv::InstallState::PreviewOnly
                                            : wv::InstallState::None);
  } else if (c.name == "launches") {
    launchesFail_ = a[0] == "fail";
  } else if (c.name == "answer") {
    wv::UrlAnswer answer;
    size_t i = 1;
    if (a[i] == "error") {
      answer = wv::UrlAnswer::Error(ErrorFromName(a[i + 1]));
      i += 2;
    } else if (a[i] == "redirect") {
      answer = wv::UrlAnswer::Redirect(Wide(a[i + 1]));
      i += 2;
    } else {
      answer = wv::UrlAnswer::Status(std::atoi(a[i].c_str()));
      i += 1;
    }
    // Pairs are read two words at a time. A trailing lone word and unknown keys are ignored.
    for (; i + 1 < a.size(); i += 2) {
      if (a[i] == "delay") answer.delay = *ParseDuration(a[i + 1]);
      if (a[i] == "body") answer.body = a[i + 1];
      if (a[i] == "cookie") {
        size_t eq = a[i + 1].find('=');
        answer.setCookies[a[i + 1].substr(0, eq)] = a[i + 1].substr(eq + 1);
      }
    }
    if (a[0] == "*") {
      wv::SetDefaultAnswer(answer);
    } else {
      wv::SetAnswer(Wide(a[0]), answer);
    }
  }
}

// Runs the whole program synchronously. While it runs, OnIdle reads the following commands. Once
// wWinMain returns, Run's loop goes on with the rest of the scenario.
void Simulator::Start(const Command& c) {
  if (started_) return ScenarioError(c.line, "the program has already been started");
  started_ = true;
  running_ = true;
  // argv[0] is the program's name, and each scenario word goes through Expand.
  std::vector<std::u16string> argv = {u"corventa.exe"};
  for (const auto& word : c.args) argv.push_back(Wide(Expand(word)));
  desktop::SetCommandLineArguments(argv);
  Print("program started");
  // The idle handler is how the scenario continues while the program's loop runs.
  platform::SetIdleHandler([this] { return OnIdle(); });
  PWSTR arguments = platform::CommandLineAfterProgramName(GetCommandLineW());
  programExit_ = wWinMain(Machine::ModuleInstance(), nullptr, arguments, SW_SHOWDEFAULT);
  // After the return, a last Poll prints what happened during shutdown before the exit line.
  platform::SetIdleHandler(nullptr);
  running_ = false;
  ended_ = true;
  Poll();
  Print("program ended with exit code " + std::to_string(programExit_));
  // What the scenario still holds (expectations about the end) runs next,
  // unless the run was stopped.
}

// User actions. A failure that makes the later steps meaningless Stops the run, and the rest only
// Fail.
void Simulator::Act(const Command& c) {
  const auto& a = c.args;
  const std::string& n = c.name;
  if (n == "press") {
    Print("user presses \"" + a[0] + "\"");
    if (!toolkit::control::Tap(a[0])) {
      // The last screen line is included so the failure shows what could be pressed instead.
      return Stop(c, "no enabled button \"" + a[0] + "\" on screen (screen: " + lastScreen_ + ")");
    }
  } else if (n == "bridge-send") {
    // Each word is split into pairs of hex digits, and the words are joined: "0a0b" and "0c" give
    // 3 bytes.
    std::vector<uint8_t> bytes;
    for (const std::string& word : a) {
      for (size_t i = 0; i < word.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoi(word.substr(i, 2), nullptr, 16)));
      }
    }
    Print("the host sends " + std::to_string(bytes.size()) + " bytes to the UI: " + Hex(bytes));
    if (!toolkit::control::SendRawToUi(bridge::kChannel, bytes)) {
      return Stop(c, "no engine runs");
    }
  } else if (n == "screenshot") {
    std::string error;
    if (!WriteScreenshot(Expand(a[0]), ShownBrowser(), &error)) {
      // A screenshot that cannot be written counts as a failure but does not stop the run.
      return Fail(c, "screenshot: " + error);
    }
    Print("screenshot written: " + a[0]);
  } else if (n == "messagebox") {
    // Any word other than yes, no or ok answers Cancel.
    int answer = a[0] == "yes" ? IDYES : a[0] == "no" ? IDNO : a[0] == "ok" ? IDOK : IDCANCEL;
    if (desktop::OpenMessageBoxes().empty()) return Stop(c, "no message box is open");
    Print("user answers the message box: " + a[0]);
    if (!desktop::AnswerMessageBox(answer)) return Stop(c, "the message box refused the answer");
  } else if (n == "save") {
    if (!desktop::OpenSaveDialogPrompt()) return Stop(c, "no Save dialog is waiting");
    desktop::SaveDialogAnswer answer =
        a[0] == "cancel"    ? desktop::SaveDialogAnswer::Cancel()
        : a[0] == "replace" ? desktop::SaveDialogAnswer::Replace()
        : a[0] == "keep"    ? desktop::SaveDialogAnswer::DontReplace()
                            : desktop::SaveDialogAnswer::Choose(platform::WidePath(Expand(a[0])));
    Print("user answers the Save dialog: " + Expand(a[0]));
    desktop::AnswerSaveDialog(answer);
  } else if (n == "close") {
    // Closing the main window sets closing_, so OnIdle reads no more commands and waits for the
    // program to end.
    if (a.empty()) {
      if (!topWindow_ || !IsWindow(topWindow_)) return Stop(c, "the main window is gone");
      Print("user closes the main window");
      closing_ = true;
      Machine::CloseFromTitleBar(topWindow_);
      return;
    }
    auto state = CurrentHostState();
    // a[1] is 1-based into the host's current pop-up list. It is not the number in the pop-up's
    // label.
    size_t index = std::stoul(a[1]);
    if (!state || index == 0 || index > state->popups.size()) {
      return Stop(c, "there is no pop-up " + a[1]);
    }
    Print("user closes pop-up window " + Label(state->popups[index - 1]->window));
    Machine::CloseFromTitleBar(state->popups[index - 1]->window);
  } else if (n == "resize") {
    Print("user resizes the main window to " + a[0] + "x" + a[1]);
    Machine::ResizeWindow(topWindow_, std::stoi(a[0]), std::stoi(a[1]));
  } else if (n == "move-to-monitor") {
    size_t index = std::stoul(a[0]);
    // Only monitor numbers 1 to 16 are accepted.
    if (index == 0 || index > 16) return Stop(c, "no monitor " + a[0]);
    Print("user moves the main window to monitor " + a[0]);
    Machine::MoveToMonitor(topWindow_, index - 1);
  } else if (n == "key") {
    wv::WebViewId main = MainWebView();
    if (main == wv::kNoWebView) return Stop(c, "the main browser view is not there");
    // Alt is held while the key goes down. Key up and releasing Alt wait until the next idle call,
    // so the host handles the press before the release.
    Print("user presses " + std::string(a[0] == "alt+left" ? "Alt+Left" : "Alt+Right"));
    Machine::SetKeyDown(VK_MENU, true);
    UINT key = a[0] == "alt+left" ? VK_LEFT : VK_RIGHT;
    wv::PressKey(main, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, key);
    afterIdle_ = [main, key] {
      wv::PressKey(main, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP, key);
      Machine::SetKeyDown(VK_MENU, false);
    };
  }
}

// Page events. A leading "popup N" aims them at that pop-up, and otherwise at the main browser
// view.
void Simulator::Page(const Command& c) {
  std::vector<std::string> a = c.args;
  auto state = CurrentHostState();
  if (!state) return Stop(c, "the web view host is not running");
  wv::WebViewId target = wv::kNoWebView;
  std::string where = "main";
  if (a[0] == "popup") {
    size_t index = std::stoul(a[1]);
    if (index == 0 || index > state->popups.size() || !state->popups[index - 1]->webView) {
      return Stop(c, "there is no open pop-up " + a[1]);
    }
    target = wv::WebViewOf(state->popups[index - 1]->webView.Get());
    where = Label(state->popups[index - 1]->window);
    // The popup prefix is removed, so a[0] is always the action below.
    a.erase(a.begin(), a.begin() + 2);
  } else {
    target = MainWebView();
    if (target == wv::kNoWebView) return Stop(c, "the main browser view is not there");
  }
  const std::string& action = a[0];
  auto url = [&] { return Wide(a[1]); };
  // Only outcomes that test true are kept for PrintPageOutcomes. Their description's first word
  // decides how the answer prints.
  auto track = [&](std::string what, wv::Outcome outcome) {
    if (outcome) outcomes_.push_back({std::move(what), std::move(outcome)});
  };
  std::string in = " in " + where;
  if (action == "link" || action == "script") {
    Print("page" + in + ": " + (action == "link" ? "user follows a link to " : "script goes to ") +
          a[1]);
    if (!wv::PageNavigate(target, url(),
                          action == "link" ? wv::Initiator::User : wv::Initiator::Script)) {
      return Stop(c, "the browser view is closed");
    }
  } else if (action == "frame") {
    Print("page" + in + ": a frame loads " + a[1]);
    track("frame " + a[1], wv::FrameNavigate(target, url()));
  } else if (action == "open") {
    // With no third word, the call counts as made with a user gesture.
    bool gesture = a.size() < 3 || a[2] == "gesture";
    Print("page" + in + ": window.open " + a[1] + (gesture ? " (user gesture)" : " (no gesture)"));
    track("window.open " + a[1],
          wv::OpenWindow(target, url(), gesture ? wv::Initiator::User : wv::Initiator::Script));
  } else if (action == "close") {
    Print("page" + in + ": window.close");
    wv::RequestWindowClose(target);
  } else if (action == "permission") {
    static const std::map<std::string, COREWEBVIEW2_PERMISSION_KIND> kKinds = {
        {"microphone", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE},
        {"camera", COREWEBVIEW2_PERMISSION_KIND_CAMERA},
        {"geolocation", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION},
        {"notifications", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS},
        {"clipboard-read", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ},
        {"other-sensors", COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS},
    };
    Print("page" + in + ": asks for permission: " + a[1]);
    // at() throws std::out_of_range for a permission kind not in the table.
    track("permission " + a[1], wv::RequestPermission(target, kKinds.at(a[1])));
  } else if (action == "download") {
    std::u16string suggested;
    if (a.size() > 2) {
      suggested = Wide(Expand(a[2]));
    } else {
      std::string path = a[1].substr(0, a[1].find_first_of("?#"));
      suggested = u"C:\\Users\\User\\Downloads\\" + Wide(path.substr(path.rfind('/') + 1));
    }
    Print("page" + in + ": download of " + a[1]);
    track("download " + a[1], wv::StartDownload(target, url(), suggested));
  } else if (action == "crash") {
    static const std::map<std::string, COREWEBVIEW2_PROCESS_FAILED_KIND> kKinds = {
        {"browser", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED},
        {"render", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED},
        {"frame", COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED},
        {"gpu", COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED},
        {"unresponsive", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE},
    };
    // With no kind given, the render process fails.
    std::string kind = a.size() > 1 ? a[1] : "render";
    Print("page" + in + ": the " + kind + " process fails");
    wv::FailProcess(target, kKinds.at(kind));
  }
}

// Every expectation the scenario language has (tools/sim/scenario.cpp checks
// their words), with what it needs of the program and its check.
void Simulator::Expect(const Command& c) {
  // Each expectation names the program state it needs: any, running, or ended. Asking at the wrong
  // time is a scenario error, not a failed expectation.
  enum class Needs { Nothing, Running, Ended };
  struct Expectation {
    const char* name;
    Needs needs;
    void (Simulator::*check)(const Command&);
  };
  static const Expectation kExpectations[] = {
      {"phase", Needs::Nothing, &Simulator::ExpectPhase},
      {"text", Needs::Running, &Simulator::ExpectText},
      {"no-text", Needs::Running, &Simulator::ExpectText},
      {"button", Needs::Running, &Simulator::ExpectButton},
      {"page", Needs::Running, &Simulator::ExpectPage},
      {"popups", Needs::Nothing, &Simulator::ExpectPopups},
      {"environments", Needs::Nothing, &Simulator::ExpectEnvironments},
      {"launch", Needs::Nothing, &Simulator::ExpectLaunch},
      {"no-launch", Needs::Nothing, &Simulator::ExpectLaunch},
      {"messagebox", Needs::Nothing, &Simulator::ExpectMessageBox},
      {"save-dialog", Needs::Nothing, &Simulator::ExpectSaveDialog},
      {"file", Needs::Nothing, &Simulator::ExpectFile},
      {"no-file", Needs::Nothing, &Simulator::ExpectFile},
      {"cookie", Needs::Nothing, &Simulator::ExpectBrowsingData},
      {"cached", Needs::Nothing, &Simulator::ExpectBrowsingData},
      {"not-cached", Needs::Nothing, &Simulator::ExpectBrowsingData},
      {"window", Needs::Nothing, &Simulator::ExpectWindow},
      {"exit-code", Needs::Ended, &Simulator::ExpectExitCode},
      {"nothing-running", Needs::Ended, &Simulator::ExpectNothingRunning},
  };
  const std::string& what = c.args[0];
  for (const Expectation& e : kExpectations) {
    if (what != e.name) continue;
    if (e.needs == Needs::Running && !running_) {
      return ScenarioError(c.line, "'expect " + what + "' needs the running program");
    }
    if (e.needs == Needs::Ended && !ended_) {
      return ScenarioError(c.line, "'expect " + what + "' needs the program to have ended");
    }
    // Runs the matching member check on this simulator. The first matching name ends the search.
    return (this->*e.check)(c);
  }
}

// Prints the expectation as it was written, and whether it held.
void Simulator::Check(const Command& c, bool held, const std::string& detail) {
  // Rebuilds the command's words, quoting those with blanks, so the timeline shows the expectation
  // as written.
  std::string text = "expect";
  for (const auto& word : c.args)
    text += " " + (word.find(' ') != std::string::npos ? "\"" + word + "\"" : word);
  if (held) {
    Print("ok: " + text);
  } else {
    Fail(c, text + " (" + detail + ")");
  }
}

// The session phase the host reports.
void Simulator::ExpectPhase(const Command& c) {
  const auto& a = c.args;
  auto state = CurrentHostState();
  // After the end the host state is gone, and the last printed phase is used instead.
  std::string phase = state ? state->phase : lastPhase_;
  return Check(c, phase == a[1], "the phase is " + (phase.empty() ? "(none)" : phase));
}

// A text or label on the screen (the toolbar only while the browser covers the body), or none.
void Simulator::ExpectText(const Command& c) {
  const auto& a = c.args;
  const std::string& what = c.args[0];
  // A browser view over the body hides the panel: only the toolbar shows.
  const bool bodyCovered = VisibleMain().has_value();
  bool found = false;
  for (const auto& node : toolkit::control::Semantics()) {
    // A node matches when its label equals the word, or its text contains a non-empty word.
    bool matches =
        node.label == a[1] || (!a[1].empty() && node.text.find(a[1]) != std::string::npos);
    if (matches && (!bodyCovered || node.top < ToolbarBandHeight)) found = true;
  }
  // "text" holds when a node matched, and "no-text" holds when none did.
  return Check(c, found == (what == "text"), "screen: " + DescribeScreen());
}

// A button, enabled or disabled.
void Simulator::ExpectButton(const Command& c) {
  const auto& a = c.args;
  for (const auto& node : toolkit::control::Semantics()) {
    // The first button with that label or text decides. A match that is not a button is skipped.
    if ((node.label == a[1] || node.text == a[1]) &&
        (node.kind == "iconButton" || node.kind == "filledButton")) {
      return Check(c, node.enabled == (a[2] == "enabled"),
                   std::string("it is ") + (node.enabled ? "enabled" : "disabled"));
    }
  }
  return Check(c, false, "no such button; screen: " + DescribeScreen());
}

// The address the visible main browser view shows.
void Simulator::ExpectPage(const Command& c) {
  const auto& a = c.args;
  auto main = VisibleMain();
  std::string address = main ? Address(main->webView) : "";
  // The address counts only while the main browser view is visible.
  return Check(c, main && address == a[1],
               main ? "the browser shows " + address : "the browser view is not visible");
}

// How many pop-ups are open.
void Simulator::ExpectPopups(const Command& c) {
  const auto& a = c.args;
  auto state = CurrentHostState();
  size_t count = state ? state->popups.size() : 0;
  return Check(c, count == std::stoul(a[1]), std::to_string(count) + " pop-ups");
}

// How many browser environments were asked for.
void Simulator::ExpectEnvironments(const Command& c) {
  const auto& a = c.args;
  size_t count = wv::GetJournal().environments.size();
  return Check(c, count == std::stoul(a[1]), std::to_string(count) + " browser environments");
}

// A launch of the default browser since the last one checked, or none.
void Simulator::ExpectLaunch(const Command& c) {
  const auto& a = c.args;
  const std::string& what = c.args[0];
  auto launches = desktop::ShellLaunches();
  std::string seen;
  // Scans from the cursor. A match uses up that launch and every one before it: with launches A
  // and B and the cursor at 0, "expect launch B" moves the cursor to 2.
  for (size_t i = launchCursor_; i < launches.size(); ++i) {
    seen += (seen.empty() ? "" : ", ") + Utf8(launches[i].file);
    if (what == "launch" && Utf8(launches[i].file) == a[1]) {
      launchCursor_ = i + 1;
      return Check(c, true, "");
    }
  }
  if (what == "no-launch") {
    // "no-launch" uses up every launch so far, whether it passes or fails.
    launchCursor_ = launches.size();
    return Check(c, seen.empty(), "launched " + seen);
  }
  return Check(c, false, seen.empty() ? "nothing was launched" : "launched " + seen);
}

// The open message box and its text.
void Simulator::ExpectMessageBox(const Command& c) {
  const auto& a = c.args;
  auto boxes = desktop::OpenMessageBoxes();
  // Looks at the newest open box, which passes when its text contains the word.
  std::string text = boxes.empty() ? "" : Utf8(boxes.back().text);
  return Check(c, !boxes.empty() && text.find(a[1]) != std::string::npos,
               boxes.empty() ? "no message box is open" : "it says \"" + OneLine(text) + "\"");
}

// The open Save dialog and its title.
void Simulator::ExpectSaveDialog(const Command& c) {
  const auto& a = c.args;
  auto prompt = desktop::OpenSaveDialogPrompt();
  return Check(c, prompt && Utf8(prompt->title) == a[1],
               prompt ? "its title is \"" + Utf8(prompt->title) + "\"" : "no Save dialog is open");
}

// A file and its content, or no file.
void Simulator::ExpectFile(const Command& c) {
  const auto& a = c.args;
  const std::string& what = c.args[0];
  std::string path = Expand(a[1]);
  std::ifstream in(path, std::ios::binary);
  // "no-file" passes when the file cannot be opened.
  if (what == "no-file") return Check(c, !in, "the file exists");
  if (!in) return Check(c, false, "no such file");
  std::stringstream content;
  content << in.rdbuf();
  // Without a third word, the file only has to exist.
  return Check(c, a.size() < 3 || content.str() == a[2], "it holds \"" + content.str() + "\"");
}

// A cookie, or a disk-cache entry, in the browser profile.
void Simulator::ExpectBrowsingData(const Command& c) {
  const auto& a = c.args;
  const std::string& what = c.args[0];
  std::u16string folder = UserDataFolder();
  // The profile checked is that of the last environment asked for.
  if (folder.empty()) return Check(c, false, "no browser profile was created");
  if (what == "cookie") {
    auto cookies = wv::BrowsingData(folder, COREWEBVIEW2_BROWSING_DATA_KINDS_COOKIES);
    return Check(c, cookies.count(a[1]) > 0, "no such cookie in the profile");
  }
  auto cache = wv::BrowsingData(folder, COREWEBVIEW2_BROWSING_DATA_KINDS_DISK_CACHE);
  bool cached = cache.count(a[1]) > 0;
  return Check(c, cached == (what == "cached"),
               std::to_string(cache.size()) + " entries in the disk cache");
}

// The main window: shown, hidden or gone.
void Simulator::ExpectWindow(const Command& c) {
  const auto& a = c.args;
  // A destroyed window makes IsWindow false, which reads as "gone".
  bool exists = topWindow_ && IsWindow(topWindow_);
  bool visible = exists && IsWindowVisible(topWindow_);
  std::string state = !exists ? "gone" : visible ? "shown" : "hidden";
  return Check(c, state == a[1], "the main window is " + state);
}

// The program's exit code.
void Simulator::ExpectExitCode(const Command& c) {
  const auto& a = c.args;
  return Check(c, programExit_ == std::stoi(a[1]), "it was " + std::to_string(programExit_));
}

// Nothing left after the end: windows, engine, host, browser views, deferrals.
void Simulator::ExpectNothingRunning(const Command& c) {
  // Each thing still there is named, so one failure lists everything left behind.
  std::string left;
  if (Machine::LiveWindowCount() > 0)
    left += std::to_string(Machine::LiveWindowCount()) + " windows; ";
  if (toolkit::control::IsEngineRunning()) left += "the toolkit engine; ";
  if (CurrentHostState()) left += "the web view host; ";
  for (const auto& controller : wv::GetJournal().controllers) {
    if (controller.completed && SUCCEEDED(controller.result) && !controller.closed) {
      left += "browser " + BrowserName(controller.parent) + "; ";
    }
  }
  const auto& deferrals = wv::GetJournal().deferrals;
  // Only pending deferrals that were never released count.
  for (size_t index : wv::PendingDeferrals()) {
    if (!deferrals[index].released) left += "a held deferral; ";
  }
  if (wv::DoubleCompletedDeferrals() > 0) left += "a deferral completed twice; ";
  return Check(c, left.empty(), "still there: " + left);
}

Result Simulator::Run() {
  Result result;
  // The machine a person would have: a clean one, with our own defaults.
  Machine::Reset();
  desktop::Reset();
  wv::ResetRuntime();
  // The manual clock starts at zero, so every run's stamps begin at 0.000.
  platform::UseManualClock(0);
  Machine::SetRegistryDword(kPersonalizeKey, u"AppsUseLightTheme", 1);
  desktop::SetUserLanguages({"en-US"});
  bool ownWork = options_.workFolder.empty();
  if (ownWork) {
    std::string pattern = (fs::temp_directory_path() / "corventa-sim-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern then holds the new folder's path.
    if (!::mkdtemp(pattern.data())) {
      result.exitCode = 2;
      result.error = "cannot create a scratch folder";
      return result;
    }
    work_ = pattern;
  } else {
    // A folder given in the options is used as an absolute path and kept after the run.
    work_ = fs::absolute(options_.workFolder).string();
  }
  for (const char* sub : {"LocalAppData", "Documents", "Downloads"}) {
    fs::create_directories(fs::path(work_) / sub);
  }
  desktop::SetLocalAppDataRoot((fs::path(work_) / "LocalAppData").string());
  if (!options_.engineFolder.empty()) toolkit::control::SetEngineBaseFolder(options_.engineFolder);
  desktop::SetShellLaunchResponder([this](const desktop::ShellLaunch& launch) -> DWORD {
    // Every launch prints, and it succeeds or fails as the "launches" command set.
    Print("default browser opens " + Utf8(launch.file) + (launchesFail_ ? ": it fails" : ""));
    return launchesFail_ ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
  });
  desktop::SetMessageBoxResponder([this](const desktop::MessageBoxRequest& box) {
    Print("message box \"" + Utf8(box.caption) + "\": " + OneLine(Utf8(box.text)) + " [" +
          ButtonNames(box.type) + "]");
    // With no answer, the box stays open until a "messagebox" command answers it.
    return std::optional<int>();  // the scenario answers
  });
  desktop::SetSaveDialogResponder([this](const desktop::SaveDialogPrompt& prompt) {
    if (prompt.stage == desktop::SaveDialogPrompt::Stage::kChooseFile) {
      Print("Save dialog \"" + Utf8(prompt.title) + "\" proposes \"" + Utf8(prompt.fileName) +
            "\"");
    } else {
      Print("Save dialog asks whether to replace " + platform::NativePath(prompt.path));
    }
    // Later leaves the dialog waiting for a "save" command.
    return desktop::SaveDialogAnswer::Later();  // the scenario answers
  });
  platform::SetDisplayBackend(std::make_shared<TimelineDisplay>());
  toolkit::control::SetMessageObserver(
      [this](const toolkit::control::ObservedMessage& message) { OnMessage(message); });
  toolkit::control::SetFrameObserver([this] { OnFrame(); });

  // Commands before start, start itself (the program's whole run), and the
  // expectations about its end.
  while (!stopping_) {
    // Commands run until start, and start runs the whole program. After it returns, commands go on
    // until end of input or stopping_.
    std::optional<Command> command = NextCommand();
    if (!command) break;
    Execute(*command);
  }
  if (!started_ && error_.empty()) Print("the scenario never started the program");

  // The observers and responders capture this, so they are removed before the simulator goes away.
  toolkit::control::SetMessageObserver(nullptr);
  toolkit::control::SetFrameObserver(nullptr);
  platform::SetDisplayBackend(nullptr);
  desktop::SetShellLaunchResponder(nullptr);
  desktop::SetMessageBoxResponder(nullptr);
  desktop::SetSaveDialogResponder(nullptr);
  if (!options_.engineFolder.empty()) toolkit::control::SetEngineBaseFolder("");
  // Only a work folder made by this run is removed, and errors while removing are ignored.
  if (ownWork) {
    std::error_code ec;
    fs::remove_all(work_, ec);
  }

  result.failedExpectations = failures_;
  result.programExitCode = programExit_;
  result.error = error_;
  // The exit code is 2 for a scenario error, 1 for any failed expectation or step, and 0
  // otherwise.
  result.exitCode = !error_.empty() ? 2 : failures_ > 0 ? 1 : 0;
  out_ << (result.exitCode == 0   ? "PASS"
           : result.exitCode == 1 ? "FAIL"
                                  : "ERROR")
       << ": " << failures_ << " failed" << (error_.empty() ? "" : ", " + error_) << '\n';
  out_.flush();
  return result;
}

}  // namespace

Result RunScenario(std::istream& input, std::ostream& out, const Options& options) {
  Simulator simulator(input, out, options);
  // g_sim points at the simulator only while Run executes.
  g_sim = &simulator;
  Result result = simulator.Run();
  g_sim = nullptr;
  return result;
}

}  // namespace sim
