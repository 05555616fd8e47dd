// The file Save dialog: creation, options, the person's answers (at once or
// later from inside the nested loop), and the checks the dialog makes itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/com.h"
#include "platform/win32/desktop_control.h"
#include "platform/win32/machine.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/shell.h"
#include "platform/win32/windowing.h"

namespace {

namespace desktop = platform::desktop;
namespace fs = std::filesystem;
using Answer = desktop::SaveDialogAnswer;
using Outcome = desktop::SaveDialogRecord::Outcome;
using Stage = desktop::SaveDialogPrompt::Stage;
using platform::Machine;

// Show's result when the person cancels, when nobody answers, and when the owner window goes away
// while the dialog waits.
constexpr HRESULT kCancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);

// Each test gets reset machine and desktop state, an empty folder for the files it chooses, and an
// owner window for the dialog.
class SaveDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both resets run before any window or dialog exists; the first test asserts exactly one
    // dialog record after one Save, which relies on the reset leaving no record from an earlier
    // test.
    Machine::Reset();
    desktop::Reset();
    // The process id keeps test processes that share TempDir apart, and remove_all clears whatever
    // an earlier run with the same id left behind.
    dir_ = fs::path(::testing::TempDir()) / ("save_dialog_" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    WNDCLASSW wc{};
    // DefWindowProcW is enough because the tests only use the owner's handle and whether it is
    // enabled.
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"SaveDialogOwner";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The tests compare this handle with the prompt's owner and watch it being disabled while a
    // dialog waits.
    owner_ = CreateWindowExW(0, u"SaveDialogOwner", u"Corventa", WS_OVERLAPPEDWINDOW, 0, 0, 800,
                             600, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  // Mirrors SetUp; the owner window is not destroyed here, and one test destroys it itself.
  void TearDown() override {
    desktop::Reset();
    Machine::Reset();
    fs::remove_all(dir_);
  }

  // PathOf("") gives the folder itself, which one test offers as an answer that must be refused.
  std::u16string PathOf(const std::string& name) {
    return platform::WidePath((dir_ / name).string());
  }
  // The file is created empty and only then given its mode, so 0444 yields the read-only file the
  // dialog must refuse; an ASSERT failure here returns from this helper only.
  void WriteFile(const std::string& name, mode_t mode = 0644) {
    std::FILE* f = std::fopen((dir_ / name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    chmod((dir_ / name).c_str(), mode);
  }

  // The product's sequence: create, add options, title, name, show, result.
  // Returns Show's result and, on success, the chosen path.
  HRESULT Save(std::u16string* chosen, FILEOPENDIALOGOPTIONS extra = 0) {
    ComPtr<IFileSaveDialog> dialog;
    HRESULT hr = CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_PPV_ARGS(&dialog));
    // A creation failure is returned before any option is touched, so the caller sees exactly the
    // failure set with SetSaveDialogCreationFailure.
    if (FAILED(hr)) return hr;
    FILEOPENDIALOGOPTIONS options = 0;
    // The defaults are read first and extra is ORed into them, so SetOptions keeps them; passing 0
    // shows the dialog with its defaults alone.
    EXPECT_EQ(dialog->GetOptions(&options), S_OK);
    EXPECT_EQ(dialog->SetOptions(options | extra), S_OK);
    EXPECT_EQ(dialog->SetTitle(u"Save Corventa document"), S_OK);
    EXPECT_EQ(dialog->SetFileName(u"report.pdf"), S_OK);
    ComPtr<IShellItem> item;
    // Before Show has succeeded there is no result, and GetResult reports E_UNEXPECTED.
    EXPECT_EQ(dialog->GetResult(&item), E_UNEXPECTED);  // nothing chosen yet
    // Show does not return until an answer arrives, possibly from a task run by the loop it runs
    // while waiting; on failure chosen is left as it was.
    hr = dialog->Show(owner_);
    if (FAILED(hr)) return hr;
    EXPECT_EQ(dialog->GetResult(&item), S_OK);
    PWSTR path = nullptr;
    // The path comes back in memory the caller must release, done by CoTaskMemFree below.
    EXPECT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &path), S_OK);
    if (path) *chosen = path;
    CoTaskMemFree(path);
    return hr;
  }

  fs::path dir_;
  HWND owner_ = nullptr;
};

