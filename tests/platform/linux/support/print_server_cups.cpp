#include "tests/support/print_server.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tandel::test {
namespace {

namespace fs = std::filesystem;

void write(const std::string& path, const std::string& text, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The environment for a child: ours without the printer choices a user may
// have set, plus `env`.
std::vector<std::string> childEnv(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const char* k : {"LPDEST", "PRINTER", "CUPS_SERVER", "CUPS_SERVERROOT", "CUPS_USER"}) {
    vars.erase(k);
  }
  for (const auto& [k, v] : env) vars[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : vars) out.push_back(k + "=" + v);
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& outputPath) {
  std::vector<std::string> envStrings = childEnv(env);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0].c_str(), &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  return pid;
}

bool socketAnswers(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// Records argv and the document; the record is renamed into place last.
constexpr const char* kBackend = R"(#!/bin/sh
if [ $# -eq 0 ]; then
  echo 'direct capture "Unknown" "Test capture"'
  exit 0
fi
dir=@DIR@
tmp="$dir/.tmp-$1"
if [ -n "$6" ]; then cp "$6" "$tmp.doc"; else cat > "$tmp.doc"; fi
printf 'queue=%s\ntitle=%s\ncopies=%s\noptions=%s\n' "${DEVICE_URI#capture:/}" "$3" "$4" "$5" > "$tmp.meta"
mv "$tmp.doc" "$dir/job-$1.doc"
mv "$tmp.meta" "$dir/job-$1.meta"
exit 0
)";

}  // namespace

std::string CapturedJob::option(const std::string& name) const {
  std::istringstream in(options);
  std::string word;
  while (in >> word) {
    if (word == name) return "true";
    if (word.rfind(name + "=", 0) == 0) return word.substr(name.size() + 1);
  }
  return "";
}

bool CapturedJob::hasOption(const std::string& name) const {
  return !option(name).empty();
}

