// `ime` against a private IBus daemon with mozc: the real host switches the
// engine and mozc's mode, read back by a client of our own. mozc refuses to
// run as root, so as root the daemon, the host and the probe run as nobody.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/platform/linux/support/desktop.h"
#include "tests/support/host_process.h"

extern char** environ;

namespace tandel {
namespace {

using test::ToolRun;

// The processes of a private IBus daemon (the daemon, its session bus, the
// engines, mozc_server), found by the HOME they all carry.
std::vector<pid_t> processesWithHome(const std::string& home) {
  std::vector<pid_t> pids;
  std::string wanted = "HOME=" + home;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string env = test::readFileOr(entry.path().string() + "/environ");
    for (size_t at = 0; at < env.size();) {
      size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      if (env.compare(at, end - at, wanted) == 0) {
        pids.push_back(std::stoi(name));
        break;
      }
      at = end + 1;
    }
  }
  return pids;
}

class IBusSession {
 public:
  IBusSession() {
    bool root = ::geteuid() == 0;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    if (root) {
      passwd* nobody = ::getpwnam("nobody");
      if (!nobody) throw std::runtime_error("no user nobody");
      uid = nobody->pw_uid;
      gid = nobody->pw_gid;
      runAs_ = {"setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                "--clear-groups", "--"};
    }
    // Everything the other user runs or writes lives here: the build folder
    // may not be reachable for it.
    for (const std::string& d : {dir_.path(), bin(), home(), home() + "/run"}) {
      ::mkdir(d.c_str(), 0700);
      if (::chown(d.c_str(), uid, gid) != 0 || ::chmod(d.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot prepare " + d);
      }
    }
    ::chmod((home() + "/run").c_str(), 0700);
    for (const char* f :
         {"TandelCloudExtension", "TandelCloudExtensionIBus.so", "tandel_ibus_probe"}) {
      std::filesystem::copy_file(test::binDir() + "/" + f, bin() + "/" + f);
    }
    test::writeFile(bin() + "/host",
                    "#!/bin/sh\nexec " + join(runAs_) + " " + bin() + "/TandelCloudExtension\n");
    ::chmod((bin() + "/host").c_str(), 0755);

    env_ = {{"HOME", home()},
            {"XDG_CONFIG_HOME", home() + "/.config"},
            {"XDG_CACHE_HOME", home() + "/.cache"},
            {"XDG_RUNTIME_DIR", home() + "/run"},
            {"GSETTINGS_BACKEND", "memory"},
            {"IBUS_ADDRESS", "unix:path=" + dir_.path() + "/ibus.sock"},
            {"DISPLAY", ""}};
    for (const auto& [k, v] : env_) ::setenv(k.c_str(), v.c_str(), 1);

    std::vector<std::string> argv = runAs_;
    for (const char* a :
         {"dbus-run-session", "--", "ibus-daemon", "--panel=disable", "--emoji-extension=disable",
          "--config=/usr/libexec/ibus-memconf", "--cache=refresh", "-r"}) {
      argv.push_back(a);
    }
    argv.push_back("--address=" + env_["IBUS_ADDRESS"]);
    daemon_ = spawn(argv, dir_.path() + "/daemon.log");
    for (int i = 0; i < 200 && probe({"connected"}).status != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (probe({"connected"}).status != 0) throw std::runtime_error("ibus-daemon did not start");
  }

  ~IBusSession() {
    for (pid_t pid : processesWithHome(home())) ::kill(pid, SIGTERM);
    int status;
    if (daemon_ > 0) ::waitpid(daemon_, &status, 0);
    for (int i = 0; i < 40 && !processesWithHome(home()).empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (pid_t pid : processesWithHome(home())) ::kill(pid, SIGKILL);
  }

  std::string home() const { return dir_ / "home"; }
  std::string hostProgram() const { return bin() + "/host"; }
  const std::map<std::string, std::string>& env() const { return env_; }

  ToolRun probe(std::vector<std::string> args) const {
    std::vector<std::string> argv = runAs_;
    argv.push_back(bin() + "/tandel_ibus_probe");
    argv.insert(argv.end(), args.begin(), args.end());
    return test::runTool(argv);
  }
  std::string engine() const { return trimmed(probe({"engine"}).out); }
  std::string typed() const { return trimmed(probe({"type"}).out); }

 private:
  std::string bin() const { return dir_ / "bin"; }
  static std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  static std::string join(const std::vector<std::string>& v) {
    std::string out;
    for (const std::string& s : v) out += s + " ";
    return out;
  }
  static pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
    return pid;
  }

  test::TempDir dir_;
  std::vector<std::string> runAs_;
  std::map<std::string, std::string> env_;
  pid_t daemon_ = -1;
};

// Sends `ime` and then a command that is answered: the reader handles one
// message at a time, so the answer means the switch is over.
void ime(test::HostProcess& host, const std::string& value) {
  host.send(Message{{"command", "ime"}, {"value", value}});
  host.send(Message{{"command", "dir_exists"}, {"value", "/"}});
  std::optional<Message> reply = host.read();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(member(*reply, "command"), "dir_exists") << "ime answered something";
}

TEST(IBusInputMode, SwitchesEngineAndMozcMode) {
  IBusSession ibus;
  ASSERT_EQ(ibus.probe({"enable", "xkb:us::eng", "mozc-jp"}).status, 0);
  ASSERT_EQ(ibus.probe({"set", "xkb:us::eng"}).status, 0);
  test::HostProcess host(ibus.home(), ibus.env(), ibus.hostProgram());

  struct Step {
    const char* value;
    const char* engine;  // global engine afterwards
    const char* typed;   // preedit of "kana" typed afterwards
  };
  const Step steps[] = {
      {"hira", "xkb:us::eng", ""},  // not in the table: nothing happens
      {"HIRA", "mozc-jp", "かな"}, {"KATA", "mozc-jp", "カナ"},
      {"ASCII", "mozc-jp", ""},  // mozc's direct mode
      {"KATA", "mozc-jp", "カナ"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    ime(host, s.value);
    EXPECT_EQ(ibus.engine(), s.engine);
    EXPECT_EQ(ibus.typed(), s.typed);
  }
  host.closeInput();
  EXPECT_EQ(host.readToEnd(), "");  // nothing but the answers read above
  EXPECT_EQ(host.wait().code, 0);
}

TEST(IBusInputMode, CacheIsBuiltOnceAndKeepsItsPlaceholders) {
  IBusSession ibus;
  ASSERT_EQ(ibus.probe({"enable", "xkb:us::eng"}).status, 0);
  ASSERT_EQ(ibus.probe({"set", "xkb:us::eng"}).status, 0);
  {
    test::HostProcess host(ibus.home(), ibus.env(), ibus.hostProgram());
    ime(host, "HIRA");  // builds the cache: no Japanese engine enabled
    EXPECT_EQ(ibus.engine(), "xkb:us::eng");

    // Enabled later: not noticed until the host restarts.
    ASSERT_EQ(ibus.probe({"enable", "xkb:us::eng", "mozc-jp"}).status, 0);
    ime(host, "HIRA");
    ime(host, "KATA");
    EXPECT_EQ(ibus.engine(), "xkb:us::eng");

    // The roman slot holds the enabled xkb engine.
    ASSERT_EQ(ibus.probe({"set", "xkb:jp::jpn"}).status, 0);
    ime(host, "ASCII");
    EXPECT_EQ(ibus.engine(), "xkb:us::eng");
    host.closeInput();
    EXPECT_EQ(host.wait().code, 0);
  }
  test::HostProcess restarted(ibus.home(), ibus.env(), ibus.hostProgram());
  ime(restarted, "HIRA");
  EXPECT_EQ(ibus.engine(), "mozc-jp");
  EXPECT_EQ(ibus.typed(), "かな");
}

TEST(IBusInputMode, WithoutIBusNothingHappens) {
  test::TempDir home;
  test::HostProcess host(home.path(),
                         {{"IBUS_ADDRESS", "unix:path=" + home.path() + "/no-such.sock"}});
  for (const char* value : {"HIRA", "KATA", "ASCII"}) ime(host, value);
  host.closeInput();
  EXPECT_EQ(host.readToEnd(), "");
  EXPECT_EQ(host.wait().code, 0);
}

}  // namespace
}  // namespace tandel
