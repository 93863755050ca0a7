// The e-prescription bridge against the real host: how long a response
// takes from the module closing its file to the reply frame, and how a burst
// of 1,000 responses is answered. The baseline (densho_baseline) is the bare
// reply path measured in the same run, sample for sample: inotify on the
// folder, read the file, move it, write one frame. The host must also keep
// the quiet period (200 ms) and the first look (200 ms) its rules demand;
// those are shown as such, never used as a baseline. Every reply of both is
// checked; a wrong or missing one fails the benchmark (status 1, no figures).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/densho/bridge_fixture.h"

using namespace tandel;
using namespace tandel::test;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kMandatedWaitMs = 400.0;  // the quiet period and the first look
constexpr int kLatencySamples = 30;

struct BenchFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

int threadsOf(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

std::string show(const Message& m) {
  return dataToBytes(m).substr(0, 300);
}

void expectEqual(const std::string& who, const Message& got, const Message& want) {
  if (got != want) throw BenchFailure(who + ": got " + show(got) + ", expected " + show(want));
}

// Ends a program the way the browser does and insists on a clean end.
void finish(HostProcess& p, const std::string& who) {
  p.closeInput();
  ExitStatus s = p.wait(std::chrono::seconds(20));
  if (!s.exited || s.code != 0) {
    throw BenchFailure(who + " did not end cleanly (exited " + std::to_string(s.exited) +
                       ", code " + std::to_string(s.code) + ", signal " + std::to_string(s.signal) +
                       "): " + p.stderrText().substr(0, 500));
  }
}

// The baseline program with its own folder (res/ and complete/).
class Baseline {
 public:
  Baseline() {
    std::filesystem::create_directories(dir_ / "res");
    std::filesystem::create_directories(dir_ / "complete");
    p_ = std::make_unique<HostProcess>(
        dir_.path(), std::map<std::string, std::string>{{"DENSHO_BASELINE_DIR", dir_.path()}},
        binDir() + "/densho_baseline");
    std::optional<Message> ready = p_->read(std::chrono::seconds(20));
    if (!ready) throw BenchFailure("baseline did not start");
    expectEqual("baseline start", *ready, {{"command", "ready"}});
  }
  std::string res(const std::string& name) const { return dir_ / ("res/" + name); }
  Message expected(const std::string& name, const std::string& content) const {
    return {{"command", "densho_response"},
            {"filePath", dir_ / ("complete/" + name)},
            {"content", content}};
  }
  HostProcess& process() { return *p_; }

 private:
  TempDir dir_;
  std::unique_ptr<HostProcess> p_;
};

Message hostReply(BridgeHost& b, const std::string& request, const std::string& name,
                  const std::string& content) {
  return {{"command", "densho_response"},
          {"tabId", "T1"},
          {"request", request},
          {"filePath", b.sub("complete/" + name)},
          {"content", content}};
}

void latency() {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  Baseline base;
  std::vector<double> host, bare;
  const std::string stamp = japanStamp();
  for (int i = 0; i < kLatencySamples; ++i) {
    const std::string req = "sign" + std::to_string(i);
    const std::string content = "<ok n=\"" + std::to_string(i) + "\"/>";
    b.densho("T1", "S1", "K", req);
    if (!waitForText(b.sub("req/S1_K_" + req + ".json"), "densho", std::chrono::seconds(20))) {
      throw BenchFailure("host: request file for " + req + " not written");
    }
    b.readAll(std::chrono::milliseconds(50));  // the request's notices, not timed

    auto hostSample = [&] {
      const std::string name = "S1_K_" + req + stamp + ".xml";
      moduleWrites(b.sub("res/" + name), content);
      auto closed = Clock::now();
      std::optional<Message> reply = b.nextReply(std::chrono::seconds(20));
      auto got = Clock::now();
      if (!reply) throw BenchFailure("host: no reply to response " + std::to_string(i));
      expectEqual("host reply " + std::to_string(i), *reply, hostReply(b, req, name, content));
      host.push_back(ms(got - closed));
    };
    auto bareSample = [&] {
      const std::string name = "r" + std::to_string(i) + ".xml";
      moduleWrites(base.res(name), content);
      auto closed = Clock::now();
      std::optional<Message> reply = base.process().read(std::chrono::seconds(20));
      auto got = Clock::now();
      if (!reply) throw BenchFailure("baseline: no reply to response " + std::to_string(i));
      expectEqual("baseline reply " + std::to_string(i), *reply, base.expected(name, content));
      bare.push_back(ms(got - closed));
    };
    // Alternate which side goes first.
    if (i % 2) {
      bareSample();
      hostSample();
    } else {
      hostSample();
      bareSample();
    }
  }
  finish(base.process(), "baseline");
  b.readAll(std::chrono::milliseconds(100));
  finish(b.host(), "host");

  const double h = median(host), m = median(bare);
  std::sort(host.begin(), host.end());
  std::printf("latency (file closed -> reply frame, %d replies each, all checked):\n",
              kLatencySamples);
  std::printf("  host median %.1f ms (min %.1f, max %.1f); baseline median %.2f ms\n", h,
              host.front(), host.back(), m);
  std::printf(
      "  host beyond its mandated %.0f ms waits: %.1f ms; ratio host / (baseline + %.0f ms) "
      "%.3f (goal <= 1.05)\n",
      kMandatedWaitMs, h - kMandatedWaitMs, kMandatedWaitMs, h / (m + kMandatedWaitMs));
}

// Reads replies until `files` densho_response frames arrived (others are
// skipped); throws when one is missing or wrong, or one comes twice.
template <typename Want>
double collect(HostProcess& p, const std::string& who, int files, Clock::time_point start,
               const Want& want) {
  std::map<std::string, int> seen;
  int answered = 0;
  while (answered < files) {
    std::optional<Message> m = p.read(std::chrono::seconds(30));
    if (!m) {
      throw BenchFailure(who + ": " + std::to_string(answered) + " of " + std::to_string(files) +
                         " answered, then silence");
    }
    if (member(*m, "command") != "densho_response") continue;
    const std::string& path = member(*m, "filePath");
    if (++seen[path] > 1) throw BenchFailure(who + ": answered twice: " + path);
    expectEqual(who, *m, want(*m));
    ++answered;
  }
  return ms(Clock::now() - start);
}

void burst(int files) {
  const std::string stamp = japanStamp();
  auto indexOf = [](const std::string& path, const std::string& prefix) {
    size_t at = path.rfind('/');
    std::string name = path.substr(at + 1);
    if (name.rfind(prefix, 0) != 0) return -1;
    return std::atoi(name.c_str() + prefix.size());
  };
  auto content = [](int i) { return "<ok n=\"" + std::to_string(i) + "\"/>"; };

  double hostMs, hostWriteMs;
  int before, peakThreads;
  {
    BridgeHost b;
    b.swPortInit("T1", "S1");
    // "x" ends the number before the stamp's digits in the response name.
    for (int i = 0; i < files; ++i) b.densho("T1", "S1", "K", "r" + std::to_string(i) + "x");
    b.host().send({{"command", "extension_version_check"}});
    b.readUntil([](const Message& m) { return has(m, "version"); }, std::chrono::seconds(60));
    before = threadsOf(b.host().pid());

    std::atomic<bool> done{false};
    std::atomic<int> peak{0};
    std::thread sampler([&] {
      while (!done) {
        peak = std::max(peak.load(), threadsOf(b.host().pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    auto start = Clock::now();
    try {
      for (int i = 0; i < files; ++i) {
        moduleWrites(b.sub("res/S1_K_r" + std::to_string(i) + "x" + stamp + ".xml"), content(i));
      }
      hostWriteMs = ms(Clock::now() - start);
      hostMs = collect(b.host(), "host burst", files, start, [&](const Message& m) {
        int i = indexOf(member(m, "filePath"), "S1_K_r");
        const std::string r = "r" + std::to_string(i) + "x";
        return hostReply(b, r, "S1_K_" + r + stamp + ".xml", content(i));
      });
    } catch (...) {
      done = true;
      sampler.join();
      throw;
    }
    done = true;
    sampler.join();
    peakThreads = peak.load();
    b.readAll(std::chrono::milliseconds(200));
    finish(b.host(), "host");
  }

  double bareMs, bareWriteMs;
  {
    Baseline base;
    auto start = Clock::now();
    for (int i = 0; i < files; ++i) moduleWrites(base.res("r" + std::to_string(i)), content(i));
    bareWriteMs = ms(Clock::now() - start);
    bareMs = collect(base.process(), "baseline burst", files, start, [&](const Message& m) {
      int i = indexOf(member(m, "filePath"), "r");
      return base.expected("r" + std::to_string(i), content(i));
    });
    finish(base.process(), "baseline");
  }

  std::printf("burst of %d responses (every one answered once, all checked):\n", files);
  std::printf("  host %.0f ms (writing took %.0f ms); threads %d before, peak %d (limit 64)\n",
              hostMs, hostWriteMs, before, peakThreads);
  std::printf("  baseline %.0f ms (writing took %.0f ms)\n", bareMs, bareWriteMs);
  std::printf(
      "  host beyond its mandated %.0f ms waits: %.0f ms; ratio host / (baseline + %.0f "
      "ms) %.2f\n",
      kMandatedWaitMs, hostMs - kMandatedWaitMs, kMandatedWaitMs,
      hostMs / (bareMs + kMandatedWaitMs));
}

}  // namespace

int main() {
  try {
    latency();
    burst(1000);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "densho_bench: FAILED: %s\n", e.what());
    return 1;
  }
  return 0;
}
