// The IBus side of the input mode: a D-Bus connection of our own to the
// user's IBus daemon (not the process-wide IBusBus, which GTK's input method
// may share on another thread) and plain method calls with time limits, so
// that no signal is ever dispatched into a main context.
#include <ibus.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/ibus_module/ibus_module_api.h"

namespace {

// Switching to an engine that has to start first takes a few hundred ms.
constexpr int kCallTimeoutMs = 5000;

GVariant* call(GDBusConnection* c, const char* service, const char* path, const char* iface,
               const char* method, GVariant* args, const char* replyType) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      c, service, path, iface, method, args, replyType ? G_VARIANT_TYPE(replyType) : nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, kCallTimeoutMs, nullptr, &error);
  if (error) g_error_free(error);
  return reply;
}

GVariant* callIBus(GDBusConnection* c, const char* method, GVariant* args, const char* replyType) {
  return call(c, IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, IBUS_INTERFACE_IBUS, method, args, replyType);
}

// The name inside a serialized engine description.
std::string engineName(GVariant* serialized) {
  std::string name;
  IBusSerializable* object = ibus_serializable_deserialize(serialized);
  if (object && IBUS_IS_ENGINE_DESC(object)) {
    if (const gchar* n = ibus_engine_desc_get_name(IBUS_ENGINE_DESC(object))) name = n;
  }
  if (object) g_object_unref(object);
  return name;
}

// The engine name boxed in a "(v)" reply, which is released; "" without one.
std::string engineOfReply(GVariant* reply) {
  if (!reply) return "";
  GVariant* boxed = nullptr;
  g_variant_get(reply, "(v)", &boxed);
  std::string name = engineName(boxed);
  g_variant_unref(boxed);
  g_variant_unref(reply);
  return name;
}

std::string globalEngine(GDBusConnection* c) {
  GVariant* reply = call(c, IBUS_SERVICE_IBUS, IBUS_PATH_IBUS, "org.freedesktop.DBus.Properties",
                         "Get", g_variant_new("(ss)", IBUS_INTERFACE_IBUS, "GlobalEngine"), "(v)");
  return engineOfReply(reply);
}

void* connect() {
  const gchar* address = ibus_get_address();  // owned by libibus
  if (!address) return nullptr;
  GError* error = nullptr;
  GDBusConnection* c = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (error) g_error_free(error);
  if (c) g_dbus_connection_set_exit_on_close(c, FALSE);
  return c;
}

char* enabledEngines(void* connection) {
  auto* c = static_cast<GDBusConnection*>(connection);
  std::vector<std::string> names;
  if (GVariant* reply =
          call(c, IBUS_SERVICE_CONFIG, IBUS_PATH_CONFIG, IBUS_INTERFACE_CONFIG, "GetValue",
               g_variant_new("(ss)", "general", "preload-engines"), "(v)")) {
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING_ARRAY)) {
      gsize n = 0;
      const gchar** list = g_variant_get_strv(value, &n);
      for (gsize i = 0; i < n; ++i) names.emplace_back(list[i]);
      g_free(list);
    }
    g_variant_unref(value);
    g_variant_unref(reply);
  }
  std::string global = globalEngine(c);
  if (!global.empty()) names.push_back(global);
  if (names.empty()) return static_cast<char*>(std::calloc(1, 1));

  // Only engines that the daemon knows can be selected.
  GVariantBuilder asked;
  g_variant_builder_init(&asked, G_VARIANT_TYPE("as"));
  for (const std::string& n : names) g_variant_builder_add(&asked, "s", n.c_str());
  GVariant* reply = callIBus(c, "GetEnginesByNames", g_variant_new("(as)", &asked), "(av)");
  if (!reply) return nullptr;
  std::vector<std::string> known;
  GVariantIter* iter = nullptr;
  g_variant_get(reply, "(av)", &iter);
  GVariant* desc = nullptr;
  while (g_variant_iter_loop(iter, "v", &desc)) known.push_back(engineName(desc));
  g_variant_iter_free(iter);
  g_variant_unref(reply);

  std::string out;
  std::vector<std::string> seen;
  for (const std::string& n : names) {
    bool isKnown = false, isSeen = false;
    for (const std::string& k : known) isKnown = isKnown || k == n;
    for (const std::string& s : seen) isSeen = isSeen || s == n;
    if (!isKnown || isSeen) continue;
    seen.push_back(n);
    out += n + "\n";
  }
  char* buffer = static_cast<char*>(std::malloc(out.size() + 1));
  if (buffer) std::memcpy(buffer, out.c_str(), out.size() + 1);
  return buffer;
}

