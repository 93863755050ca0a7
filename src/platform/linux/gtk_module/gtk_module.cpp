// The GTK side of the save panel and the message dialogs. Built as a shared
// object of its own and loaded by the host on first use; every entry but
// wakeup runs on the host's main thread.
#include <gtk/gtk.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>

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

char* selectFileSave(const char* suggestedName) {
  GtkFileChooserNative* panel =
      gtk_file_chooser_native_new(nullptr, nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(panel);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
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
