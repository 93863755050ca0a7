// Crash frames where no libbacktrace is at hand (macOS): the return
// addresses from backtrace(3), each named by the binary that holds it;
// source lines are not known here.
#include <dlfcn.h>
#include <execinfo.h>

#include "platform/crash_frames.h"

namespace tandel::platform {
namespace {

constexpr int kMaxFrames = 128;

}  // namespace

void prepareCrashFrames() {
  // backtrace(3) loads its unwinder on first use, which may allocate: done
  // here, never first inside a handler.
  void* warmUp[1];
  (void)backtrace(warmUp, 1);
}

void forEachCrashFrame(CrashFrameSink sink, void* context) {
  void* frames[kMaxFrames];
  int n = backtrace(frames, kMaxFrames);
  for (int i = 0; i < n; ++i) {
    Dl_info info{};
    const char* file = dladdr(frames[i], &info) != 0 && info.dli_fname ? info.dli_fname : "?";
    sink(context, file, 0);
  }
}

}  // namespace tandel::platform
