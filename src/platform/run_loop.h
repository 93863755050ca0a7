// The platform's own run loop as the main-thread event loop drives it. In
// the host it is the desktop's (platform/desktop.h), presented by the core's
// MainThreadUi, which knows whether the desktop has come up.
#pragma once

namespace tandel::platform {

class RunLoop {
 public:
  virtual ~RunLoop() = default;
  // Whether the platform's loop has work of its own to run (it comes up on
  // first use of a panel or dialog). Asked on the main thread only.
  virtual bool active() const = 0;
  // One pass: waits until the platform has something to do or wake() is
  // called, then runs what is ready. Main thread only.
  virtual void pass() = 0;
  // Ends a pass that waits, or makes the next one return at once. Any thread.
  virtual void wake() = 0;
};

}  // namespace tandel::platform