// With no scripted answers, the responder answers the one question the dialog asks.
TEST_F(SaveDialogTest, StartsWithTheSaveDefaultsAndRecordsWhatItShowed) {
  desktop::SetSaveDialogResponder([this](const desktop::SaveDialogPrompt& prompt) {
    EXPECT_EQ(prompt.owner, owner_);
    EXPECT_EQ(prompt.title, u"Save Corventa document");
    EXPECT_EQ(prompt.fileName, u"report.pdf");
    // The prompt carries the dialog's default options combined with the 0x804A that Save is given
    // below.
    EXPECT_EQ(prompt.options, 0x880Au | 0x804Au);
    return Answer::Choose(PathOf("report.pdf"));
  });
  std::u16string chosen;
  ASSERT_EQ(Save(&chosen, 0x804A), S_OK);
  EXPECT_EQ(chosen, PathOf("report.pdf"));

  auto dialogs = desktop::SaveDialogs();
  // One Save shows one dialog, so exactly one record exists since the reset in SetUp.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].options, FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN | FOS_PATHMUSTEXIST |
                                    FOS_NOCHANGEDIR | FOS_FORCEFILESYSTEM);
  EXPECT_EQ(dialogs[0].outcome, Outcome::kChosen);
  EXPECT_EQ(dialogs[0].path, PathOf("report.pdf"));
  // The dialog writes nothing itself.
  EXPECT_FALSE(fs::exists(dir_ / "report.pdf"));
}

TEST_F(SaveDialogTest, CancelAndFailureToShowAreFailures) {
  struct Case {
    const char* name;
    Answer answer;
    HRESULT result;
    Outcome outcome;
  };
  const Case cases[] = {
      {"cancelled", Answer::Cancel(), kCancelled, Outcome::kCancelled},
      {"fails to show", Answer::FailToShow(E_OUTOFMEMORY), E_OUTOFMEMORY, Outcome::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case scripts one answer for one Show, and back() is the record of that Show.
    desktop::ScriptSaveDialogAnswers({c.answer});
    std::u16string chosen;
    EXPECT_EQ(Save(&chosen), c.result);
    EXPECT_EQ(desktop::SaveDialogs().back().outcome, c.outcome);
  }
  // Nobody to answer: cancelled, so nothing is saved where nobody chose.
  std::u16string unanswered;
  // The script is used up and no responder is set, so the dialog cancels rather than choosing
  // anything.
  EXPECT_EQ(Save(&unanswered), kCancelled);

  // Only creation fails; setting S_OK again restores it before the next CoCreateInstance.
  desktop::SetSaveDialogCreationFailure(E_FAIL);
  std::u16string chosen;
  EXPECT_EQ(Save(&chosen), E_FAIL);
  desktop::SetSaveDialogCreationFailure(S_OK);
  ComPtr<IUnknown> unknown;
  // This made-up class id is refused with REGDB_E_CLASSNOTREG.
  const CLSID other = {0x1, 0x2, 0x3, {0, 0, 0, 0, 0, 0, 0, 4}};
  EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&unknown)),
            REGDB_E_CLASSNOTREG);
}

TEST_F(SaveDialogTest, AnswerGivenLaterFromATaskWhileTheLoopRuns) {
  // Answer::Later leaves the dialog waiting, so Show keeps running posted tasks until one of them
  // answers.
  desktop::ScriptSaveDialogAnswers({Answer::Later()});
  bool ranInside = false;
  platform::PostTask([&] {
    ranInside = true;
    // The first task runs inside Show: the prompt is open at the file-choosing stage and the owner
    // is disabled.
    auto prompt = desktop::OpenSaveDialogPrompt();
    ASSERT_TRUE(prompt.has_value());
    EXPECT_EQ(prompt->stage, Stage::kChooseFile);
    EXPECT_FALSE(IsWindowEnabled(owner_));
    // The answer is posted as a second task, so it arrives from a later pass of the same loop
    // rather than from the task that found the prompt.
    platform::PostTask(
        [this] { EXPECT_TRUE(desktop::AnswerSaveDialog(Answer::Choose(PathOf("later.pdf")))); });
  });
  std::u16string chosen;
  EXPECT_EQ(Save(&chosen), S_OK);
  EXPECT_TRUE(ranInside);
  EXPECT_EQ(chosen, PathOf("later.pdf"));
  // Once Show returns, the owner is enabled again and no prompt is left open.
  EXPECT_TRUE(IsWindowEnabled(owner_));
  EXPECT_FALSE(desktop::OpenSaveDialogPrompt().has_value());

  // The owner going away closes a waiting dialog as cancelled.
  desktop::ScriptSaveDialogAnswers({Answer::Later()});
  // The owner is destroyed while the dialog waits; nothing later in the test or in TearDown uses
  // owner_ again.
  platform::PostTask([this] { DestroyWindow(owner_); });
  EXPECT_EQ(Save(&chosen), kCancelled);
}

