// Downloads: which are accepted, the Save dialog they open, what is written
// where, and every way a download is cancelled.
#include "webview_host/downloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "webview_host/popups.h"

namespace corventa {

namespace {

using browser_test::AppUrl;
using browser_test::HostSession;
using browser_test::Pump;
namespace wv = platform::webview2;
namespace desktop = platform::desktop;

const std::u16string kStorageFile = std::u16string(u"https://") + StorageApiHost + u"/v0/b/" +
                                    StorageBucket + u"/o/reports%2Fq3.pdf?alt=media";
const std::u16string kCloudFile =
    std::u16string(u"https://") + CloudStorageHost + u"/" + StorageBucket + u"/exports/q3.csv";
const std::u16string kOtherBucketFile =
    std::u16string(u"https://") + StorageApiHost + u"/v0/b/someone-else.appspot.com/o/q3.pdf";
const std::u16string kForeignFile = u"https://files.example.org/q3.pdf";
const std::u16string kBlobFile = std::u16string(AppBlobPrefix) + u"0c7e-11";
const std::u16string kSignIn = std::u16string(u"https://") + SignInHost + u"/signin";
const std::u16string kSuggested = u"C:\\Users\\ana\\Downloads\\q3.pdf";
constexpr FILEOPENDIALOGOPTIONS kDialogDefaults =
    FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.StartToReady();
    main = session.MainId();
    ASSERT_NE(main, wv::kNoWebView);
    saved = session.folder / "Saved";
    std::filesystem::create_directories(saved);
    wv::SetDefaultAnswer(wv::UrlAnswer::Page("%PDF-1.7 quarterly figures"));
  }

  // A file in the test's own folder, as the Save dialog gives it back.
  std::u16string SavedPath(const std::string& name) const {
    return platform::WidePath((saved / name).string());
  }

  wv::Outcome Download(wv::WebViewId from, const std::u16string& uri,
                       const std::u16string& suggested = kSuggested) {
    wv::Outcome outcome = wv::StartDownload(from, uri, suggested);
    Pump();
    return outcome;
  }

  // A pop-up opened from the main view, showing `uri` once loaded.
  wv::WebViewId OpenPopupOn(const std::u16string& uri) {
    wv::Outcome opened = wv::OpenWindow(main, uri, wv::Initiator::User);
    Pump();
    EXPECT_NE(opened->newWindow, wv::kNoWebView);
    return opened->newWindow;
  }

  static void ExpectDeferralsSettled() {
    EXPECT_TRUE(wv::PendingDeferrals().empty());
    EXPECT_EQ(wv::DoubleCompletedDeferrals(), 0);
  }

  // Nothing but the download changed: no report, no message box, no launch.
  void ExpectNothingElseHappened(size_t logBefore) const {
    EXPECT_EQ(session.Log().size(), logBefore);
    EXPECT_TRUE(desktop::MessageBoxes().empty());
    EXPECT_TRUE(desktop::ShellLaunches().empty());
  }

  HostSession session;
  wv::WebViewId main = wv::kNoWebView;
  std::filesystem::path saved;
};

TEST_F(DownloadTest, StorageFileFromTheApplicationIsSavedWhereTheUserChose) {
  desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Choose(SavedPath("q3.pdf"))});
  const size_t logBefore = session.Log().size();

  wv::Outcome outcome = Download(main, kStorageFile);

  ASSERT_EQ(desktop::SaveDialogs().size(), 1u);
  const desktop::SaveDialogRecord dialog = desktop::SaveDialogs()[0];
  EXPECT_EQ(dialog.owner, session.top);
  EXPECT_EQ(dialog.title, u"Save Corventa document");
  EXPECT_EQ(dialog.fileName, u"q3.pdf");
  EXPECT_EQ(dialog.options, kDialogDefaults | 0x804Au);
  EXPECT_EQ(dialog.outcome, desktop::SaveDialogRecord::Outcome::kChosen);

  ASSERT_TRUE(outcome->finished);
  EXPECT_TRUE(outcome->handled);
  EXPECT_FALSE(outcome->cancelled);
  EXPECT_EQ(outcome->resultFilePath, SavedPath("q3.pdf"));
  EXPECT_EQ(ReadFile(saved / "q3.pdf"), "%PDF-1.7 quarterly figures");
  const wv::DownloadRecord& record = wv::GetJournal().downloads.back();
  EXPECT_TRUE(record.written);
  EXPECT_FALSE(record.defaultUi);
  // Nothing was written where the runtime suggested.
  EXPECT_EQ(record.resultFilePath, SavedPath("q3.pdf"));
  ExpectDeferralsSettled();
  ExpectNothingElseHappened(logBefore);
}

