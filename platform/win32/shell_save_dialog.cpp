// The file Save dialog (IFileSaveDialog) and the shell item it returns, and
// CoCreateInstance for the shell's in-process classes.
//
// The person in front of the dialog is the Save dialog responder
// (desktop_control.h). The dialog itself checks what the person picks, as the
// system's dialog does: a folder or a relative name is not a file, a missing
// folder is refused under FOS_PATHMUSTEXIST, a read-only file under
// FOS_NOREADONLYRETURN, and an existing file needs a "replace" under
// FOS_OVERWRITEPROMPT. Each refusal sends the person back to choosing.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/com/com.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/shell.h"
#include "platform/win32/system_state.h"
#include "platform/win32/windowing.h"

namespace {

using platform::desktop::SaveDialogAnswer;
using platform::desktop::SaveDialogPrompt;
using platform::desktop::SaveDialogRecord;
using platform::desktop_detail::OpenSavePrompt;
using platform::desktop_detail::State;

// Options a new dialog starts with, kept until SetOptions replaces them: an existing file needs a
// replace, a read-only file is refused, and a path whose folder is missing is refused.
constexpr FILEOPENDIALOGOPTIONS kSaveDialogDefaults =
    FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;

// Copies `text` into CoTaskMemAlloc memory with a terminator, for the caller to free with
// CoTaskMemFree. *out is nulled before allocating, so a failed call leaves no stale pointer. An
// empty text still gets one unit and gives "".
HRESULT CopyToTaskMem(std::u16string_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
  if (!copy) return E_OUTOFMEMORY;
  std::memcpy(copy, text.data(), text.size() * sizeof(WCHAR));
  copy[text.size()] = 0;
  *out = copy;
  return S_OK;
}

// A shell item that holds only the chosen path and answers name requests from it.
class ShellItem : public RuntimeClass<IShellItem> {
 public:
  explicit ShellItem(std::u16string path) : path_(std::move(path)) {}

  HRESULT STDMETHODCALLTYPE GetDisplayName(SIGDN form, LPWSTR* name) override {
    if (!name) return E_POINTER;
    *name = nullptr;
    // The absolute forms give the whole path. The display and parent-relative forms give the last
    // component, as PathFindFileNameW finds it. Any other form is refused.
    switch (form) {
      case SIGDN_FILESYSPATH:
        // The kNoFileSystemPath fault fails only this form. A caller that needs a real file-system
        // path can then be run against an item without one, while the other forms still answer.
        if (State().saveResultFault ==
            platform::desktop::SaveDialogResultFault::kNoFileSystemPath) {
          return E_INVALIDARG;
        }
        return CopyToTaskMem(path_, name);
      case SIGDN_DESKTOPABSOLUTEPARSING:
      case SIGDN_DESKTOPABSOLUTEEDITING:
        return CopyToTaskMem(path_, name);
      case SIGDN_NORMALDISPLAY:
      case SIGDN_PARENTRELATIVEPARSING:
      case SIGDN_PARENTRELATIVEEDITING:
        return CopyToTaskMem(PathFindFileNameW(path_.c_str()), name);
      default:
        return E_INVALIDARG;
    }
  }

