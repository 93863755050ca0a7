// The host against the minimal frame-echo baseline, side by side in one run:
// start-up to first reply, pipelined dir_exists throughput, and the memory a
// 16 MiB frame costs. Prints the figures and the ratios.
//   bench_host [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "common/message.h"

using namespace tandel;
using namespace tandel::bench;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double startupMs(const std::string& exe, const std::string& home) {
  auto t0 = Clock::now();
  Program p(exe, home);
  p.write(frame(dataToBytes({{"command", "extension_version_check"}})));
  p.readFrame();
  auto t1 = Clock::now();
  p.closeInput();
  p.wait();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double throughput(const std::string& exe, const std::string& home, int frames) {
  Program p(exe, home);
  std::string one =
      frame(dataToBytes({{"command", "dir_exists"}, {"tabId", "1"}, {"value", "/tmp"}}));
  std::string batch;
  for (int i = 0; i < 1000; ++i) batch += one;
  auto t0 = Clock::now();
  std::thread writer([&] {
    for (int i = 0; i < frames / 1000; ++i) p.write(batch);
  });
  for (int i = 0; i < frames; ++i) p.readFrame();
  auto t1 = Clock::now();
  writer.join();
  p.closeInput();
  p.wait();
  return frames / std::chrono::duration<double>(t1 - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  std::string bin = BENCH_BIN_DIR;
  std::string host = bin + "/TandelCloudExtension";
  std::string echo = bin + "/frame_echo";
  std::string home = makeTempDir();
  startupMs(host, home);  // first start settles the folders

  std::vector<double> hostStart, echoStart;
  for (int i = 0; i < rounds; ++i) {
    // Alternate the order so neither side always runs on a warmer cache.
    if (i % 2) {
      hostStart.push_back(startupMs(host, home));
      echoStart.push_back(startupMs(echo, home));
    } else {
      echoStart.push_back(startupMs(echo, home));
      hostStart.push_back(startupMs(host, home));
    }
  }
  double hs = median(hostStart), es = median(echoStart);
  std::printf(
      "start-up to first reply (median of %d): host %.2f ms, baseline %.2f ms, ratio %.2fx (goal "
      "<= 1.5x)\n",
      rounds, hs, es, hs / es);

  const int frames = 100000;
  double ht = throughput(host, home, frames), et = throughput(echo, home, frames);
  std::printf(
      "pipelined dir_exists (%d frames): host %.0f/s, baseline %.0f/s, ratio %.2fx (goal >= "
      "0.5x)\n",
      frames, ht, et, ht / et);

  {
    Program p(host, home);
    p.write(frame(dataToBytes({{"command", "extension_version_check"}})));
    p.readFrame();
    long idle = p.status("VmRSS");
    std::string big =
        dataToBytes({{"command", "dir_exists"}, {"value", std::string(16u << 20, 'v')}});
    p.write(frame(big));
    p.write(frame(dataToBytes({{"command", "extension_version_check"}})));
    p.readFrame();
    long peak = p.status("VmHWM");
    double ratio = peak * 1024.0 / static_cast<double>(big.size());
    std::printf(
        "host idle RSS %ld kB (goal <= 8192 kB); peak RSS with a 16 MiB frame %ld kB = %.2fx the "
        "frame (goal <= 3x)\n",
        idle, peak, ratio);
    p.closeInput();
    p.wait();
  }
  removeTree(home);
  return 0;
}
