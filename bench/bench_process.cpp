#include "bench/bench_process.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "tests/support/process_inspect.h"

namespace tandel::bench {

using Clock = std::chrono::steady_clock;

Program::Program(const std::string& exe, const std::string& home)
    : name_(std::filesystem::path(exe).filename()) {
  std::map<std::string, std::string> env = test::currentEnvironment();
  env["HOME"] = home;
  try {
    child_ = std::make_unique<test::ChildProcess>(exe, env);
  } catch (const std::exception& e) {
    throw BenchFailure(e.what());
  }
}

Program::~Program() {
  closeInput();
  // A program that does not end by itself is killed.
  if (!child_->wait(std::chrono::seconds(10))) child_->killAndCollect();
}

void Program::write(const std::string& bytes) {
  if (!child_->write(bytes)) throw BenchFailure(name_ + " stopped reading its input");
}

std::string Program::readFrame(std::chrono::milliseconds timeout) {
  std::optional<std::string> body = child_->readFrame(Clock::now() + timeout);
  if (body) return *body;
  if (child_->outputEnded()) throw BenchFailure(name_ + " ended before its reply was complete");
  throw BenchFailure(name_ + " sent no reply in time");
}

void Program::closeInput() {
  child_->closeInput();
}

void Program::finish(std::chrono::milliseconds timeout) {
  closeInput();
  if (child_->exitStatus()) throw BenchFailure(name_ + " was already gone");
  std::optional<test::ExitStatus> st = child_->wait(timeout);
  if (!st) {
    child_->killAndCollect();
    throw BenchFailure(name_ + " did not end after its input closed");
  }
  if (!st->exited) {
    throw BenchFailure(name_ + " was killed by signal " + std::to_string(st->signal));
  }
  if (st->code != 0) throw BenchFailure(name_ + " ended with status " + std::to_string(st->code));
}

void Program::kill() {
  child_->kill();
}

long Program::status(const char* field) const {
  std::optional<test::ProcessUsage> u = test::processUsage(child_->pid());
  if (u && std::strcmp(field, "VmRSS") == 0) return u->residentKiB;
  if (u && std::strcmp(field, "VmHWM") == 0) return u->peakResidentKiB;
  if (u && std::strcmp(field, "Threads") == 0) return u->threads;
  throw BenchFailure(name_ + ": no " + field + " (has it ended?)");
}

std::string frame(const std::string& body) {
  return test::frame(body);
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