 private:
  std::u16string path_;
};

// Why the dialog does not take a picked path; empty when it does.
enum class Refusal { kNone, kNotAFile, kFolderMissing, kReadOnly };

// The verdict on a picked path: whether it is refused and why, and whether something already
// exists there. Existence is what decides the overwrite prompt.
struct PathCheck {
  Refusal refusal = Refusal::kNone;
  bool exists = false;
};

// Existing directories are never files. An existing file lacking the owner's write bit is refused
// only under FOS_NOREADONLYRETURN. A path that does not exist passes unless FOS_PATHMUSTEXIST is
// set and its parent is not a directory.
PathCheck CheckPath(const std::u16string& path, FILEOPENDIALOGOPTIONS options) {
  std::string native = platform::NativePath(path);
  // An empty conversion, a relative name or a trailing slash names no file. Because the first
  // character is '/', the rfind below always finds a slash.
  if (native.empty() || native[0] != '/' || native.back() == '/') return {Refusal::kNotAFile};
  struct stat info {};
  if (stat(native.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {Refusal::kNotAFile, true};
    if ((options & FOS_NOREADONLYRETURN) && !(info.st_mode & S_IWUSR)) {
      return {Refusal::kReadOnly, true};
    }
    return {Refusal::kNone, true};
  }
  // For example, "/tmp/a.txt" gives slash 4 and folder "/tmp". "/a.txt" gives slash 0, and the
  // folder becomes "/" because substr(0, 0) would be empty.
  size_t slash = native.rfind('/');
  std::string folder = slash == 0 ? std::string(1, '/') : native.substr(0, slash);
  if ((options & FOS_PATHMUSTEXIST) &&
      (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))) {
    return {Refusal::kFolderMissing};
  }
  return {};
}

// The person's answer to `prompt`: the script, then the responder, then the
// default (cancel; do not replace). An answer left for later is waited for
// in a nested message loop; nothing comes back when the program quits or the
// owner is destroyed meanwhile.
std::optional<SaveDialogAnswer> Ask(const SaveDialogPrompt& prompt) {
  auto& s = State();
  SaveDialogAnswer answer;
  // Scripted answers are used one per prompt, front first, ahead of the responder until the script
  // runs out.
  if (!s.saveScript.empty()) {
    answer = s.saveScript.front();
    s.saveScript.pop_front();
  } else if (s.saveResponder) {
    // The responder is called through a copy, so a responder that replaces itself while it runs
    // does not destroy the callable it is executing.
    platform::desktop::SaveDialogResponder responder = s.saveResponder;
    answer = responder(prompt);
  } else {
    answer = prompt.stage == SaveDialogPrompt::Stage::kChooseFile ? SaveDialogAnswer::Cancel()
                                                                  : SaveDialogAnswer::DontReplace();
  }
  // Any answer except kLater is final. kLater parks the prompt until AnswerSaveDialog fills it or
  // the wait ends.
  if (answer.kind != SaveDialogAnswer::Kind::kLater) return answer;

  // `open` lives on this stack frame, and its address goes into shared state so AnswerSaveDialog
  // can reach it. It must be erased before returning, or the list would point at a dead frame.
  OpenSavePrompt open{prompt, std::nullopt};
  State().openSavePrompts.push_back(&open);
  HWND owner = prompt.owner;
  // Only a dialog that waits lets messages through, so only then does its
  // owner need disabling.
  platform::desktop_detail::ModalOwner modal(owner);
  // The loop stops when an answer arrives or the owner window is gone. In the second case
  // open.answer stays empty, and Run treats that as a cancel.
  platform::desktop_detail::RunModalLoop(
      [&] { return open.answer.has_value() || (owner && !IsWindow(owner)); });
  auto& prompts = State().openSavePrompts;
  // Erases this entry wherever it sits, and does nothing if it is already gone.
  prompts.erase(std::remove(prompts.begin(), prompts.end(), &open), prompts.end());
  return open.answer;
}

// Callers set options, title and file name before Show. Show journals a record in State().dialogs,
// runs the choose and confirm rounds through Ask, then writes the outcome back. GetResult hands
// out the item from the last successful Show.
class FileSaveDialog : public RuntimeClass<IFileSaveDialog> {
 public:
  // result_ is cleared before running, so after a cancelled or failed Show, GetResult fails
  // instead of returning an earlier pick.
  HRESULT STDMETHODCALLTYPE Show(HWND owner) override {
    if (owner && !IsWindow(owner)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
    result_ = nullptr;
    auto& s = State();
    SaveDialogRecord record;
    record.dialogId = s.nextDialogId++;
    record.owner = owner;
    record.title = title_;
    record.fileName = fileName_;
    record.options = options_;
    // The index and id are remembered because Ask's nested loops may change the journal. The
    // outcome is written only if the same record is still at that index.
    size_t index = s.dialogs.size();
    s.dialogs.push_back(record);

    HRESULT hr = Run(record.dialogId, owner, index);

    auto& dialogs = State().dialogs;
    if (index < dialogs.size() && dialogs[index].dialogId == record.dialogId) {
      SaveDialogRecord& done = dialogs[index];
      done.result = hr;
      if (SUCCEEDED(hr)) {
        done.outcome = SaveDialogRecord::Outcome::kChosen;
        done.path = chosen_;
      } else if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        done.outcome = SaveDialogRecord::Outcome::kCancelled;
      } else {
        done.outcome = SaveDialogRecord::Outcome::kFailed;
      }
    }
    return hr;
  }

