// Test support for real desktop services: a private X server (Xvfb) with a
// private session bus and private HOME/XDG folders, xdotool to answer
// windows, and window screenshots as PNG files.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/desktop_session.h"
#include "tests/support/host_process.h"

namespace tandel::test {

struct ToolRun {
  int status = -1;  // exit status, -1 when it did not exit normally
  std::string out;  // standard output
};
// Runs a program from PATH to its end, without a shell.
ToolRun runTool(const std::vector<std::string>& argv);

// Runs this program again inside dbus-run-session (a session bus of its own
// that ends with it), unless it already is; returns only when it is. Call
// first thing in main.
void reexecInsideDbusSession(int argc, char** argv);

// runDesktopTests (tests/support/desktop_session.h) runs inside a D-Bus
// session, with one DesktopSession (Xvfb and private folders) around all of
// the program's tests.

// A private X server for this process: Xvfb picks a free display itself;
// DISPLAY, HOME, XDG_*_HOME and the GTK test settings (GSETTINGS_BACKEND=memory,
// NO_AT_BRIDGE=1, GDK_GL=disable, GDK_BACKEND=x11) are set in this process's
// environment, so children inherit them. Create before any thread starts.
class DesktopSession {
 public:
  DesktopSession();
  ~DesktopSession();
  DesktopSession(const DesktopSession&) = delete;
  DesktopSession& operator=(const DesktopSession&) = delete;
  const std::string& display() const { return display_; }
  std::string home() const { return dir_ / "home"; }

 private:
  TempDir dir_;
  pid_t xvfb_ = -1;
  std::string display_;
};

// The class name that the host's desktop module gives its windows.
inline constexpr const char* kWindowClass = "TandelCloudExtension";

// The visible top-level windows of the class, as xdotool window ids.
std::vector<std::string> visibleWindows(const std::string& className = kWindowClass);
// Waits until exactly `count` such windows are visible; empty on time-out.
std::vector<std::string> waitForWindows(
    size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20),
    const std::string& className = kWindowClass);
// Gives the window the keyboard focus, then presses the keys (xdotool names,
// e.g. "Return", "ctrl+a").
bool pressKeys(const std::string& window, const std::vector<std::string>& keys);
// Gives the characters keys of their own on the X server (see typeText); do
// it for every character a test types before its windows open, as a window
// may not pick up a changed keyboard map in time for the keys that follow.
bool bindKeys(const std::string& text);
// Types text (Japanese too) into the window, 40 ms per character, and lets
// the window settle.
bool typeText(const std::string& window, const std::string& text);
// Clicks at a point given as fractions of the window's width and height.
bool clickAt(const std::string& window, double fx, double fy);
// Writes a PNG of the window (made by the tandel_x_tool program).
bool screenshot(const std::string& window, const std::string& pngPath);
// Presses Escape on every visible window of the class until none is left;
// the way out of a test that went wrong, so that no panel stays open.
void closeAllWindows(const std::string& className = kWindowClass);

}  // namespace tandel::test