// Accepted only when the page belongs to the application and the file comes
// from one of its places. A refused download never opens the dialog.
TEST_F(DownloadTest, AcceptedOnlyFromApplicationPagesForApplicationFiles) {
  const wv::WebViewId signInPopup = OpenPopupOn(kSignIn);
  const wv::WebViewId blobPopup = OpenPopupOn(kBlobFile);
  // A page on the application origin in a sign-in pop-up starts downloads too.
  const wv::WebViewId appPopup = OpenPopupOn(kSignIn);
  ASSERT_TRUE(wv::PageNavigate(appPopup, AppUrl(u"files"), wv::Initiator::User));
  Pump();

  struct Case {
    const char* name;
    wv::WebViewId from;
    std::u16string uri;
    bool accepted;
  };
  const Case cases[] = {
      {"storage API file", main, kStorageFile, true},
      {"cloud storage file", main, kCloudFile, true},
      {"application file", main, AppUrl(u"export/q3.pdf"), true},
      {"application blob", main, kBlobFile, true},
      {"from a blob pop-up", blobPopup, kBlobFile, true},
      {"from an application page in a pop-up", appPopup, kStorageFile, true},
      {"from a sign-in page", signInPopup, kStorageFile, false},
      {"foreign host", main, kForeignFile, false},
      {"another bucket", main, kOtherBucketFile, false},
      {"application host over http", main, u"http://app.corventa.com/q3.pdf", false},
      {"data URL", main, u"data:text/plain,hello", false},
      {"no URL", main, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Cancel()});
    const size_t dialogsBefore = desktop::SaveDialogs().size();
    const size_t deferralsBefore = wv::GetJournal().deferrals.size();

    wv::Outcome outcome = Download(c.from, c.uri);
    ASSERT_TRUE(outcome->delivered);
    EXPECT_TRUE(outcome->finished);
    EXPECT_TRUE(outcome->cancelled);  // refused, or the dialog cancelled
    EXPECT_FALSE(wv::GetJournal().downloads.back().written);
    EXPECT_EQ(desktop::SaveDialogs().size(), dialogsBefore + (c.accepted ? 1 : 0));
    EXPECT_EQ(outcome->deferred, c.accepted);
    EXPECT_EQ(wv::GetJournal().deferrals.size(), deferralsBefore + (c.accepted ? 1 : 0));
    desktop::ScriptSaveDialogAnswers({});
  }
  ExpectDeferralsSettled();
}

// Every way the dialog can end without a file cancels the download: nothing
// is written, no message is shown, nothing is reported.
TEST_F(DownloadTest, EveryDialogFailureCancelsWithoutWriting) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"user cancels",
       [] { desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Cancel()}); }},
      {"dialog fails to show",
       [] { desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::FailToShow()}); }},
      {"dialog cannot be created", [] { desktop::SetSaveDialogCreationFailure(E_OUTOFMEMORY); }},
      {"no chosen item",
       [this] {
         desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Choose(SavedPath("q3.pdf"))});
         desktop::SetSaveDialogResultFault(desktop::SaveDialogResultFault::kNoItem);
       }},
      {"chosen item without a file-system path",
       [this] {
         desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Choose(SavedPath("q3.pdf"))});
         desktop::SetSaveDialogResultFault(desktop::SaveDialogResultFault::kNoFileSystemPath);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    const size_t logBefore = session.Log().size();
    wv::Outcome outcome = Download(main, kStorageFile);
    EXPECT_TRUE(outcome->finished);
    EXPECT_TRUE(outcome->cancelled);
    EXPECT_TRUE(outcome->resultFilePath.empty());
    EXPECT_FALSE(wv::GetJournal().downloads.back().written);
    ExpectNothingElseHappened(logBefore);
    desktop::SetSaveDialogCreationFailure(S_OK);
    desktop::SetSaveDialogResultFault(desktop::SaveDialogResultFault::kNone);
    desktop::ScriptSaveDialogAnswers({});
  }
  EXPECT_TRUE(std::filesystem::is_empty(saved));
  ExpectDeferralsSettled();
}

