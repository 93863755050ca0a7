#include "common/crash.h"

#include <backtrace.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "common/log.h"

namespace tandel {
namespace {

backtrace_state* state() {
  static backtrace_state* s = backtrace_create_state(nullptr, 1, nullptr, nullptr);
  return s;
}

struct FrameWriter {
  int index = 0;
};

int onFrame(void* data, uintptr_t /*pc*/, const char* file, int line, const char* /*function*/) {
  auto* w = static_cast<FrameWriter*>(data);
  printErrorLog(" %d: %v:%d", w->index++, file ? file : "?", line);
  return 0;
}

void onError(void* /*data*/, const char* /*msg*/, int /*errnum*/) {}

void onSignal(int sig) {
  logCrash(std::string("signal: ") + strsignal(sig));
  ::_exit(0);
}

}  // namespace

void logCrash(std::string_view description) {
  printErrorLog("エラーが発生したため終了しました: %v", description);
  FrameWriter w;
  backtrace_full(state(), 0, onFrame, onError, &w);
}

void installCrashHandlers() {
  (void)state();
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace tandel
