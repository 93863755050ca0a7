// The desktop that clinic staff see: the save panel, the message dialogs and
// the run loop they need. A platform implements it single-threaded: every
// call but wake() comes on the main thread, one at a time. Handing panels and
// dialogs over from other threads, serving them one after the other and
// answering "cannot show" once the main loop has ended is the core's work
// (host/desktop/main_thread_ui.h), written once for every platform.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "common/result.h"

namespace tandel::platform {

enum class DialogKind { kError, kWarning };

struct DialogRequest {
  DialogKind kind = DialogKind::kError;
  std::string title;
  std::string text;
  std::string okLabel = "OK";
  std::string extraLabel;  // empty: no extra button; else placed first (left)
};

enum class DialogAnswer { kOk, kExtra, kClosed };

class Desktop {
 public:
  virtual ~Desktop() = default;

  // Brings the desktop up on the main thread; called once, before any other
  // call but wake(). Nothing of the desktop is loaded before, so that the
  // host starts and idles without it. An error (its text for the log) when
  // nothing can be shown on this machine; the process goes on all the same.
  virtual Status start() = 0;

  // A new save panel with the suggested name, overwrite confirmation on;
  // returns when it has closed. The confirmed full path ("" when the
  // confirmed place has no local path), or nothing for every other ending.
  virtual std::optional<std::string> showSavePanel(const std::string& suggestedName) = 0;

  // A message dialog in front of other windows; returns when it has closed,
  // with the button that ended it.
  virtual DialogAnswer showDialog(const DialogRequest& request) = 0;

  // One pass of the desktop's run loop: waits until the desktop has
  // something to do or wake() is called, then runs what is ready.
  virtual void pass() = 0;

  // From any thread. Once start() has succeeded, a wake that comes before
  // the loop sleeps is never lost: the next pass returns at once. The main
  // loop relies on it, as it looks at its own queue before a pass and cannot
  // hold that look and the pass's sleep in one step. Before start() it may
  // do nothing: the main loop makes no pass then. A wake only ends a pass and
  // runs no work itself, so one that lands inside a panel's own modal loop
  // is harmless there.
  virtual void wake() = 0;
};

// This platform's desktop. modulePath: where its loadable part lives; empty
// for the default, beside the running executable.
std::unique_ptr<Desktop> makeDesktop(const std::string& modulePath = "");

}  // namespace tandel::platform