// The dialog guards what is there: an existing file is replaced only after
// the user confirms, and a read-only file is refused.
TEST_F(DownloadTest, ExistingFilesNeedConfirmationAndReadOnlyFilesAreRefused) {
  { std::ofstream(saved / "kept.pdf") << "keep me"; }
  { std::ofstream(saved / "locked.pdf") << "locked"; }
  std::filesystem::permissions(saved / "locked.pdf", std::filesystem::perms::owner_read |
                                                         std::filesystem::perms::group_read);

  // "No" to replacing goes back to choosing; the user then cancels.
  desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Choose(SavedPath("kept.pdf")),
                                    desktop::SaveDialogAnswer::DontReplace(),
                                    desktop::SaveDialogAnswer::Cancel()});
  wv::Outcome kept = Download(main, kStorageFile);
  EXPECT_TRUE(kept->cancelled);
  EXPECT_EQ(ReadFile(saved / "kept.pdf"), "keep me");
  EXPECT_EQ(desktop::SaveDialogs().back().overwritePrompts,
            std::vector<std::u16string>{SavedPath("kept.pdf")});

  // A read-only file is refused by the dialog; "yes" to replacing overwrites.
  desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Choose(SavedPath("locked.pdf")),
                                    desktop::SaveDialogAnswer::Choose(SavedPath("kept.pdf")),
                                    desktop::SaveDialogAnswer::Replace()});
  wv::Outcome replaced = Download(main, kStorageFile);
  EXPECT_FALSE(replaced->cancelled);
  EXPECT_EQ(desktop::SaveDialogs().back().refused,
            std::vector<std::u16string>{SavedPath("locked.pdf")});
  EXPECT_EQ(ReadFile(saved / "locked.pdf"), "locked");
  EXPECT_EQ(ReadFile(saved / "kept.pdf"), "%PDF-1.7 quarterly figures");
  ExpectDeferralsSettled();
}

TEST(ProposedDownloadFileNameTest, FileNamePartOrDocument) {
  struct Case {
    std::u16string suggested;
    std::u16string proposed;
  };
  const Case cases[] = {
      {u"C:\\Users\\ana\\Downloads\\q3.pdf", u"q3.pdf"},
      {u"q3.pdf", u"q3.pdf"},
      {u"C:\\Users\\ana/Downloads/notes.final.txt", u"notes.final.txt"},
      {u"", u"document"},
      // Windows gives the last folder and its separator here: not a file.
      {u"C:\\Users\\ana\\Downloads\\", u"document"},
      {u"C:\\", u"document"},
      {u"C:", u"document"},
      // Device names open the device, whatever follows the first dot.
      {u"C:\\Users\\ana\\Downloads\\CON", u"document"},
      {u"nul.txt", u"document"},
      {u"Aux.tar.gz", u"document"},
      {u"prn", u"document"},
      {u"COM1.pdf", u"document"},
      {u"lpt9", u"document"},
      {u"com0.csv", u"document"},
      {u"COM\u00B9.txt", u"document"},
      {u"CON .txt", u"document"},
      // Windows drops trailing dots and spaces: nothing would be left.
      {u"..", u"document"},
      {u"...", u"document"},
      {u". .", u"document"},
      // Only the exact device names are reserved.
      {u"CONSOLE.txt", u"CONSOLE.txt"},
      {u"COM10.txt", u"COM10.txt"},
      {u"LPT.pdf", u"LPT.pdf"},
      {u"null", u"null"},
      {u"my.con", u"my.con"},
      {u".config", u".config"},
      {u"report..pdf", u"report..pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.suggested.begin(), c.suggested.end()));
    EXPECT_EQ(ProposedDownloadFileName(c.suggested), c.proposed);
  }
}

TEST_F(DownloadTest, PathWithoutAFileNameProposesDocument) {
  desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Choose(SavedPath("document"))});
  wv::Outcome outcome = Download(main, kStorageFile, u"C:\\Users\\ana\\Downloads\\");
  ASSERT_EQ(desktop::SaveDialogs().size(), 1u);
  EXPECT_EQ(desktop::SaveDialogs()[0].fileName, u"document");
  EXPECT_TRUE(std::filesystem::exists(saved / "document"));
}

