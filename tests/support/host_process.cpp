#include "tests/support/host_process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "common/paths.h"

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
  errPath_ = home + "/.stderr-" + std::to_string(::getpid()) + "-" +
             std::to_string(reinterpret_cast<uintptr_t>(this));
  std::map<std::string, std::string> vars = currentEnvironment();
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
  child_ = std::make_unique<ChildProcess>(exe, vars, errPath_);
}

HostProcess::~HostProcess() {
  child_->closeInput();
  if (!child_->exitStatus()) {
    // As the browser does: end of input, then the program ends by itself.
    // Replies still on their way are drained so that no write blocks it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!child_->outputEnded() && std::chrono::steady_clock::now() < deadline) {
      child_->buffer().clear();
      child_->fill(1, deadline);
    }
    ExitStatus st = wait(std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now() + std::chrono::seconds(1)));
    if (!child_->exitStatus()) {
      ADD_FAILURE() << "the program did not end within 20 s of its input closing";
      child_->killAndCollect();
    } else if (!expectReport_ && !(st.exited && st.code == 0)) {
      ADD_FAILURE() << "the program ended with " << (st.exited ? "status " : "signal ")
                    << (st.exited ? st.code : st.signal) << " after its input closed\n"
                    << stderrText();
    }
  }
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
  if (!child_->write(bytes)) throw std::runtime_error("write to host failed");
}

void HostProcess::closeInput() {
  child_->closeInput();
}

std::optional<std::string> HostProcess::readBody(std::chrono::milliseconds timeout) {
  return child_->readFrame(std::chrono::steady_clock::now() + timeout);
}

std::optional<Message> HostProcess::read(std::chrono::milliseconds timeout) {
  std::optional<std::string> body = readBody(timeout);
  if (!body) return std::nullopt;
  return decodeMessage(*body);
}

bool HostProcess::silentFor(std::chrono::milliseconds d) {
  return !child_->fill(child_->buffer().size() + 1, std::chrono::steady_clock::now() + d) &&
         !child_->outputEnded();
}

std::string HostProcess::readToEnd(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!child_->outputEnded() && child_->fill(child_->buffer().size() + 1, deadline)) {
  }
  std::string out = std::move(child_->buffer());
  child_->buffer().clear();
  return out;
}

ExitStatus HostProcess::wait(std::chrono::milliseconds timeout) {
  return child_->wait(timeout).value_or(ExitStatus{});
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
