// A test build of the host with faults that a message can set off. It is
// never installed: the sanitizer stages must catch the memory faults, and the
// crash tests use the fatal ones. Each command is the message's "command".
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/log.h"
#include "host/run_host.h"

namespace {

volatile int g_sink = 0;

volatile bool g_deeper = true;

int recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return (g_deeper ? recurse(depth + 1) : 0) + frame[0];
}

void onBody(const std::string& body) {
  if (body.find("\"test_heap_overflow\"") != std::string::npos) {
    // Sizes the compiler cannot see, so that the address sanitizer (not the
    // undefined-behaviour one's object-size check) is the one to catch it.
    volatile size_t size = 16;
    char* p = static_cast<char*>(std::malloc(size));
    volatile size_t at = size;
    p[at] = 1;
    g_sink = p[0];
    std::free(p);
  } else if (body.find("\"test_leak\"") != std::string::npos) {
    void* volatile lost = std::malloc(4096);
    std::memset(lost, 1, 4096);
    lost = nullptr;
  } else if (body.find("\"test_stack_overflow\"") != std::string::npos) {
    g_sink = recurse(0);
  } else if (body.find("\"test_segv_log_locked\"") != std::string::npos) {
    // Another thread takes the log writer's lock and keeps it: the crash
    // path must neither wait for it nor lose its lines.
    std::atomic<bool> held{false};
    std::thread([&held] {
      auto lock = tandel::detail::lockLogFileForTest();
      held = true;
      while (true) std::this_thread::sleep_for(std::chrono::hours(1));
    }).detach();
    while (!held) std::this_thread::yield();
    ::raise(SIGSEGV);
  }
}

}  // namespace

int main() {
  tandel::runHost(onBody);
}