TEST_F(DownloadTest, TitleFollowsTheWindowsDisplayLanguage) {
  struct Case {
    std::string language;
    std::u16string title;
  };
  const Case cases[] = {
      {"fr-FR", u"Enregistrer le document Corventa"},
      {"fr-CA", u"Enregistrer le document Corventa"},
      {"en-GB", u"Save Corventa document"},
      {"de-DE", u"Save Corventa document"},
      {"", u"Save Corventa document"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    desktop::SetUserLanguage(c.language);
    Download(main, kStorageFile);
    ASSERT_FALSE(desktop::SaveDialogs().empty());
    EXPECT_EQ(desktop::SaveDialogs().back().title, c.title);
  }
}

// The save task is queued, never run inside the event; when the host shuts
// down before it runs, the queue drops it: no dialog, nothing written, and the
// deferral released without completion.
TEST_F(DownloadTest, ShutdownBeforeTheSaveTaskDropsIt) {
  std::shared_ptr<State> state = session.state();
  size_t queuedDuringEvent = 0;
  EventRegistrationToken token{};
  ComPtr<ICoreWebView2_4> webView4 = state->mainView->webView.try_query<ICoreWebView2_4>();
  ASSERT_TRUE(webView4);
  // Runs after the host's handler: the window closes right after the event.
  webView4->add_DownloadStarting(Callback<ICoreWebView2DownloadStartingEventHandler>(
                                     [&](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*) {
                                       queuedDuringEvent = state->tasks.size();
                                       ShutdownWebViewHost();
                                       return S_OK;
                                     })
                                     .Get(),
                                 &token);

  wv::Outcome outcome = Download(main, kStorageFile);
  EXPECT_EQ(queuedDuringEvent, 1u);
  EXPECT_TRUE(desktop::SaveDialogs().empty());
  EXPECT_FALSE(outcome->finished);
  EXPECT_FALSE(wv::GetJournal().downloads.back().written);
  ASSERT_EQ(wv::PendingDeferrals().size(), 1u);
  const wv::DeferralRecord& dropped = wv::GetJournal().deferrals[wv::PendingDeferrals()[0]];
  EXPECT_EQ(dropped.event, wv::DeferralEvent::DownloadStarting);
  EXPECT_EQ(dropped.completeCalls, 0);
  EXPECT_TRUE(dropped.released);
}

// --- A saved download that does not reach the disk ---------------------------------

constexpr platform::Microseconds kArrival = 1000000;  // when the file's bytes arrive

class FailedDownloadTest : public DownloadTest {
 protected:
  void SetUp() override {
    DownloadTest::SetUp();
    // The bytes arrive a second after the user chose where to save them, so
    // the test can act while the file is on its way.
    wv::SetAnswer(kStorageFile,
                  wv::UrlAnswer::Page("%PDF-1.7 quarterly figures").WithDelay(kArrival));
    { std::ofstream(saved / "notes.txt") << "the user's own file"; }
  }

  // Starts the download from `from`, saved as `name` in the Save dialog
  // (with "yes" to replacing, should the dialog ask).
  void StartSaving(wv::WebViewId from, const std::string& name) {
    desktop::ScriptSaveDialogAnswers(
        {desktop::SaveDialogAnswer::Choose(SavedPath(name)), desktop::SaveDialogAnswer::Replace()});
    wv::Outcome outcome = Download(from, kStorageFile);
    ASSERT_TRUE(outcome->finished);
    ASSERT_FALSE(outcome->cancelled);
  }
  static void Arrive() {
    platform::Machine::AdvanceClock(kArrival);
    Pump();
  }
  static size_t Lines(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  }
};

// A write that fails is told in the user's language, on top of the view that
// saved it; the half-written file goes, the user's other files stay.
TEST_F(FailedDownloadTest, FailedWriteIsToldAndLeavesNoFile) {
  struct Case {
    const char* name;
    std::string language;
    std::function<void()> fault;  // while the bytes are on their way
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason;
    std::u16string text;
  };
  const Case cases[] = {
      {"read-only folder", "en-US", [] { wv::SetDiskFault(wv::DiskFault::ReadOnlyFolder); },
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED,
       u"Corventa could not save \"q3.pdf\": the folder is read-only."},
      {"disk full halfway", "en-GB", [] { wv::SetDiskFault(wv::DiskFault::NoSpace); },
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE,
       u"Corventa could not save \"q3.pdf\": the disk is full."},
      {"folder deleted meanwhile", "en-US", [this] { std::filesystem::remove_all(saved); },
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_FAILED,
       u"Corventa could not save \"q3.pdf\": the folder no longer exists."},
      {"disk full, in French", "fr-FR", [] { wv::SetDiskFault(wv::DiskFault::NoSpace); },
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_NO_SPACE,
       u"Corventa n'a pas pu enregistrer « q3.pdf » : le disque est plein."},
      {"read-only folder, in French", "fr-CA",
       [] { wv::SetDiskFault(wv::DiskFault::ReadOnlyFolder); },
       COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_ACCESS_DENIED,
       u"Corventa n'a pas pu enregistrer « q3.pdf » : le dossier est en lecture seule."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(saved);
    { std::ofstream(saved / "notes.txt") << "the user's own file"; }
    wv::SetDiskFault(wv::DiskFault::None);
    desktop::SetUserLanguage(c.language);
    const size_t boxesBefore = desktop::MessageBoxes().size();

    testing::internal::CaptureStderr();
    StartSaving(main, "q3.pdf");
    c.fault();
    Arrive();
    const std::string logged = testing::internal::GetCapturedStderr();

    EXPECT_EQ(wv::GetJournal().downloads.back().interruptReason, c.reason);
    EXPECT_FALSE(std::filesystem::exists(saved / "q3.pdf"));
    if (std::filesystem::exists(saved)) {
      EXPECT_EQ(ReadFile(saved / "notes.txt"), "the user's own file");
    }
    ASSERT_EQ(desktop::MessageBoxes().size(), boxesBefore + 1);
    const desktop::MessageBoxRequest box = desktop::MessageBoxes().back().request;
    EXPECT_EQ(box.owner, session.top);
    EXPECT_EQ(box.caption, u"Corventa");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_EQ(box.text, c.text);
    EXPECT_EQ(Lines(logged), 1u) << logged;
    EXPECT_NE(logged.find("q3.pdf"), std::string::npos) << logged;
  }
  ExpectDeferralsSettled();
}

// Replacing a file the user chose to overwrite fails: what is there is not
// the download's to delete.
TEST_F(FailedDownloadTest, FailedReplaceLeavesTheChosenFileInPlace) {
  { std::ofstream(saved / "kept.pdf") << "last quarter"; }
  wv::SetDiskFault(wv::DiskFault::NoSpace);
  StartSaving(main, "kept.pdf");
  Arrive();
  EXPECT_TRUE(std::filesystem::exists(saved / "kept.pdf"));
  ASSERT_EQ(desktop::MessageBoxes().size(), 1u);
  EXPECT_EQ(desktop::MessageBoxes()[0].request.text,
            u"Corventa could not save \"kept.pdf\": the disk is full.");
}

// No box when the download did not fail, when the user stopped it, or when
// nobody is left to tell; a file left half-written still goes.
TEST_F(FailedDownloadTest, NothingIsShownWithoutAFailureOrSomeoneToTell) {
  const wv::WebViewId appPopup = OpenPopupOn(kSignIn);
  ASSERT_TRUE(wv::PageNavigate(appPopup, AppUrl(u"files"), wv::Initiator::User));
  Pump();
  ComPtr<ICoreWebView2DownloadOperation> operation;
  auto keepOperation = Callback<ICoreWebView2DownloadStartingEventHandler>(
      [&](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
        operation = nullptr;
        args->get_DownloadOperation(&operation);
        return S_OK;
      });
  EventRegistrationToken token{};
  for (const auto& view : {session.state()->mainView, session.state()->popups.back()}) {
    view->webView.try_query<ICoreWebView2_4>()->add_DownloadStarting(keepOperation.Get(), &token);
  }

  struct Case {
    const char* name;
    wv::WebViewId from;
    wv::DiskFault fault;
    std::function<void()> meanwhile;
    bool written;
  };
  const Case cases[] = {
      {"completed", main, wv::DiskFault::None, [] {}, true},
      {"cancelled by the user", main, wv::DiskFault::None, [&] { operation->Cancel(); }, false},
      {"pop-up closed", appPopup, wv::DiskFault::NoSpace,
       [this] { ClosePopup(*session.state(), session.state()->popups.back()->window); }, false},
      {"host shut down", main, wv::DiskFault::NoSpace, [] { ShutdownWebViewHost(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wv::SetDiskFault(c.fault);
    testing::internal::CaptureStderr();
    StartSaving(c.from, "q3.pdf");
    ASSERT_NE(operation, nullptr);
    c.meanwhile();
    Arrive();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::filesystem::exists(saved / "q3.pdf"), c.written);
    EXPECT_TRUE(desktop::MessageBoxes().empty());
    // A failure nobody sees still leaves its line.
    EXPECT_EQ(Lines(logged), c.fault == wv::DiskFault::None ? 0u : 1u) << logged;
    std::filesystem::remove(saved / "q3.pdf");
  }
}

// Download arguments that record what the save step does with them, for the
// paths the runtime cannot produce on its own.
class RecordingDownloadArgs : public RuntimeClass<ICoreWebView2DownloadStartingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** op) override {
    *op = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    *path = nullptr;
    return E_FAIL;  // read as no suggestion
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    if (refusePath) return E_INVALIDARG;
    resultPath = path;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }

  BOOL cancel = FALSE;
  bool refusePath = false;
  std::u16string resultPath;
};

TEST_F(DownloadTest, SaveStepCancelsForAnEndedSessionOrARefusedPath) {
  std::shared_ptr<State> state = session.state();

  // An ended session: no dialog.
  auto afterShutdown = Make<RecordingDownloadArgs>();
  state->alive = false;
  SaveDownloadAs(*state, afterShutdown.Get());
  state->alive = true;
  EXPECT_TRUE(afterShutdown->cancel);
  EXPECT_TRUE(desktop::SaveDialogs().empty());

  // The runtime refuses the chosen path: cancelled rather than left to its
  // own suggestion. An unreadable suggestion proposes "document".
  auto refused = Make<RecordingDownloadArgs>();
  refused->refusePath = true;
  desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Choose(SavedPath("q3.pdf"))});
  SaveDownloadAs(*state, refused.Get());
  EXPECT_TRUE(refused->cancel);
  ASSERT_EQ(desktop::SaveDialogs().size(), 1u);
  EXPECT_EQ(desktop::SaveDialogs()[0].fileName, u"document");

  auto chosen = Make<RecordingDownloadArgs>();
  desktop::ScriptSaveDialogAnswers({desktop::SaveDialogAnswer::Choose(SavedPath("q3.pdf"))});
  SaveDownloadAs(*state, chosen.Get());
  EXPECT_FALSE(chosen->cancel);
  EXPECT_EQ(chosen->resultPath, SavedPath("q3.pdf"));
}

