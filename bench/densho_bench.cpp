// The e-prescription bridge against the real host: how long a response
// takes from the module closing its file to the reply frame, and how a burst
// of 1,000 responses is answered. Prints figures and ratios against
// baselines measured in the same run.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/densho/bridge_fixture.h"

using namespace tandel;
using namespace tandel::test;
using Clock = std::chrono::steady_clock;

namespace {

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

// A frame through the host and back: the cost of the channel alone.
double echoRoundTrip(BridgeHost& b) {
  std::vector<double> t;
  for (int i = 0; i < 50; ++i) {
    auto start = Clock::now();
    b.host().send({{"command", "extension_version_check"}});
    b.readUntil([](const Message& m) { return has(m, "version"); });
    t.push_back(ms(Clock::now() - start));
  }
  return median(t);
}

void latency() {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const double echo = echoRoundTrip(b);
  std::vector<double> samples;
  for (int i = 0; i < 30; ++i) {
    const std::string req = "sign" + std::to_string(i);
    b.densho("T1", "S1", "K", req);
    waitForText(b.sub("req/S1_K_" + req + ".json"), "densho");
    b.readAll(std::chrono::milliseconds(50));
    moduleWrites(b.sub("res/S1_K_" + req + japanStamp() + ".xml"), "<ok/>");
    auto closed = Clock::now();
    std::optional<Message> reply = b.nextReply();
    auto got = Clock::now();
    if (!reply || member(*reply, "command") != "densho_response") {
      std::printf("latency: reply %d missing\n", i);
      return;
    }
    samples.push_back(ms(got - closed));
  }
  const double med = median(samples);
  const double floor = 400.0;  // the quiet period and the first look
  std::sort(samples.begin(), samples.end());
  std::printf("latency: median %.1f ms, min %.1f ms, max %.1f ms over %zu responses\n", med,
              samples.front(), samples.back(), samples.size());
  std::printf("  baseline A: the 400 ms floor; ratio %.3f (goal <= 1.05)\n", med / floor);
  std::printf("  baseline B: floor + channel round trip (%.2f ms); ratio %.3f\n", echo,
              med / (floor + echo));
}

void burst(int files) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  for (int i = 0; i < files; ++i) b.densho("T1", "S1", "K", "r" + std::to_string(i));
  b.host().send({{"command", "extension_version_check"}});
  b.readUntil([](const Message& m) { return has(m, "version"); }, std::chrono::seconds(60));
  const int before = threadsOf(b.host().pid());

  std::atomic<bool> done{false};
  std::atomic<int> peak{0};
  std::thread sampler([&] {
    while (!done) {
      peak = std::max(peak.load(), threadsOf(b.host().pid()));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const std::string stamp = japanStamp();
  auto start = Clock::now();
  for (int i = 0; i < files; ++i) {
    moduleWrites(b.sub("res/S1_K_r" + std::to_string(i) + stamp + ".xml"), "<ok/>");
  }
  auto written = Clock::now();
  int answered = 0;
  while (answered < files) {
    std::optional<Message> m = b.host().read(std::chrono::seconds(20));
    if (!m) break;
    if (member(*m, "command") == "densho_response") ++answered;
  }
  auto end = Clock::now();
  done = true;
  sampler.join();
  std::printf(
      "burst: %d of %d answered in %.0f ms (writing took %.0f ms); threads %d before, "
      "peak %d (limit 64)\n",
      answered, files, ms(end - start), ms(written - start), before, peak.load());
  std::printf("  ratio to one response's floor (400 ms): %.2f\n", ms(end - start) / 400.0);
}

}  // namespace

int main() {
  latency();
  burst(1000);
  return 0;
}
