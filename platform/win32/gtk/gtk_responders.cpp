// The people behind the desktop services: a GtkMessageDialog for MessageBoxW,
// a file chooser for the Save dialog, and the desktop's handler for URLs.
// The dialogs are shown without a loop of their own: MessageBoxW's and the
// Save dialog's nested message loop keeps running (and waits on GLib), and
// the answer comes back as a posted task.
#include <fcntl.h>
#include <gio/gio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
  bool answered = false;
};

void Answer(BoxData* box, int answer) {
  if (box->answered) return;
  box->answered = true;
  PostTask([id = box->id, answer] { desktop::AnswerMessageBox(id, answer); });
}

void OnBoxResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* box = static_cast<BoxData*>(data);
  int answer = response;
  if (response < 0) {
    // Escape, the close button or the window manager: the box answers as
    // if its Cancel (or No, or lone OK) button was pressed; a box without
    // such a button stays open.
    std::optional<int> closed = desktop::CloseAnswer(box->type);
    if (!closed) return;
    answer = *closed;
  }
  Answer(box, answer);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

std::optional<int> ShowMessageBox(const MessageBoxRequest& request) {
  GtkWidget* parent = TopLevelWidgetForWindow(request.owner);
  GtkWidget* dialog = gtk_message_dialog_new(
      parent ? GTK_WINDOW(parent) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      MessageType(request.type), GTK_BUTTONS_NONE, "%s", Utf8FromUtf16(request.text).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), Utf8FromUtf16(request.caption).c_str());
  for (int id : desktop::Buttons(request.type)) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), ButtonLabel(id), id);
  }
  gtk_window_set_deletable(GTK_WINDOW(dialog), desktop::CloseAnswer(request.type).has_value());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), desktop::DefaultButton(request.type));
  auto* data = new BoxData{request.id, request.type};
  g_signal_connect(dialog, "response", G_CALLBACK(OnBoxResponse), data);
  // The response above decides whether a close request closes the box; GTK
  // would otherwise destroy it after any close request, answered or not.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  // Destroyed without a button (its owner went away): still one answer.
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* box = static_cast<BoxData*>(d);
                     Answer(box, desktop::CloseAnswer(box->type).value_or(0));
                     delete box;
                   }),
                   data);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return std::nullopt;  // answered from the dialog's response
}

// Why the chosen file cannot be written, in the user's language; empty when
// it can. The system's dialog checks the same before it answers: a read-only
// file (under FOS_NOREADONLYRETURN), and a folder where no file can be made
// (it makes and removes the file, unless FOS_NOTESTFILECREATE).
std::string WhyNotWritable(const std::string& file, FILEOPENDIALOGOPTIONS options) {
  const bool french = FrenchDisplay();
  struct stat info {};
  if (stat(file.c_str(), &info) == 0) {
    if (S_ISREG(info.st_mode) && (options & FOS_NOREADONLYRETURN) &&
        (!(info.st_mode & S_IWUSR) || access(file.c_str(), W_OK) != 0)) {
      return french ? "Ce fichier est en lecture seule.\nRéessayez avec un autre nom de fichier."
                    : "This file is set to read-only.\nTry again with a different file name.";
    }
    return {};
  }
  if (options & FOS_NOTESTFILECREATE) return {};
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    close(fd);
    unlink(file.c_str());
    return {};
  }
  const int error = errno;
  switch (error) {
    case EACCES:
    case EPERM:
      return french ? "Vous n'avez pas l'autorisation d'enregistrer dans ce dossier.\n"
                      "Choisissez un autre dossier."
                    : "You don't have permission to save in this folder.\n"
                      "Choose another folder.";
    case EROFS:
      return french ? "Ce dossier se trouve sur un disque en lecture seule.\n"
                      "Choisissez un autre dossier."
                    : "This folder is on a read-only disk.\nChoose another folder.";
    default:
      return std::string(french ? "Impossible de créer ce fichier : "
                                : "This file cannot be created: ") +
             g_strerror(error);
  }
}