// A CoTaskMem copy of `text`, as getters hand strings out.
HRESULT TaskString(const char16_t* text, LPWSTR* out) {
  const size_t size = (std::char_traits<char16_t>::length(text) + 1) * sizeof(char16_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(size));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text, size);
  return S_OK;
}

// Download arguments whose operation and deferral can be missing, to drive
// the event handler down the paths the runtime does not take on its own.
class FakeDeferral : public RuntimeClass<ICoreWebView2Deferral> {
 public:
  HRESULT STDMETHODCALLTYPE Complete() override {
    ++completions;
    return S_OK;
  }
  int completions = 0;
};

class FakeDownloadOperation : public RuntimeClass<ICoreWebView2DownloadOperation> {
 public:
  explicit FakeDownloadOperation(std::u16string uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return TaskString(uri_.c_str(), uri); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* value) override {
    return TaskString(u"application/pdf", value);
  }
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* value) override {
    *value = -1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* value) override {
    *value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* value) override {
    return TaskString(kSuggested.c_str(), value);
  }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override {
    *value = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* value) override {
    *value = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler*,
                                             EventRegistrationToken* token) override {
    token->value = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }

 private:
  std::u16string uri_;
};

class FakeDownloadArgs : public RuntimeClass<ICoreWebView2DownloadStartingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** op) override {
    *op = nullptr;
    if (!withOperation) return E_FAIL;
    ComPtr<ICoreWebView2DownloadOperation> made = Make<FakeDownloadOperation>(kStorageFile);
    *op = made.Detach();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
    *value = cancel;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
    cancel = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* path) override {
    return TaskString(kSuggested.c_str(), path);
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
    *value = handled;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
    handled = value;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    *deferral = nullptr;
    ++deferralsAsked;
    if (!withDeferral) return E_FAIL;
    ComPtr<ICoreWebView2Deferral> given(this->deferral.Get());
    *deferral = given.Detach();
    return S_OK;
  }

  bool withOperation = true;
  bool withDeferral = true;
  BOOL cancel = FALSE;
  BOOL handled = FALSE;
  int deferralsAsked = 0;
  ComPtr<FakeDeferral> deferral = Make<FakeDeferral>();
};

