// The interface between the host and its IBus module, a shared object
// loaded with dlopen on the first `ime` so that the host starts without
// GLib. Plain C types only; text crosses as NUL-terminated UTF-8.
#pragma once

extern "C" {

inline constexpr int kIBusModuleVersion = 2;

struct TandelIBusApi {
  int version;
  // A connection of our own to the user's IBus daemon; NULL when none runs.
  // Kept for the life of the process.
  void* (*connect)(void);
  // The enabled engines that the daemon knows: the preloaded ones in their
  // order, then the current global engine. A malloc'd text that the caller
  // frees, each name ended by '\n'; NULL when the daemon cannot be asked.
  char* (*enabledEngines)(void* connection);
  // Makes the engine the global one and, when property is not NULL,
  // activates that property of it through an input context of our own.
  // 1 when the engine is read back as the global one afterwards and the
  // activation reached it; 0 when the switch did not take.
  int (*select)(void* connection, const char* engine, const char* property);
};

// The module's one exported symbol.
const TandelIBusApi* tandel_ibus_api(void);
typedef const TandelIBusApi* (*TandelIBusApiFn)(void);
}