PrintServer::PrintServer() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tandel-cups-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  root_ = tmpl;
  ::chmod(root_.c_str(), 0755);  // the backend runs as lp and must reach its folder
  for (const char* d : {"etc", "etc/ppd", "run", "spool", "spool/tmp", "cache", "state", "log",
                        "bin", "bin/backend", "capture"}) {
    fs::create_directories(root_ + "/" + d);
    ::chmod((root_ + "/" + d).c_str(), 0755);
  }
  captureDir_ = root_ + "/capture";
  ::chmod(captureDir_.c_str(), 01777);
  ::chmod((root_ + "/spool").c_str(), 0710);
  ::chmod((root_ + "/spool/tmp").c_str(), 01777);
  for (const char* d : {"cgi-bin", "daemon", "driver", "filter", "monitor", "notifier"}) {
    std::string target = std::string("/usr/lib/cups/") + d;
    if (fs::exists(target)) fs::create_directory_symlink(target, root_ + "/bin/" + d);
  }
  std::string backend = kBackend;
  backend.replace(backend.find("@DIR@"), 5, captureDir_);
  write(root_ + "/bin/backend/capture", backend, 0755);

  socket_ = root_ + "/run/cups.sock";
  std::string r = root_;
  write(r + "/etc/cups-files.conf",
        "ServerRoot " + r + "/etc\nRequestRoot " + r + "/spool\nTempDir " + r +
            "/spool/tmp\nCacheDir " + r + "/cache\nStateDir " + r + "/state\nServerBin " + r +
            "/bin\nServerKeychain " + r + "/etc/ssl\nErrorLog " + r + "/log/error_log\nAccessLog " +
            r + "/log/access_log\nPageLog " + r + "/log/page_log\nPrintcap " + r +
            "/etc/printcap\nFileDevice No\nCreateSelfSignedCerts no\n" +
            (::geteuid() == 0 ? "User lp\nGroup lp\nSystemGroup root\n" : ""));
  write(r + "/etc/cupsd.conf",
        "Listen " + socket_ +
            "\nBrowsing No\nBrowseLocalProtocols none\nDefaultShared No\nWebInterface No\n"
            "MaxLogSize 0\nLogLevel warn\nJobRetryInterval 1\n"
            "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
            "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n"
            "</Policy>\n");
  write(r + "/etc/raw.types", "application/octet-stream\n");
  write(r + "/etc/raw.convs", "application/octet-stream\tapplication/vnd.cups-raw\t0\t-\n");

  pid_ = spawn(
      {"/usr/sbin/cupsd", "-f", "-c", r + "/etc/cupsd.conf", "-s", r + "/etc/cups-files.conf"}, {},
      r + "/log/cupsd.out");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (!socketAnswers(socket_)) {
    int st;
    if (::waitpid(pid_, &st, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("cupsd ended: " + slurp(r + "/log/cupsd.out") +
                               slurp(r + "/log/error_log"));
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("cupsd not ready");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

PrintServer::~PrintServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int st;
    ::waitpid(pid_, &st, 0);
  }
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::map<std::string, std::string> PrintServer::clientEnv() const {
  return {{"CUPS_SERVER", socket_}, {"CUPS_SERVERROOT", root_ + "/etc"}};
}

void PrintServer::runClient(const std::vector<std::string>& argv) const {
  std::string out;
  if (runProgram(argv, clientEnv(), &out) != 0) {
    throw std::runtime_error(argv[0] + " failed: " + out);
  }
}

void PrintServer::addQueue(const std::string& name, bool makeDefault) {
  runClient({"lpadmin", "-p", name, "-E", "-v", "capture:/" + name, "-o",
             "printer-error-policy=abort-job"});
  if (makeDefault) runClient({"lpadmin", "-d", name});
}

void PrintServer::addPpdQueue(const std::string& name, const std::string& ppdPath) {
  runClient({"lpadmin", "-p", name, "-E", "-v", "capture:/" + name, "-P", ppdPath, "-o",
             "printer-error-policy=abort-job"});
}

std::vector<CapturedJob> PrintServer::captured() const {
  std::vector<std::pair<int, std::string>> ids;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(captureDir_, ec)) {
    std::string n = e.path().filename();
    if (n.rfind("job-", 0) == 0 && n.size() > 9 && n.substr(n.size() - 5) == ".meta") {
      ids.emplace_back(std::atoi(n.c_str() + 4), e.path().string());
    }
  }
  std::sort(ids.begin(), ids.end());
  std::vector<CapturedJob> jobs;
  for (const auto& [id, meta] : ids) {
    CapturedJob j;
    std::istringstream in(slurp(meta));
    std::string line;
    while (std::getline(in, line)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string k = line.substr(0, eq), v = line.substr(eq + 1);
      if (k == "queue") j.queue = v;
      if (k == "title") j.title = v;
      if (k == "copies") j.copies = std::atoi(v.c_str());
      if (k == "options") j.options = v;
    }
    j.document = slurp(captureDir_ + "/job-" + std::to_string(id) + ".doc");
    jobs.push_back(std::move(j));
  }
  return jobs;
}

std::vector<CapturedJob> PrintServer::waitForJobs(size_t n,
                                                  std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::vector<CapturedJob> jobs = captured();
    if (jobs.size() >= n || std::chrono::steady_clock::now() > deadline) return jobs;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::vector<CapturedJob> PrintServer::waitUntilIdle(std::chrono::milliseconds timeout) const {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    std::string pending;
    // lpstat -o lists the jobs that are not completed, one per line.
    if (runProgram({"lpstat", "-o"}, clientEnv(), &pending) == 0 && pending.empty()) {
      return captured();
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the scheduler still holds jobs: " + pending);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               std::string* output) {
  char tmpl[] = "/tmp/tandel-run-XXXXXX";
  int fd = ::mkstemp(tmpl);
  if (fd < 0) return -1;
  ::close(fd);
  pid_t pid = spawn(argv, env, tmpl);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = slurp(tmpl);
  ::unlink(tmpl);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

}  // namespace tandel::test