// Every way the event itself goes wrong cancels at once: no deferral kept, no
// save task, no dialog, the runtime's own download UI not taken over.
TEST(DownloadEventTest, WhatTheHandlerCannotUseIsCancelledAtOnce) {
  enum class Fault { kNone, kNoOperation, kNoDeferral, kNotAlive, kStateGone, kViewGone };
  struct Case {
    const char* name;
    Fault fault;
  };
  const Case cases[] = {
      {"everything there: accepted", Fault::kNone}, {"no download operation", Fault::kNoOperation},
      {"no deferral", Fault::kNoDeferral},          {"session no longer alive", Fault::kNotAlive},
      {"session gone", Fault::kStateGone},          {"view gone", Fault::kViewGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostSession session;
    session.StartToReady();
    std::shared_ptr<State> state = session.state();
    std::weak_ptr<State> weakState = state;
    std::weak_ptr<View> weakView = state->mainView;
    auto args = Make<FakeDownloadArgs>();
    args->withOperation = c.fault != Fault::kNoOperation;
    args->withDeferral = c.fault != Fault::kNoDeferral;
    if (c.fault == Fault::kStateGone) weakState.reset();
    if (c.fault == Fault::kViewGone) weakView.reset();
    if (c.fault == Fault::kNotAlive) state->alive = false;

    EXPECT_EQ(OnDownloadStarting(weakState, weakView, nullptr, args.Get()), S_OK);
    const bool accepted = c.fault == Fault::kNone;
    EXPECT_EQ(args->cancel, accepted ? FALSE : TRUE);
    EXPECT_EQ(args->handled, accepted ? TRUE : FALSE);
    EXPECT_EQ(state->tasks.size(), accepted ? 1u : 0u);
    state->alive = true;
    Pump();  // an accepted download's dialog: nobody answers, so it cancels

    // Only an accepted download (or one that found no deferral) asks for one;
    // a deferral taken is always completed.
    EXPECT_EQ(args->deferralsAsked, accepted || c.fault == Fault::kNoDeferral ? 1 : 0);
    EXPECT_EQ(args->deferral->completions, accepted ? 1 : 0);
    EXPECT_EQ(desktop::SaveDialogs().size(), accepted ? 1u : 0u);
    EXPECT_TRUE(desktop::MessageBoxes().empty());
  }
}

}  // namespace

}  // namespace corventa
