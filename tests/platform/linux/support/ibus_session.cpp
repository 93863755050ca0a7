#include "tests/platform/linux/support/ibus_session.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tandel::test {
namespace {

// The processes of a private IBus daemon (the daemon, its session bus, the
// engines, mozc_server), found by the HOME they all carry.
std::vector<pid_t> processesWithHome(const std::string& home) {
  std::vector<pid_t> pids;
  std::string wanted = "HOME=" + home;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string env = readFileOr(entry.path().string() + "/environ");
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

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (const std::string& s : v) out += s + " ";
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& log) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = 0;
  {
    std::unique_lock guard = spawnGuard();
    rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  }
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

}  // namespace

IBusSession::IBusSession(const std::string& display) {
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
  for (const char* f : {"TandelCloudExtension", "TandelCloudExtensionIBus.so", "tandel_ibus_probe",
                        "tandel_ime_entry"}) {
    if (fileExists(binDir() + "/" + f)) {
      std::filesystem::copy_file(binDir() + "/" + f, bin() + "/" + f);
    }
  }
  writeFile(bin() + "/host",
            "#!/bin/sh\nexec " + join(runAs_) + " " + bin() + "/TandelCloudExtension\n");
  ::chmod((bin() + "/host").c_str(), 0755);

  env_ = {{"HOME", home()},
          {"XDG_CONFIG_HOME", home() + "/.config"},
          {"XDG_CACHE_HOME", home() + "/.cache"},
          {"XDG_DATA_HOME", home() + "/.local/share"},
          {"XDG_RUNTIME_DIR", home() + "/run"},
          {"GSETTINGS_BACKEND", "memory"},
          {"IBUS_ADDRESS", "unix:path=" + dir_.path() + "/ibus.sock"},
          {"DISPLAY", display}};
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

IBusSession::~IBusSession() {
  if (pid_t d = daemonPid(); d > 0) ::kill(d, SIGCONT);  // a test may have held it
  for (pid_t pid : processesWithHome(home())) ::kill(pid, SIGTERM);
  int status;
  if (daemon_ > 0) ::waitpid(daemon_, &status, 0);
  for (int i = 0; i < 40 && !processesWithHome(home()).empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (pid_t pid : processesWithHome(home())) ::kill(pid, SIGKILL);
}

ToolRun IBusSession::probe(std::vector<std::string> args) const {
  std::vector<std::string> argv = runAs_;
  argv.push_back(bin() + "/tandel_ibus_probe");
  argv.insert(argv.end(), args.begin(), args.end());
  return runTool(argv);
}

pid_t IBusSession::start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& log) const {
  std::vector<std::string> argv = runAs_;
  argv.push_back(bin() + "/" + program);
  argv.insert(argv.end(), args.begin(), args.end());
  return spawn(argv, log);
}

pid_t IBusSession::daemonPid() const {
  for (pid_t pid : processesWithHome(home())) {
    std::string comm = readFileOr("/proc/" + std::to_string(pid) + "/comm");
    if (comm == "ibus-daemon\n") return pid;
  }
  return -1;
}

std::string IBusSession::trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace tandel::test
