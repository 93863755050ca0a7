#include "tests/platform/linux/support/desktop.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tandel::test {
namespace {

std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const std::string& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

void setEnv(const char* name, const std::string& value) {
  ::setenv(name, value.c_str(), 1);
}

}  // namespace

ToolRun runTool(const std::vector<std::string>& argv) {
  int pipefd[2];
  try {
    openPipe(pipefd);
  } catch (const std::runtime_error&) {
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args = argvOf(argv);
  pid_t pid = -1;
  int rc = 0;
  {
    std::unique_lock guard = spawnGuard();
    rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  ToolRun run;
  if (rc != 0) {
    ::close(pipefd[0]);
    return run;
  }
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) run.out.append(buf, static_cast<size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

void reexecInsideDbusSession(int argc, char** argv) {
  if (std::getenv("TANDEL_TEST_DBUS_SESSION")) return;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--gtest_list_tests") == 0) return;  // listing needs no desktop
  }
  ::setenv("TANDEL_TEST_DBUS_SESSION", "1", 1);
  std::vector<char*> args{const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  ::execvp(args[0], args.data());
  std::perror("dbus-run-session");
  std::exit(127);
}

DesktopSession::DesktopSession() {
  int pipefd[2];
  openPipe(pipefd);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::string log = dir_ / "xvfb.log";
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The server picks a free display and writes its number to fd 3 once it
  // accepts clients.
  std::vector<std::string> argv{"Xvfb", "-displayfd",   "3",       "-nolisten", "tcp", "-screen",
                                "0",    "1280x1024x24", "-noreset"};
  std::vector<char*> args = argvOf(argv);
  int rc = 0;
  {
    std::unique_lock guard = spawnGuard();
    rc = ::posix_spawnp(&xvfb_, args[0], &actions, nullptr, args.data(), environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    throw std::runtime_error("cannot start Xvfb");
  }
  std::string number;
  pollfd p{pipefd[0], POLLIN, 0};
  char c;
  while (number.find('\n') == std::string::npos && ::poll(&p, 1, 20000) > 0 &&
         ::read(pipefd[0], &c, 1) == 1) {
    number += c;
  }
  ::close(pipefd[0]);
  if (number.empty() || number.back() != '\n') throw std::runtime_error("Xvfb did not start");
  number.pop_back();
  display_ = ":" + number;

  std::string home = dir_ / "home";
  for (const char* sub : {"", "/.config", "/.local", "/.local/share", "/.cache", "/run"}) {
    ::mkdir((home + sub).c_str(), 0700);
  }
  setEnv("DISPLAY", display_);
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("GTK_USE_PORTAL");
  setEnv("GDK_BACKEND", "x11");
  setEnv("HOME", home);
  setEnv("XDG_CONFIG_HOME", home + "/.config");
  setEnv("XDG_DATA_HOME", home + "/.local/share");
  setEnv("XDG_CACHE_HOME", home + "/.cache");
  setEnv("XDG_RUNTIME_DIR", home + "/run");
  setEnv("GSETTINGS_BACKEND", "memory");
  setEnv("NO_AT_BRIDGE", "1");
  setEnv("GDK_GL", "disable");
  if (!std::getenv("LANG")) setEnv("LANG", "C.UTF-8");
}

DesktopSession::~DesktopSession() {
  if (xvfb_ > 0) {
    ::kill(xvfb_, SIGTERM);
    int status;
    while (::waitpid(xvfb_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

namespace {

// Width and height of a window, from xdotool.
std::pair<int, int> windowSize(const std::string& window) {
  ToolRun geo = runTool({"xdotool", "getwindowgeometry", "--shell", window});
  int width = 0, height = 0;
  std::istringstream in(geo.out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("WIDTH=", 0) == 0) width = std::atoi(line.c_str() + 6);
    if (line.rfind("HEIGHT=", 0) == 0) height = std::atoi(line.c_str() + 7);
  }
  return {width, height};
}

}  // namespace

std::vector<std::string> visibleWindows(const std::string& className) {
  ToolRun run = runTool({"xdotool", "search", "--onlyvisible", "--classname", className});
  std::vector<std::string> ids;
  std::istringstream in(run.out);
  for (std::string id; in >> id;) {
    // Popups of a window (completion lists, tooltips) are not windows of
    // their own for a test.
    auto [width, height] = windowSize(id);
    if (width >= 40 && height >= 40) ids.push_back(id);
  }
  return ids;
}

std::vector<std::string> waitForWindows(size_t count, std::chrono::milliseconds timeout,
                                        const std::string& className) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::vector<std::string> ids = visibleWindows(className);
    if (ids.size() == count) return ids;
    if (std::chrono::steady_clock::now() > deadline) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool pressKeys(const std::string& window, const std::vector<std::string>& keys) {
  std::vector<std::string> argv{"xdotool", "windowfocus", "--sync",
                                window,    "key",         "--clearmodifiers"};
  argv.insert(argv.end(), keys.begin(), keys.end());
  return runTool(argv).status == 0;
}

bool bindKeys(const std::string& text) {
  return runTool({binDir() + "/tandel_x_tool", "bind-keys", text}).status == 0;
}

bool typeText(const std::string& window, const std::string& text) {
  bool ok =
      bindKeys(text) &&
      runTool({"xdotool", "windowfocus", "--sync", window, "type", "--delay", "40", text}).status ==
          0;
  // A file name entry completes what was typed in the background; a key
  // pressed before that has settled can be taken by the completion.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return ok;
}

bool clickAt(const std::string& window, double fx, double fy) {
  auto [width, height] = windowSize(window);
  if (width <= 0 || height <= 0) return false;
  return runTool({"xdotool", "mousemove", "--window", window, "--sync",
                  std::to_string(static_cast<int>(width * fx)),
                  std::to_string(static_cast<int>(height * fy)), "click", "1"})
             .status == 0;
}

bool screenshot(const std::string& window, const std::string& pngPath) {
  return runTool({binDir() + "/tandel_x_tool", "shot", window, pngPath}).status == 0;
}

void closeAllWindows(const std::string& className) {
  for (int i = 0; i < 50; ++i) {
    std::vector<std::string> ids = visibleWindows(className);
    if (ids.empty()) return;
    pressKeys(ids.back(), {"Escape"});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

int runDesktopTests(int argc, char** argv) {
  reexecInsideDbusSession(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  struct Desktop : ::testing::Environment {
    void SetUp() override { session = std::make_unique<DesktopSession>(); }
    void TearDown() override { session.reset(); }
    std::unique_ptr<DesktopSession> session;
  };
  ::testing::AddGlobalTestEnvironment(new Desktop);
  return RUN_ALL_TESTS();
}

}  // namespace tandel::test