bool callContext(GDBusConnection* c, const std::string& path, const char* method, GVariant* args) {
  GVariant* reply =
      call(c, IBUS_SERVICE_IBUS, path.c_str(), IBUS_INTERFACE_INPUT_CONTEXT, method, args, nullptr);
  if (!reply) return false;
  g_variant_unref(reply);
  return true;
}

// Sends a call to the context without waiting for its answer: calls that
// follow on this connection reach the daemon after it, in order.
void postContext(GDBusConnection* c, const std::string& path, const char* method, GVariant* args) {
  GDBusMessage* m = g_dbus_message_new_method_call(IBUS_SERVICE_IBUS, path.c_str(),
                                                   IBUS_INTERFACE_INPUT_CONTEXT, method);
  if (args) g_dbus_message_set_body(m, args);
  g_dbus_message_set_flags(m, G_DBUS_MESSAGE_FLAGS_NO_REPLY_EXPECTED);
  (void)g_dbus_connection_send_message(c, m, G_DBUS_SEND_MESSAGE_FLAGS_NONE, nullptr, nullptr);
  g_object_unref(m);
}

std::string contextEngine(GDBusConnection* c, const std::string& path) {
  GVariant* reply = call(c, IBUS_SERVICE_IBUS, path.c_str(), IBUS_INTERFACE_INPUT_CONTEXT,
                         "GetEngine", nullptr, "(v)");
  return engineOfReply(reply);
}

// Rounds of taking the focus for our context, 10 ms apart when it lacks the
// engine: about 2 s, enough for an engine that has to start first.
constexpr int kFocusRounds = 200;

// Activates a property of the engine through an input context of our own:
// the engine's mode is shared by every context on it. A key typed into
// another application moves the focus, and the global engine with it, to
// that application's context, and an activation that reaches a context
// without the engine is dropped. So each round takes the focus again,
// activates, and reads the context's engine: the daemon handles our calls
// in order, so an engine read right after the activation was on the
// context when the activation arrived, provided the engine was running
// already (seen on the context in an earlier round); a starting engine
// reaches the context later, after an activation that it would miss.
bool activateProperty(GDBusConnection* c, const char* engine, const char* property) {
  GVariant* reply =
      callIBus(c, "CreateInputContext", g_variant_new("(s)", "TandelCloudExtension"), "(o)");
  if (!reply) return false;
  const gchar* p = nullptr;
  g_variant_get(reply, "(&o)", &p);
  std::string path = p;
  g_variant_unref(reply);

  bool ok = callContext(c, path, "SetCapabilities",
                        g_variant_new("(u)", IBUS_CAP_FOCUS | IBUS_CAP_PROPERTY));
  bool running = false;
  bool activated = false;
  for (int i = 0; ok && i < kFocusRounds && !activated; ++i) {
    postContext(c, path, "FocusIn", nullptr);
    if (running) {
      postContext(c, path, "PropertyActivate",
                  g_variant_new("(su)", property, static_cast<guint>(PROP_STATE_CHECKED)));
    }
    bool onContext = contextEngine(c, path) == engine;
    activated = running && onContext;
    running = running || onContext;
    if (!onContext) g_usleep(10 * 1000);
  }
  // The focus goes back at once, so the user's next key takes it again.
  callContext(c, path, "FocusOut", nullptr);
  callContext(c, path, "Destroy", nullptr);
  return activated;
}

int select(void* connection, const char* engine, const char* property) {
  auto* c = static_cast<GDBusConnection*>(connection);
  GVariant* reply = callIBus(c, "SetGlobalEngine", g_variant_new("(s)", engine), nullptr);
  if (!reply) return 0;
  g_variant_unref(reply);
  if (property && !activateProperty(c, engine, property)) return 0;
  // Another client may have chosen an engine of its own meanwhile.
  return globalEngine(c) == engine ? 1 : 0;
}

const TandelIBusApi api = {kIBusModuleVersion, connect, enabledEngines, select};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TandelIBusApi* tandel_ibus_api(void) {
  ibus_init();
  return &api;
}
