// The crash handler: logs the failure and the current call stack, one line
// per frame (" N: /full/path/file.cpp:LINE"), innermost first.
//
// A fatal signal may arrive anywhere: inside malloc, or while another thread
// holds the log writer's lock. The signal path therefore only uses what was
// prepared at start (texts, the stack reader's state, the time zone's offset)
// and writes each line with one write(2) to the log's descriptor, taking no
// lock and allocating nothing. A stack overflow is handled on a stack of its
// own, which every thread we start installs (CrashStack).
#pragma once

#include <string_view>

namespace tandel {

// Prepares the stack reader and the signal texts and installs handlers for
// fatal signals that log the crash and end the process with status 0. Gives
// the calling thread its signal stack for the life of the process. Call once
// at start, after logging is set up.
//
// In builds with a sanitizer the handlers step aside: the sanitizer's own
// report and non-zero status are what a test must see.
void installCrashHandlers();

// "エラーが発生したため終了しました: <description>" and the frame lines.
// For failures caught as exceptions (not signals).
void logCrash(std::string_view description);

// A signal stack for the current thread, so that a stack overflow is still
// logged; held for the thread's whole body (first line of its function).
class CrashStack {
 public:
  CrashStack();
  ~CrashStack();
  CrashStack(const CrashStack&) = delete;
  CrashStack& operator=(const CrashStack&) = delete;

 private:
  void* base_ = nullptr;
};

// True in builds made with a sanitizer (ASan, LSan, TSan, UBSan).
bool sanitizerBuild();

// Runs LeakSanitizer's check now when the build has it (the host ends with
// _exit, which skips the check that would run at exit); a leak ends the
// process with the sanitizer's report and status. Does nothing otherwise.
void checkLeaksBeforeExit();

}  // namespace tandel