  // This replaces every option, the defaults included. To add one flag, read the options with
  // GetOptions and OR the flag in.
  HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS options) override {
    options_ = options;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* options) override {
    if (!options) return E_POINTER;
    *options = options_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR name) override {
    fileName_ = name ? name : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR* name) override {
    return CopyToTaskMem(fileName_, name);
  }
  HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR title) override {
    title_ = title ? title : u"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetResult(IShellItem** item) override {
    if (!item) return E_POINTER;
    *item = nullptr;
    // The kNoItem fault fails even after a successful pick.
    if (!result_ || State().saveResultFault == platform::desktop::SaveDialogResultFault::kNoItem) {
      return E_UNEXPECTED;
    }
    return result_.CopyTo(item);
  }

 private:
  // Records into the journal entry at `index` while it is still there (a
  // reset during the dialog drops it).
  template <class Update>
  void Note(uint64_t id, size_t index, Update update) {
    auto& dialogs = State().dialogs;
    if (index < dialogs.size() && dialogs[index].dialogId == id) update(dialogs[index]);
  }

  // A missing answer, or any kind other than kChoose or kFailToShow, cancels. A refused path is
  // journaled and the person chooses again. A declined replace also sends them back to choosing.
  HRESULT Run(uint64_t id, HWND owner, size_t index) {
    const HRESULT cancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);
    SaveDialogPrompt prompt;
    prompt.dialogId = id;
    prompt.owner = owner;
    prompt.title = title_;
    prompt.fileName = fileName_;
    prompt.options = options_;
    for (;;) {
      // Stage and path are reset each round, because the confirmation step overwrites them.
      prompt.stage = SaveDialogPrompt::Stage::kChooseFile;
      prompt.path.clear();
      std::optional<SaveDialogAnswer> answer = Ask(prompt);
      if (!answer) return cancelled;
      switch (answer->kind) {
        case SaveDialogAnswer::Kind::kChoose:
          break;
        case SaveDialogAnswer::Kind::kFailToShow:
          // FailToShow with a success code gives E_FAIL, so Show never reports success without a
          // result.
          return FAILED(answer->failure) ? answer->failure : E_FAIL;
        default:
          return cancelled;
      }
      const std::u16string& path = answer->path;
      PathCheck check = CheckPath(path, options_);
      if (check.refusal != Refusal::kNone) {
        Note(id, index, [&](SaveDialogRecord& r) { r.refused.push_back(path); });
        continue;
      }
      // Confirmation happens only for an existing path under FOS_OVERWRITEPROMPT. Without that
      // flag, an existing writable file is taken at once.
      if (check.exists && (options_ & FOS_OVERWRITEPROMPT)) {
        Note(id, index, [&](SaveDialogRecord& r) { r.overwritePrompts.push_back(path); });
        prompt.stage = SaveDialogPrompt::Stage::kConfirmOverwrite;
        prompt.path = path;
        std::optional<SaveDialogAnswer> confirm = Ask(prompt);
        if (!confirm) return cancelled;
        // Any answer other than kReplace, DontReplace or Cancel alike, returns to choosing instead
        // of ending the dialog.
        if (confirm->kind != SaveDialogAnswer::Kind::kReplace) continue;
      }
      // chosen_ is what Show journals, and result_ is what GetResult returns.
      chosen_ = path;
      result_ = Make<ShellItem>(path);
      return S_OK;
    }
  }

  FILEOPENDIALOGOPTIONS options_ = kSaveDialogDefaults;
  std::u16string title_;
  std::u16string fileName_;
  std::u16string chosen_;
  ComPtr<IShellItem> result_;
};

}  // namespace

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context, REFIID riid,
                         void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  // The class and context are checked before aggregation and before any configured creation
  // failure.
  if (!(classId == CLSID_FileSaveDialog) || !(context & CLSCTX_INPROC_SERVER)) {
    return REGDB_E_CLASSNOTREG;
  }
  if (outer) return CLASS_E_NOAGGREGATION;
  // Only a failing HRESULT set through SetSaveDialogCreationFailure stops creation; success codes
  // are ignored.
  if (FAILED(State().saveCreationFailure)) return State().saveCreationFailure;
  ComPtr<FileSaveDialog> dialog = Make<FileSaveDialog>();
  return dialog->QueryInterface(riid, object);
}