// Under the extra options an existing file asks before it is replaced, and a read-only file, a
// path in a missing folder and a folder are refused, each sending the person back to choosing.
TEST_F(SaveDialogTest, ExistingFilesNeedConfirmationAndReadOnlyFilesAreRefused) {
  WriteFile("existing.pdf");
  WriteFile("locked.pdf", 0444);
  std::vector<desktop::SaveDialogPrompt> prompts;
  // The responder records every question the script does not cover and cancels it.
  desktop::SetSaveDialogResponder([&](const desktop::SaveDialogPrompt& prompt) {
    prompts.push_back(prompt);
    return Answer::Cancel();
  });
  desktop::ScriptSaveDialogAnswers({
      Answer::Choose(PathOf("existing.pdf")),   // asks whether to replace it
      Answer::DontReplace(),                    // back to choosing
      Answer::Choose(PathOf("locked.pdf")),     // read-only: refused
      Answer::Choose(PathOf("missing/x.pdf")),  // folder missing: refused
      Answer::Choose(PathOf("")),               // a folder: refused
      Answer::Choose(PathOf("existing.pdf")),
      Answer::Replace(),
  });
  std::u16string chosen;
  ASSERT_EQ(Save(&chosen, 0x804A), S_OK);
  EXPECT_EQ(chosen, PathOf("existing.pdf"));
  EXPECT_TRUE(prompts.empty());  // the script covered every question

  auto record = desktop::SaveDialogs().back();
  // Both choices of existing.pdf asked first: DontReplace answered the first ask and returned to
  // choosing, Replace answered the second and ended the dialog.
  EXPECT_EQ(record.overwritePrompts,
            (std::vector<std::u16string>{PathOf("existing.pdf"), PathOf("existing.pdf")}));
  EXPECT_EQ(record.refused, (std::vector<std::u16string>{PathOf("locked.pdf"),
                                                         PathOf("missing/x.pdf"), PathOf("")}));

  // Without those options the dialog takes both files as they are.
  ComPtr<IFileSaveDialog> dialog;
  ASSERT_EQ(
      CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)),
      S_OK);
  // SetOptions replaces the whole set, so only FOS_NOCHANGEDIR is in force and neither the
  // overwrite question nor the read-only refusal applies.
  ASSERT_EQ(dialog->SetOptions(FOS_NOCHANGEDIR), S_OK);
  desktop::ScriptSaveDialogAnswers({Answer::Choose(PathOf("locked.pdf"))});
  EXPECT_EQ(dialog->Show(owner_), S_OK);
  EXPECT_TRUE(desktop::SaveDialogs().back().overwritePrompts.empty());

  // A person who keeps declining ends up cancelling (the default answer).
  desktop::ScriptSaveDialogAnswers({Answer::Choose(PathOf("existing.pdf"))});
  // Trace: the script chooses existing.pdf and its replace question falls to the responder, whose
  // Cancel there returns to choosing; its second Cancel ends the dialog, giving two prompts and
  // kCancelled, so the defaults alone already ask before replacing.
  prompts.clear();
  EXPECT_EQ(Save(&chosen), kCancelled);
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0].stage, Stage::kConfirmOverwrite);
  EXPECT_EQ(prompts[0].path, PathOf("existing.pdf"));
  EXPECT_EQ(prompts[1].stage, Stage::kChooseFile);
}

TEST_F(SaveDialogTest, ShellItemGivesPathOrNameAndTheDialogAnswersForItsInterfaces) {
  desktop::ScriptSaveDialogAnswers({Answer::Choose(PathOf("name.pdf"))});
  ComPtr<IFileSaveDialog> dialog;
  ASSERT_EQ(
      CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)),
      S_OK);
  // One dialog object answers QueryInterface for IFileDialog and IModalWindow as well.
  EXPECT_TRUE(dialog.try_query<IFileDialog>());
  EXPECT_TRUE(dialog.try_query<IModalWindow>());
  // A null owner is accepted.
  ASSERT_EQ(dialog->Show(nullptr), S_OK);
  ComPtr<IShellItem> item;
  ASSERT_EQ(dialog->GetResult(&item), S_OK);
  PWSTR text = nullptr;
  // SIGDN_NORMALDISPLAY gives the file name without its folder.
  ASSERT_EQ(item->GetDisplayName(SIGDN_NORMALDISPLAY, &text), S_OK);
  EXPECT_EQ(std::u16string(text), u"name.pdf");
  CoTaskMemFree(text);
  // An unsupported form fails with E_INVALIDARG and sets the out pointer to null, overwriting the
  // already freed pointer left in text.
  EXPECT_EQ(item->GetDisplayName(SIGDN_URL, &text), E_INVALIDARG);
  EXPECT_EQ(text, nullptr);
}

}  // namespace
