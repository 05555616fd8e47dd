// The people behind the desktop services: a GtkMessageDialog for MessageBoxW,
// a file chooser for the Save dialog, and the desktop's handler for URLs.
// The dialogs are shown without a loop of their own: MessageBoxW's and the
// Save dialog's nested message loop keeps running (and waits on GLib), and
// the answer comes back as a posted task.
#include <gio/gio.h>

#include <string>

#include "platform/win32/desktop_control.h"
#include "platform/win32/gtk/gtk_backend.h"
#include "platform/win32/gtk/gtk_windows.h"
#include "platform/win32/main_thread.h"
#include "platform/win32/paths.h"
#include "platform/win32/shell.h"
#include "platform/win32/system.h"

namespace platform::gtk {
namespace {

using desktop::MessageBoxRequest;
using desktop::SaveDialogAnswer;
using desktop::SaveDialogPrompt;

// The desktop's dialogs speak the user's display language, as the system's
// own would: French for a French display language, English otherwise.
bool FrenchDisplay() {
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_FRENCH;
}

struct ButtonText {
  int id;
  const char* english;
  const char* french;
};

// With the underlined access keys of the system's own buttons, and its words
// (French Windows says "Recommencer" for Retry and "Réessayer" for Try Again).
constexpr ButtonText kButtonTexts[] = {
    {IDOK, "_OK", "_OK"},
    {IDCANCEL, "_Cancel", "_Annuler"},
    {IDABORT, "_Abort", "_Abandonner"},
    {IDRETRY, "_Retry", "_Recommencer"},
    {IDIGNORE, "_Ignore", "_Ignorer"},
    {IDYES, "_Yes", "_Oui"},
    {IDNO, "_No", "_Non"},
    {IDTRYAGAIN, "_Try Again", "_Réessayer"},
    {IDCONTINUE, "_Continue", "_Continuer"},
};

const char* ButtonLabel(int id) {
  for (const ButtonText& text : kButtonTexts) {
    if (text.id == id) return FrenchDisplay() ? text.french : text.english;
  }
  return "?";
}

GtkMessageType MessageType(UINT type) {
  switch (type & 0xF0) {
    case 0x10:
      return GTK_MESSAGE_ERROR;
    case 0x20:
      return GTK_MESSAGE_QUESTION;
    case 0x30:
      return GTK_MESSAGE_WARNING;
    case 0x40:
      return GTK_MESSAGE_INFO;
    default:
      return GTK_MESSAGE_OTHER;
  }
}

struct BoxData {
  uint64_t id;
  UINT type;
};

void OnBoxResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* box = static_cast<BoxData*>(data);
  int answer = response;
  if (response == GTK_RESPONSE_DELETE_EVENT || response == GTK_RESPONSE_NONE) {
    // Escape or the close button: Cancel where the box has one, OK for a
    // box with only OK; a box without either stays open.
    std::vector<int> buttons = desktop::Buttons(box->type);
    answer = 0;
    for (int b : buttons) {
      if (b == IDCANCEL || (b == IDOK && buttons.size() == 1)) answer = b;
    }
    if (!answer) return;
  }
  uint64_t id = box->id;
  gtk_widget_destroy(GTK_WIDGET(dialog));
  PostTask([id, answer] { desktop::AnswerMessageBox(id, answer); });
}

std::optional<int> ShowMessageBox(const MessageBoxRequest& request) {
  GtkWidget* parent = TopLevelWidgetForWindow(request.owner);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent ? GTK_WINDOW(parent) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      MessageType(request.type), GTK_BUTTONS_NONE, "%s", Utf8FromUtf16(request.text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), Utf8FromUtf16(request.caption).c_str());
  std::vector<int> buttons = desktop::Buttons(request.type);
  bool closable = false;
  for (int id : buttons) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), ButtonLabel(id), id);
    closable = closable || id == IDCANCEL || buttons.size() == 1;
  }
  gtk_window_set_deletable(GTK_WINDOW(dialog), closable);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), desktop::DefaultButton(request.type));
  auto* data = new BoxData{request.id, request.type};
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(OnBoxResponse), data,
      [](gpointer d, GClosure*) { delete static_cast<BoxData*>(d); },
      static_cast<GConnectFlags>(0));
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return std::nullopt;  // answered from the dialog's response
}

void OnSaveResponse(GtkDialog* dialog, gint response, gpointer) {
  SaveDialogAnswer answer = SaveDialogAnswer::Cancel();
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) answer = SaveDialogAnswer::Choose(WideFromProcessBytes(file));
    g_free(file);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
  PostTask([answer] { desktop::AnswerSaveDialog(answer); });
}

SaveDialogAnswer ShowSaveDialog(const SaveDialogPrompt& prompt) {
  // The chooser asks about replacing a file itself, before it answers.
  if (prompt.stage == SaveDialogPrompt::Stage::kConfirmOverwrite)
    return SaveDialogAnswer::Replace();
  GtkWidget* parent = TopLevelWidgetForWindow(prompt.owner);
  std::string title = Utf8FromUtf16(prompt.title);
  const bool french = FrenchDisplay();
  if (title.empty()) title = french ? "Enregistrer sous" : "Save As";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent ? GTK_WINDOW(parent) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE,
      ButtonLabel(IDCANCEL), GTK_RESPONSE_CANCEL, french ? "_Enregistrer" : "_Save",
      GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser,
                                                 (prompt.options & FOS_OVERWRITEPROMPT) != 0);
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (!folder || !g_file_test(folder, G_FILE_TEST_IS_DIR)) folder = g_get_home_dir();
  gtk_file_chooser_set_current_folder(chooser, folder);
  gtk_file_chooser_set_current_name(chooser, Utf8FromUtf16(prompt.fileName).c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(OnSaveResponse), nullptr);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return SaveDialogAnswer::Later();
}

DWORD OpenWithDesktop(const desktop::ShellLaunch& launch) {
  if (!launch.verb.empty() && launch.verb != u"open") return ERROR_NO_ASSOCIATION;
  std::string target = Utf8FromUtf16(launch.file);
  if (target.empty() || target[0] == '-') return ERROR_FILE_NOT_FOUND;
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error)) return ERROR_SUCCESS;
  std::fprintf(stderr, "corventa: cannot open %s: %s\n", target.c_str(),
               error ? error->message : "no handler");
  g_clear_error(&error);
  return ERROR_NO_ASSOCIATION;
}

}  // namespace

void InstallResponders() {
  desktop::SetMessageBoxResponder(ShowMessageBox);
  desktop::SetSaveDialogResponder(ShowSaveDialog);
  desktop::SetShellLaunchResponder(OpenWithDesktop);
}

}  // namespace platform::gtk
