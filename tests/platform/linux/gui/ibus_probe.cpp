// tandel_ibus_probe: reads and sets the state of a (private) IBus daemon
// for the input-mode tests, as a client of its own.
//   connected             exit 0 once the daemon answers
//   engine                prints the global engine ("" when none)
//   set ENGINE            makes ENGINE the global engine
//   enable ENGINE...      sets the enabled (preloaded) engines
//   type                  types "kana" into a context of its own and prints
//                         the preedit text: かな, カナ, or nothing in a
//                         direct mode
#include <ibus.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string preedit;

void onPreedit(IBusInputContext*, IBusText* text, guint, gboolean visible, gpointer) {
  preedit = visible ? ibus_text_get_text(text) : "";
}

// Runs the default context for a while (signals of the daemon).
void spin(int ms) {
  gint64 end = g_get_monotonic_time() + ms * 1000;
  while (g_get_monotonic_time() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    g_usleep(5000);
  }
}

int type(IBusBus* bus) {
  IBusInputContext* ic = ibus_bus_create_input_context(bus, "tandel-probe");
  if (!ic) return 1;
  g_signal_connect(ic, "update-preedit-text", G_CALLBACK(onPreedit), nullptr);
  ibus_input_context_set_capabilities(ic, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS);
  ibus_input_context_focus_in(ic);
  spin(200);
  for (const char* p = "kana"; *p; ++p) {
    ibus_input_context_process_key_event(ic, static_cast<guint>(*p), 0, 0);
    ibus_input_context_process_key_event(ic, static_cast<guint>(*p), 0, IBUS_RELEASE_MASK);
  }
  for (int i = 0; i < 20 && preedit.empty(); ++i) spin(50);
  std::printf("%s\n", preedit.c_str());
  ibus_input_context_reset(ic);
  ibus_input_context_focus_out(ic);
  spin(50);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  ibus_init();
  IBusBus* bus = ibus_bus_new();
  if (!ibus_bus_is_connected(bus)) return 1;
  std::string cmd = argv[1];
  if (cmd == "connected") return 0;
  if (cmd == "engine") {
    IBusEngineDesc* desc = ibus_bus_get_global_engine(bus);
    std::printf("%s\n", desc ? ibus_engine_desc_get_name(desc) : "");
    return 0;
  }
  if (cmd == "set" && argc == 3) return ibus_bus_set_global_engine(bus, argv[2]) ? 0 : 1;
  if (cmd == "enable") {
    GVariantBuilder names;
    g_variant_builder_init(&names, G_VARIANT_TYPE("as"));
    for (int i = 2; i < argc; ++i) g_variant_builder_add(&names, "s", argv[i]);
    IBusConfig* config = ibus_bus_get_config(bus);
    if (!config) return 1;
    return ibus_config_set_value(config, "general", "preload-engines",
                                 g_variant_builder_end(&names))
               ? 0
               : 1;
  }
  if (cmd == "type") return type(bus);
  return 2;
}
