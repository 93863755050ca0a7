// The GTK side of the save panel and the message dialogs. Built as a shared
// object of its own and loaded by the host on first use; every entry but
// wakeup runs on the host's main thread.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/linux/gtk_module/gtk_module_api.h"

namespace {

enum class InitState { kNotTried, kUp, kNoDisplay };
InitState initState = InitState::kNotTried;  // main thread only

int init() {
  if (initState == InitState::kNotTried) {
    // GTK would set the locale of the whole process, under the feet of the
    // host's other threads. Only this thread takes the user's language, so
    // GTK's own labels are translated and nothing else changes.
    gtk_disable_setlocale();
    if (locale_t loc = newlocale(LC_MESSAGES_MASK | LC_CTYPE_MASK, "", static_cast<locale_t>(0))) {
      uselocale(loc);  // kept for the life of the process
    }
    g_set_prgname("TandelCloudExtension");
    g_set_application_name("TandelCloudExtension");
    // gtk_init would end the process without a display; the checking form
    // reports it instead.
    initState = gtk_init_check(nullptr, nullptr) ? InitState::kUp : InitState::kNoDisplay;
  }
  return initState == InitState::kUp ? 1 : 0;
}

// Shows a window in front of the others and asks for the focus.
void bringToFront(GtkWindow* window) {
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_urgency_hint(window, TRUE);
  gtk_window_present(window);
}

struct PanelRun {
  bool done = false;
  gint response = GTK_RESPONSE_NONE;
};

void onPanelResponse(GtkNativeDialog*, gint response, gpointer data) {
  auto* run = static_cast<PanelRun*>(data);
  run->response = response;
  run->done = true;
}

// Where the panel opens. The browser starts the host in the host's own
// folder, and GTK would open there: the folder last confirmed in a panel
// (kept across runs in a state file of the module's own beside the logs),
// else the user's documents folder, else home; never the working folder.
std::string panelStateFile() {
  return std::string(g_get_home_dir()) + "/.TandelCloudExtension/save_panel_folder";
}

bool isFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string lastConfirmedFolder() {
  int fd = ::open(panelStateFile().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return "";
  struct stat st {};
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= 4096) {
    text.resize(static_cast<size_t>(st.st_size));
    ssize_t n = ::read(fd, text.data(), text.size());
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  }
  ::close(fd);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return isFolder(text) ? text : "";
}

std::string startFolder() {
  if (std::string last = lastConfirmedFolder(); !last.empty()) return last;
  // Read again at every panel: the user may have moved the folder meanwhile.
  g_reload_user_special_dirs_cache();
  if (const gchar* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      documents && isFolder(documents)) {
    return documents;
  }
  return g_get_home_dir();
}

// Replaced whole (a temporary file renamed over it); a folder that cannot be
// kept only means the next panel opens in the documents folder.
void keepConfirmedFolder(const char* path) {
  gchar* folder = g_path_get_dirname(path);
  std::string file = panelStateFile();
  std::string tmp = file + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    std::string text = std::string(folder) + "\n";
    bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(tmp.c_str(), file.c_str()) != 0) ::unlink(tmp.c_str());
  }
  g_free(folder);
}

char* selectFileSave(const char* suggestedName) {
  GtkFileChooserNative* panel =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_folder(chooser, startFolder().c_str());
  gtk_file_chooser_set_current_name(chooser, suggestedName ? suggestedName : "");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(panel), TRUE);

  // Windows there before the panel, so that the panel's own (when it runs in
  // this process, not through the desktop portal) can be brought to front.
  GList* before = gtk_window_list_toplevels();
  PanelRun run;
  gulong handler = g_signal_connect(panel, "response", G_CALLBACK(onPanelResponse), &run);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(panel));
  GList* after = gtk_window_list_toplevels();
  for (GList* l = after; l; l = l->next) {
    auto* window = GTK_WINDOW(l->data);
    if (!g_list_find(before, window) && gtk_widget_get_visible(GTK_WIDGET(window))) {
      bringToFront(window);
    }
  }
  g_list_free(after);
  g_list_free(before);
  while (!run.done) g_main_context_iteration(nullptr, TRUE);
  g_signal_handler_disconnect(panel, handler);

  char* result = nullptr;
  if (run.response == GTK_RESPONSE_ACCEPT) {
    // A place without a local file name (a remote location) is confirmed
    // all the same: it answers "" so that it is never taken for a cancel.
    gchar* path = gtk_file_chooser_get_filename(chooser);
    if (path) keepConfirmedFolder(path);
    const char* text = path ? path : "";
    size_t n = std::strlen(text);
    result = static_cast<char*>(std::malloc(n + 1));
    if (result) std::memcpy(result, text, n + 1);
    g_free(path);
  }
  gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(panel));
  g_object_unref(panel);
  // Let the closed windows go away on screen before the caller goes on.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return result;
}

// Buttons carry their labels exactly: no mnemonic underscores.
void addButton(GtkDialog* dialog, const char* label, gint response) {
  GtkWidget* button = gtk_button_new_with_label(label);
  gtk_widget_set_can_default(button, TRUE);
  gtk_widget_show(button);
  gtk_dialog_add_action_widget(dialog, button, response);
}

int showDialog(int kind, const char* title, const char* text, const char* okLabel,
               const char* extraLabel) {
  GtkMessageType type = kind == kTandelDialogWarning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_ERROR;
  GtkWidget* widget = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                             "%s", text ? text : "");
  GtkDialog* dialog = GTK_DIALOG(widget);
  gtk_window_set_title(GTK_WINDOW(widget), title ? title : "");
  // The error icon is set explicitly for both kinds.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG);
  gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(widget), icon);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_widget_show(icon);
  if (extraLabel && *extraLabel) addButton(dialog, extraLabel, kTandelAnswerExtra + 100);
  addButton(dialog, okLabel && *okLabel ? okLabel : "OK", GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(dialog, GTK_RESPONSE_OK);
  gtk_window_set_position(GTK_WINDOW(widget), GTK_WIN_POS_CENTER);
  bringToFront(GTK_WINDOW(widget));

  gint response = gtk_dialog_run(dialog);
  gtk_widget_destroy(widget);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  if (response == GTK_RESPONSE_OK) return kTandelAnswerOk;
  if (response == kTandelAnswerExtra + 100) return kTandelAnswerExtra;
  return kTandelAnswerClosed;
}

void iterate() {
  g_main_context_iteration(nullptr, TRUE);
}

void wakeup() {
  g_main_context_wakeup(nullptr);
}

const TandelGtkApi api = {kGtkModuleVersion, init, selectFileSave, showDialog, iterate, wakeup};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TandelGtkApi* tandel_gtk_api(void) {
  return &api;
}
