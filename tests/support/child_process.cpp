#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace tandel::test {
namespace {

using Clock = std::chrono::steady_clock;

ExitStatus fromWaitStatus(int st) {
  ExitStatus s;
  s.exited = WIFEXITED(st);
  s.code = s.exited ? WEXITSTATUS(st) : -1;
  s.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  return s;
}

}  // namespace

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

std::map<std::string, std::string> currentEnvironment() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    size_t eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  return vars;
}

std::string frame(const std::string& body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  std::string out(reinterpret_cast<const char*>(&n), 4);
  return out + body;
}

ChildProcess::ChildProcess(const std::string& exe,
                           const std::map<std::string, std::string>& environment,
                           const std::string& stderrPath) {
  ::signal(SIGPIPE, SIG_IGN);
  int inPipe[2], outPipe[2];
  openPipe(inPipe);
  try {
    openPipe(outPipe);
  } catch (...) {
    ::close(inPipe[0]);
    ::close(inPipe[1]);
    throw;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  if (!stderrPath.empty()) {
    posix_spawn_file_actions_addopen(&fa, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : environment) envStrings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = exe;
  std::vector<char*> argv = {arg0.data(), nullptr};
  int rc = 0;
  {
    std::unique_lock guard = spawnGuard();
    rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&fa);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  if (rc != 0) {
    pid_ = -1;
    ::close(in_);
    ::close(out_);
    throw std::runtime_error("cannot start " + exe + ": " + std::strerror(rc));
  }
}

ChildProcess::~ChildProcess() {
  closeInput();
  if (!status_) killAndCollect();
  if (out_ >= 0) ::close(out_);
}

bool ChildProcess::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    if (in_ < 0) return false;
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ChildProcess::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

bool ChildProcess::fill(size_t n, Clock::time_point deadline) {
  while (pending_.size() < n && !eof_) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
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

std::optional<std::string> ChildProcess::readFrame(Clock::time_point deadline) {
  if (!fill(4, deadline)) return std::nullopt;
  uint32_t n;
  std::memcpy(&n, pending_.data(), 4);
  if (!fill(4 + static_cast<size_t>(n), deadline)) return std::nullopt;
  std::string body = pending_.substr(4, n);
  pending_.erase(0, 4 + static_cast<size_t>(n));
  return body;
}

std::optional<ExitStatus> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_ || pid_ <= 0) return status_;
  auto deadline = Clock::now() + timeout;
  while (true) {
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = fromWaitStatus(st);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ChildProcess::kill() {
  if (pid_ > 0 && !status_) ::kill(pid_, SIGKILL);
}

ExitStatus ChildProcess::killAndCollect() {
  if (status_ || pid_ <= 0) return status_.value_or(ExitStatus{});
  ::kill(pid_, SIGKILL);
  int st = 0;
  while (::waitpid(pid_, &st, 0) < 0) {
    if (errno != EINTR) return ExitStatus{};
  }
  status_ = fromWaitStatus(st);
  return *status_;
}

}  // namespace tandel::test
