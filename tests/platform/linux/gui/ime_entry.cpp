// tandel_ime_entry: another application for the input-mode tests, a window
// with one text entry that takes its keys through the input method
// (GTK_IM_MODULE=ibus).
//   prints "keys" once the first key has reached the entry, and the
//   entry's text when it is ended with SIGTERM
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <cstdio>

namespace {

gboolean onKey(GtkWidget*, GdkEventKey*, gpointer) {
  static bool told = false;
  if (!told) {
    told = true;
    std::printf("keys\n");
    std::fflush(stdout);
  }
  return FALSE;  // on to the input method and the entry
}

gboolean onTerm(gpointer entry) {
  std::printf("%s\n", gtk_entry_get_text(GTK_ENTRY(entry)));
  std::fflush(stdout);
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "tandel-ime-entry");
  gtk_window_set_default_size(GTK_WINDOW(window), 400, 80);
  GtkWidget* entry = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), entry);
  g_signal_connect(entry, "key-press-event", G_CALLBACK(onKey), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_signal_add(SIGTERM, onTerm, entry);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
