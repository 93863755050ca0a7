#include "common/crash.h"

#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/log.h"
#include "common/write_all.h"
#include "platform/crash_frames.h"

#if defined(TANDEL_SANITIZER_BUILD)
extern "C" void __lsan_do_leak_check() __attribute__((weak));
#endif

namespace tandel {
namespace {

constexpr const char* kCrashText = "エラーが発生したため終了しました: ";

// Large enough for the stack reader reading line tables on it; touched only
// when a signal arrives.
constexpr size_t kSignalStackSize = 256 * 1024;

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Everything the signal path reads, prepared by installCrashHandlers before
// any handler can run and never changed afterwards.
struct Prepared {
  long utcOffset = 0;              // seconds east of UTC when the process started
  char signalText[NSIG][96] = {};  // "signal: Segmentation fault"
};
Prepared g_prepared;

// A line built in a fixed buffer with nothing but stores: usable inside a
// signal handler. Text past the buffer's end is cut.
class SafeLine {
 public:
  void add(std::string_view s) {
    size_t n = s.size() < kSize - 1 - len_ ? s.size() : kSize - 1 - len_;
    std::memcpy(buf_ + len_, s.data(), n);
    len_ += n;
  }
  void add(const char* s) { add(std::string_view(s ? s : "?", s ? std::strlen(s) : 1)); }
  void addNumber(long long v, int width = 0) {
    char digits[24];
    int n = 0;
    bool negative = v < 0;
    unsigned long long u =
        negative ? 0ull - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0 && n < 24);
    while (n < width && n < 24) digits[n++] = '0';
    if (negative) add("-");
    while (n > 0 && len_ < kSize - 1) buf_[len_++] = digits[--n];
  }
  // Ends the line and writes it with one write(2).
  void writeTo(int fd) {
    if (len_ == 0 || buf_[len_ - 1] != '\n') buf_[len_++] = '\n';
    (void)writeAll(fd, std::string_view(buf_, len_));
  }

 private:
  static constexpr size_t kSize = 4096;
  char buf_[kSize];
  size_t len_ = 0;
};

// Days since 1970-01-01 → civil date (Howard Hinnant's algorithm): no
// localtime_r, which takes the time zone's lock.
void civilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

// "ERROR: YYYY/MM/DD HH:MM:SS.uuuuuu log.cpp:LINE: ", as printErrorLog writes it.
void startErrorLine(SafeLine& line) {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  long long local = static_cast<long long>(ts.tv_sec) + g_prepared.utcOffset;
  long long days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  long long secs = local - days * 86400;
  int y = 0, m = 0, d = 0;
  civilFromDays(days, y, m, d);
  line.add("ERROR: ");
  line.addNumber(y, 4);
  line.add("/");
  line.addNumber(m, 2);
  line.add("/");
  line.addNumber(d, 2);
  line.add(" ");
  line.addNumber(secs / 3600, 2);
  line.add(":");
  line.addNumber(secs / 60 % 60, 2);
  line.add(":");
  line.addNumber(secs % 60, 2);
  line.add(".");
  line.addNumber(ts.tv_nsec / 1000, 6);
  line.add(" ");
  detail::SourceLocation at = detail::printErrorLogLocation();
  line.add(at.file);
  line.add(":");
  line.addNumber(at.line);
  line.add(": ");
}

struct FrameWriter {
  int fd;
  int index;
};

void onFrame(void* data, const char* file, int lineNo) {
  auto* w = static_cast<FrameWriter*>(data);
  SafeLine line;
  startErrorLine(line);
  line.add(" ");
  line.addNumber(w->index++);
  line.add(": ");
  line.add(file);
  line.add(":");
  line.addNumber(lineNo);
  line.writeTo(w->fd);
}

// The frame lines; the platform's stack reader is async-signal-safe once
// prepared, so this may run inside a signal handler.
void writeFrames(int fd) {
  if (fd < 0) return;
  FrameWriter w{fd, 0};
  platform::forEachCrashFrame(onFrame, &w);
}

void onSignal(int sig) {
  int fd = detail::crashLogFd();
  if (fd >= 0) {
    SafeLine line;
    startErrorLine(line);
    line.add(kCrashText);
    line.add(sig > 0 && sig < NSIG ? g_prepared.signalText[sig] : "signal");
    line.writeTo(fd);
    writeFrames(fd);
  }
  ::_exit(0);
}

}  // namespace

void logCrash(std::string_view description) {
  printErrorLog("エラーが発生したため終了しました: %v", description);
  writeFrames(detail::crashLogFd());
}

CrashStack::CrashStack() {
  void* p =
      ::mmap(nullptr, kSignalStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;  // the thread runs on; only an overflow goes unlogged
  stack_t ss{};
  ss.ss_sp = p;
  ss.ss_size = kSignalStackSize;
  if (::sigaltstack(&ss, nullptr) != 0) {
    ::munmap(p, kSignalStackSize);
    return;
  }
  base_ = p;
}

CrashStack::~CrashStack() {
  if (!base_) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(base_, kSignalStackSize);
}

bool sanitizerBuild() {
#if defined(TANDEL_SANITIZER_BUILD)
  return true;
#else
  return false;
#endif
}

void checkLeaksBeforeExit() {
#if defined(TANDEL_SANITIZER_BUILD)
  if (__lsan_do_leak_check) __lsan_do_leak_check();
#endif
}

void installCrashHandlers() {
  platform::prepareCrashFrames();
  time_t now = ::time(nullptr);
  struct tm tm {};
  if (localtime_r(&now, &tm)) g_prepared.utcOffset = tm.tm_gmtoff;
  for (int sig : kFatalSignals) {
    std::string text = std::string("signal: ") + strsignal(sig);
    std::strncpy(g_prepared.signalText[sig], text.c_str(), sizeof g_prepared.signalText[sig] - 1);
  }
  (void)detail::crashLogFd();  // opens the log now if no line has been written yet

  // The main thread's stack lives as long as the process.
  static CrashStack mainStack;

  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESETHAND | SA_ONSTACK;
  for (int sig : kFatalSignals) {
    // A sanitizer ends the process through abort() when told to: its report
    // and status must reach the test, not a crash log and status 0.
    if (sanitizerBuild() && sig == SIGABRT) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

}  // namespace tandel