namespace platform::desktop {

SaveDialogAnswer SaveDialogAnswer::Choose(std::u16string path) {
  SaveDialogAnswer a;
  a.kind = Kind::kChoose;
  a.path = std::move(path);
  return a;
}
SaveDialogAnswer SaveDialogAnswer::Cancel() {
  return SaveDialogAnswer{};
}
SaveDialogAnswer SaveDialogAnswer::FailToShow(HRESULT failure) {
  SaveDialogAnswer a;
  a.kind = Kind::kFailToShow;
  a.failure = failure;
  return a;
}
SaveDialogAnswer SaveDialogAnswer::Replace() {
  SaveDialogAnswer a;
  a.kind = Kind::kReplace;
  return a;
}
SaveDialogAnswer SaveDialogAnswer::DontReplace() {
  SaveDialogAnswer a;
  a.kind = Kind::kDontReplace;
  return a;
}
SaveDialogAnswer SaveDialogAnswer::Later() {
  SaveDialogAnswer a;
  a.kind = Kind::kLater;
  return a;
}

// Replaces whatever answers an earlier script left.
void ScriptSaveDialogAnswers(std::vector<SaveDialogAnswer> answers) {
  auto& script = desktop_detail::State().saveScript;
  script.assign(answers.begin(), answers.end());
}

void SetSaveDialogResponder(SaveDialogResponder responder) {
  desktop_detail::State().saveResponder = std::move(responder);
}

void SetSaveDialogCreationFailure(HRESULT result) {
  desktop_detail::State().saveCreationFailure = result;
}

void SetSaveDialogResultFault(SaveDialogResultFault fault) {
  desktop_detail::State().saveResultFault = fault;
}

// Returns the newest waiting prompt, the innermost for nested dialogs. It stays listed after being
// answered, until its loop wakes and removes it.
std::optional<SaveDialogPrompt> OpenSaveDialogPrompt() {
  auto& prompts = desktop_detail::State().openSavePrompts;
  if (prompts.empty()) return std::nullopt;
  return prompts.back()->prompt;
}

// The newest prompt still without an answer gets this one. If the innermost already holds an
// unread answer, the next one out receives it. kLater is refused, since it would answer nothing.
bool AnswerSaveDialog(SaveDialogAnswer answer) {
  auto& prompts = desktop_detail::State().openSavePrompts;
  if (answer.kind == SaveDialogAnswer::Kind::kLater) return false;
  for (auto it = prompts.rbegin(); it != prompts.rend(); ++it) {
    if ((*it)->answer) continue;
    (*it)->answer = std::move(answer);
    PostTask([] {});  // wakes the nested loop
    return true;
  }
  return false;
}

}  // namespace platform::desktop