struct SaveData {
  uint64_t dialogId;
  FILEOPENDIALOGOPTIONS options;
  bool answered = false;
};

void AnswerSave(SaveData* save, const SaveDialogAnswer& answer) {
  if (save->answered) return;
  save->answered = true;
  // Only the prompt this chooser stands for: a dialog whose wait ended
  // meanwhile (its owner went away) must not answer the next one.
  PostTask([id = save->dialogId, answer] {
    std::optional<SaveDialogPrompt> open = desktop::OpenSaveDialogPrompt();
    if (open && open->dialogId == id) desktop::AnswerSaveDialog(answer);
  });
}

// Tells the person why the chosen file was refused; the chooser stays open
// behind the message.
bool RefuseIfNotWritable(GtkWidget* chooser, const SaveData& save) {
  gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser));
  std::string why = file ? WhyNotWritable(file, save.options) : std::string();
  if (why.empty()) {
    g_free(file);
    return false;
  }
  gchar* name = g_filename_display_basename(file);
  GtkWidget* message = gtk_message_dialog_new(
      GTK_WINDOW(chooser),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", name);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(message), "%s", why.c_str());
  gtk_window_set_title(GTK_WINDOW(message), gtk_window_get_title(GTK_WINDOW(chooser)));
  gtk_dialog_add_button(GTK_DIALOG(message), ButtonLabel(IDOK), GTK_RESPONSE_OK);
  g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show_all(message);
  gtk_window_present(GTK_WINDOW(message));
  g_free(name);
  g_free(file);
  return true;
}

void OnSaveResponse(GtkDialog* dialog, gint response, gpointer data) {
  auto* save = static_cast<SaveData*>(data);
  SaveDialogAnswer answer = SaveDialogAnswer::Cancel();
  if (response == GTK_RESPONSE_ACCEPT) {
    if (RefuseIfNotWritable(GTK_WIDGET(dialog), *save)) return;
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) answer = SaveDialogAnswer::Choose(WideFromProcessBytes(file));
    g_free(file);
  }
  // Any other response, a close request included, cancels.
  AnswerSave(save, answer);
  gtk_widget_destroy(GTK_WIDGET(dialog));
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
  auto* data = new SaveData{prompt.dialogId, prompt.options};
  g_signal_connect(dialog, "response", G_CALLBACK(OnSaveResponse), data);
  // A read-only file is refused before the chooser asks about replacing it.
  g_signal_connect(dialog, "confirm-overwrite", G_CALLBACK(+[](GtkFileChooser* c, gpointer d) {
                     return RefuseIfNotWritable(GTK_WIDGET(c), *static_cast<SaveData*>(d))
                                ? GTK_FILE_CHOOSER_CONFIRMATION_SELECT_AGAIN
                                : GTK_FILE_CHOOSER_CONFIRMATION_CONFIRM;
                   }),
                   data);
  // Closing is the response's to decide (it cancels); destroyed without
  // one (its owner went away), the dialog still answers once.
  g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer d) {
                     auto* save = static_cast<SaveData*>(d);
                     AnswerSave(save, SaveDialogAnswer::Cancel());
                     delete save;
                   }),
                   data);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
  return SaveDialogAnswer::Later();
}

DWORD OpenWithDesktop(const desktop::ShellLaunch& launch) {
  if (!launch.verb.empty() && launch.verb != u"open") return ERROR_NO_ASSOCIATION;
  std::string target = Utf8FromUtf16(launch.file);
  if (target.empty() || target[0] == '-') return ERROR_FILE_NOT_FOUND;
  GError* error = nullptr;
  // The browser is the desktop's, not ours: it makes its own choice of GL.
  GAppLaunchContext* context = g_app_launch_context_new();
  if (TurnedGdkGlOff()) g_app_launch_context_unsetenv(context, "GDK_GL");
  const bool launched = g_app_info_launch_default_for_uri(target.c_str(), context, &error);
  g_object_unref(context);
  if (launched) return ERROR_SUCCESS;
  std::fprintf(stderr, "%s: cannot open %s: %s\n", program_invocation_short_name, target.c_str(),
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
