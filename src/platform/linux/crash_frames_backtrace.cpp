// Crash frames read with libbacktrace, which ships with the compiler and
// reads our own line tables (built with -g1) with mmap and read only, so it
// may run inside a signal handler.
#include <backtrace.h>

#include <cstdint>

#include "platform/crash_frames.h"

namespace tandel::platform {
namespace {

// Written once by prepareCrashFrames, before any handler is installed.
backtrace_state* g_state = nullptr;

struct Walk {
  CrashFrameSink sink;
  void* context;
};

int onFrame(void* data, uintptr_t /*pc*/, const char* file, int line, const char* /*function*/) {
  auto* walk = static_cast<Walk*>(data);
  walk->sink(walk->context, file ? file : "?", line);
  return 0;
}

void onError(void* /*data*/, const char* /*msg*/, int /*errnum*/) {}

}  // namespace

void prepareCrashFrames() {
  g_state = backtrace_create_state(nullptr, 1, nullptr, nullptr);
}

void forEachCrashFrame(CrashFrameSink sink, void* context) {
  if (!g_state) return;
  Walk walk{sink, context};
  backtrace_full(g_state, 0, onFrame, onError, &walk);
}

}  // namespace tandel::platform
