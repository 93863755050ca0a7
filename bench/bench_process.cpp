#include "bench/bench_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

extern char** environ;

namespace tandel::bench {

using Clock = std::chrono::steady_clock;

Program::Program(const std::string& exe, const std::string& home)
    : name_(std::filesystem::path(exe).filename()) {
  int inPipe[2], outPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) || ::pipe2(outPipe, O_CLOEXEC)) throw BenchFailure("pipe");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
  }
  env.push_back("HOME=" + home);
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = exe;
  char* argv[] = {arg0.data(), nullptr};
  int rc = posix_spawn(&pid_, exe.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  if (rc != 0) {
    pid_ = -1;
    throw BenchFailure("cannot start " + exe);
  }
}

Program::~Program() {
  closeInput();
  if (pid_ > 0) reap(std::chrono::seconds(10));
  if (out_ >= 0) ::close(out_);
}

void Program::write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw BenchFailure(name_ + " stopped reading its input");
    done += static_cast<size_t>(n);
  }
}

void Program::read(std::string& out, size_t n, Clock::time_point deadline) {
  out.resize(n);
  size_t got = 0;
  while (got < n) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{out_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) throw BenchFailure(name_ + " sent no reply in time");
    ssize_t r = ::read(out_, out.data() + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) throw BenchFailure(name_ + " ended before its reply was complete");
    got += static_cast<size_t>(r);
  }
}

std::string Program::readFrame(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  std::string prefix, body;
  read(prefix, 4, deadline);
  uint32_t n;
  std::memcpy(&n, prefix.data(), 4);
  read(body, n, deadline);
  return body;
}

void Program::closeInput() {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
}

int Program::reap(std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  int st = 0;
  while (true) {
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) break;
    if (r < 0 && errno != EINTR) {
      st = -1;
      break;
    }
    if (Clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
      st = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  pid_ = -1;
  return st;
}

void Program::finish(std::chrono::milliseconds timeout) {
  closeInput();
  if (pid_ <= 0) throw BenchFailure(name_ + " was already gone");
  int st = reap(timeout);
  if (st == -1) throw BenchFailure(name_ + " did not end after its input closed");
  if (WIFSIGNALED(st)) {
    throw BenchFailure(name_ + " was killed by signal " + std::to_string(WTERMSIG(st)));
  }
  if (WEXITSTATUS(st) != 0) {
    throw BenchFailure(name_ + " ended with status " + std::to_string(WEXITSTATUS(st)));
  }
}

void Program::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

long Program::status(const char* field) const {
  std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  size_t len = std::strlen(field);
  while (std::getline(f, line)) {
    if (line.compare(0, len, field) == 0 && line[len] == ':')
      return std::atol(line.c_str() + len + 1);
  }
  throw BenchFailure(name_ + ": no " + field + " in /proc (has it ended?)");
}

std::string frame(const std::string& body) {
  uint32_t n = static_cast<uint32_t>(body.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + body;
}

std::string makeTempDir() {
  std::string t = "/tmp/tandel-bench-XXXXXX";
  if (!::mkdtemp(t.data())) throw BenchFailure("mkdtemp");
  return t;
}

void removeTree(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace tandel::bench
