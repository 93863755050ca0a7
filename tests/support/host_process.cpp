#include "tests/support/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/paths.h"

extern char** environ;

namespace tandel::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/tandel-test-XXXXXX";
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Make read-only folders of a test removable again.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0755);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string binDir() {
  if (const char* d = std::getenv("TANDEL_BIN_DIR"); d && *d) return d;
  return TANDEL_BIN_DIR;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << content;
  if (!f) throw std::runtime_error("cannot write " + path);
}

std::string readFileOr(const std::string& path, const std::string& fallback) {
  Result<std::string> r = readFile(path);
  return r ? *r : fallback;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listDir(const std::string& path) {
  std::vector<std::string> out;
  if (auto r = listDirSorted(path)) {
    for (const auto& e : *r) out.push_back(e.name);
  }
  return out;
}

std::unique_lock<std::mutex> spawnGuard() {
  static std::mutex mu;
  return std::unique_lock(mu);
}

void openPipe(int fds[2]) {
  std::unique_lock guard = spawnGuard();
  if (::pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  for (int i = 0; i < 2; ++i) {
    if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
      int err = errno;
      ::close(fds[0]);
      ::close(fds[1]);
      throw std::runtime_error(std::string("fcntl: ") + std::strerror(err));
    }
  }
}

std::string frame(const std::string& body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  std::string out(reinterpret_cast<const char*>(&n), 4);
  return out + body;
}

std::string frame(const Message& m) {
  return frame(dataToBytes(m));
}

bool sanitizedBuild() {
  return std::string_view(TANDEL_SANITIZE).size() > 0;
}

bool hasSanitizerReport(const std::string& text) {
  for (const char* marker :
       {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "WARNING: ThreadSanitizer",
        "ThreadSanitizer: ", "runtime error: ", "ERROR: UndefinedBehaviorSanitizer"}) {
    if (text.find(marker) != std::string::npos) return true;
  }
  return false;
}

HostProcess::HostProcess(const std::string& home, std::map<std::string, std::string> env,
                         const std::string& program)
    : home_(home) {
  std::string exe = program.empty() ? binDir() + "/TandelCloudExtension" : program;
  int inPipe[2], outPipe[2];
  openPipe(inPipe);
  openPipe(outPipe);
  errPath_ = home + "/.stderr-" + std::to_string(::getpid()) + "-" +
             std::to_string(reinterpret_cast<uintptr_t>(this));
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  vars["HOME"] = home;
  for (auto& [k, v] : env) vars[k] = v;
  // Every sanitizer report of this program and the programs it starts lands
  // in a file of this test's own (the host's children write to /dev/null).
  reportPrefix_ = home + "/.sanitizer-report-" + std::to_string(::getpid()) + "-" +
                  std::to_string(reinterpret_cast<uintptr_t>(this));
  for (const char* var : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
    std::string& v = vars[var];
    v += (v.empty() ? "" : ":") + std::string("log_path=") + reportPrefix_;
  }
  std::vector<std::string> envStrings;
  for (auto& [k, v] : vars) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv = {exe.data(), nullptr};
  int rc = 0;
  {
    std::unique_lock guard = spawnGuard();
    rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  if (rc != 0) throw std::runtime_error("spawn failed: " + exe);
  in_ = inPipe[1];
  out_ = outPipe[0];
  ::signal(SIGPIPE, SIG_IGN);
}

HostProcess::~HostProcess() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (!status_ && pid_ > 0) {
    // As the browser does: end of input, then the program ends by itself.
    // Replies still on their way are drained so that no write blocks it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!eof_ && std::chrono::steady_clock::now() < deadline) {
      pending_.clear();
      fill(1, deadline);
    }
    ExitStatus st = wait(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    if (!status_) {
      ADD_FAILURE() << "the program did not end within 20 s of its input closing";
      ::kill(pid_, SIGKILL);
      int raw;
      ::waitpid(pid_, &raw, 0);
    } else if (!expectReport_ && !(st.exited && st.code == 0)) {
      ADD_FAILURE() << "the program ended with " << (st.exited ? "status " : "signal ")
                    << (st.exited ? st.code : st.signal) << " after its input closed\n"
                    << stderrText();
    }
  }
  if (out_ >= 0) ::close(out_);
  if (!expectReport_) {
    std::string reports = sanitizerReports();
    std::string err = stderrText();
    if (!reports.empty() || hasSanitizerReport(err)) {
      ADD_FAILURE() << "sanitizer report:\n" << reports << err;
    }
    if (err.find("shutdown did not finish") != std::string::npos) {
      ADD_FAILURE() << "the host's shutdown ran into its time limit";
    }
  }
  if (!expectCrash_ && !expectReport_) {
    std::string log = readFileOr(hostLog(home_));
    if (log.find("エラーが発生したため終了しました") != std::string::npos) {
      ADD_FAILURE() << "the host logged a crash:\n" << log;
    }
  }
}

std::string HostProcess::sanitizerReports() const {
  std::string out;
  size_t slash = reportPrefix_.rfind('/');
  std::string dir = reportPrefix_.substr(0, slash);
  std::string stem = reportPrefix_.substr(slash + 1) + ".";
  for (const std::string& name : listDir(dir)) {
    if (name.rfind(stem, 0) == 0) out += readFileOr(dir + "/" + name);
  }
  return out;
}

void HostProcess::writeRaw(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw std::runtime_error("write to host failed");
    done += static_cast<size_t>(n);
  }
}

void HostProcess::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

bool HostProcess::fill(size_t n, std::chrono::steady_clock::time_point deadline) {
  while (pending_.size() < n && !eof_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{out_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[65536];
    ssize_t k = ::read(out_, buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      eof_ = true;
      break;
    }
    pending_.append(buf, static_cast<size_t>(k));
  }
  return pending_.size() >= n;
}

std::optional<std::string> HostProcess::readBody(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  if (!fill(4, deadline)) return std::nullopt;
  uint32_t n;
  std::memcpy(&n, pending_.data(), 4);
  if (!fill(4 + static_cast<size_t>(n), deadline)) return std::nullopt;
  std::string body = pending_.substr(4, n);
  pending_.erase(0, 4 + static_cast<size_t>(n));
  return body;
}

std::optional<Message> HostProcess::read(std::chrono::milliseconds timeout) {
  std::optional<std::string> body = readBody(timeout);
  if (!body) return std::nullopt;
  return decodeMessage(*body);
}

bool HostProcess::silentFor(std::chrono::milliseconds d) {
  return !fill(pending_.size() + 1, std::chrono::steady_clock::now() + d) && !eof_;
}

std::string HostProcess::readToEnd(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!eof_ && fill(pending_.size() + 1, deadline)) {
  }
  std::string out = std::move(pending_);
  pending_.clear();
  return out;
}

ExitStatus HostProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      ExitStatus s;
      s.exited = WIFEXITED(st);
      s.code = s.exited ? WEXITSTATUS(st) : -1;
      s.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
      status_ = s;
      return s;
    }
    if (std::chrono::steady_clock::now() > deadline) return ExitStatus{};
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string HostProcess::stderrText() const {
  return readFileOr(errPath_);
}

std::string hostLog(const std::string& home) {
  return home + "/.TandelCloudExtension/TandelCloudExtension.log";
}

bool waitForText(const std::string& path, const std::string& text,
                 std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (readFileOr(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace tandel::test
