// tandel_x_tool: small helpers for the desktop tests.
//   shot WINDOW-ID OUT.png   writes a PNG of an X window (the screenshots
//                            kept as test artefacts)
//   bind-keys TEXT           gives every character of TEXT that the keyboard
//                            map lacks a free keycode of its own, for good,
//                            so that typing it needs no remapping per key
//                            (a remapped key can be read after the map has
//                            changed back, and the character is lost)
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

int shot(const char* id, const char* out) {
  GdkDisplay* display = gdk_display_get_default();
  Window xid = std::strtoul(id, nullptr, 0);
  GdkWindow* window = gdk_x11_window_foreign_new_for_display(display, xid);
  if (!window) return 1;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                               gdk_window_get_height(window));
  if (!shot) return 1;
  GError* error = nullptr;
  if (!gdk_pixbuf_save(shot, out, "png", &error, nullptr)) {
    std::fprintf(stderr, "%s\n", error->message);
    g_error_free(error);
    return 1;
  }
  g_object_unref(shot);
  g_object_unref(window);
  return 0;
}

int bindKeys(const char* text) {
  Display* dpy = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int minCode = 0, maxCode = 0, perCode = 0;
  XDisplayKeycodes(dpy, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(dpy, minCode, maxCode - minCode + 1, &perCode);
  std::set<KeySym> present;
  std::vector<int> freeCodes;
  for (int code = minCode; code <= maxCode; ++code) {
    bool empty = true;
    for (int i = 0; i < perCode; ++i) {
      KeySym s = map[(code - minCode) * perCode + i];
      if (s != NoSymbol) {
        present.insert(s);
        empty = false;
      }
    }
    if (empty) freeCodes.push_back(code);
  }
  XFree(map);
  // From the top down: low codes that the core map leaves empty may still
  // mean something to XKB (keycode 8, the Japanese keys in the 90s) and lose
  // what is typed on them. The very last one stays free for xdotool.
  std::reverse(freeCodes.begin(), freeCodes.end());
  if (!freeCodes.empty()) freeCodes.erase(freeCodes.begin());
  size_t next = 0;
  for (const char* p = text; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    KeySym sym = c < 0x100 ? c : 0x01000000 + c;
    if (c < 0x80 || present.count(sym)) continue;
    if (next == freeCodes.size()) return 1;
    KeySym syms[2] = {sym, sym};
    XChangeKeyboardMapping(dpy, freeCodes[next++], 2, syms, 1);
    present.insert(sym);
  }
  XSync(dpy, False);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  if (argc == 4 && std::strcmp(argv[1], "shot") == 0) return shot(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "bind-keys") == 0) return bindKeys(argv[2]);
  std::fprintf(stderr, "usage: %s shot WINDOW-ID OUT.png | bind-keys TEXT\n", argv[0]);
  return 2;
}
