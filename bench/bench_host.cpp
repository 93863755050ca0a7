// The host against the minimal frame-echo baseline, side by side in one run:
// start-up to first reply, pipelined dir_exists throughput, and the memory a
// 16 MiB frame costs. Every reply of both programs is checked (count, order
// and bytes) and both must end cleanly; a run that fails a check prints why,
// prints no figure and ends with status 1.
//   bench_host [rounds]
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "common/message.h"
#include "host/version.h"

using namespace tandel;
using namespace tandel::bench;
using Clock = std::chrono::steady_clock;

namespace {

// What each program must answer to a request: the host fills in its
// members, the baseline echoes the body.
enum class Kind { Host, Echo };

std::string versionRequest() {
  return dataToBytes({{"command", "extension_version_check"}});
}

std::string expectedVersionReply(Kind kind) {
  if (kind == Kind::Echo) return versionRequest();
  return dataToBytes(
      {{"build", kBuild}, {"command", "extension_version_check"}, {"version", kVersion}});
}

Message dirExistsRequest(int i) {
  return {{"command", "dir_exists"}, {"tabId", std::to_string(i)}, {"value", "/tmp"}};
}

std::string expectedDirExistsReply(Kind kind, int i) {
  Message m = dirExistsRequest(i);
  if (kind == Kind::Host) m["result"] = "true";
  return dataToBytes(m);
}

void expectReply(const Program& p, const std::string& got, const std::string& want,
                 const std::string& what) {
  if (got == want) return;
  throw BenchFailure(p.name() + ": wrong reply to " + what + ": got " + got.substr(0, 200) +
                     ", expected " + want.substr(0, 200));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double startupMs(const std::string& exe, Kind kind, const std::string& home) {
  auto t0 = Clock::now();
  Program p(exe, home);
  p.write(frame(versionRequest()));
  std::string reply = p.readFrame();
  auto t1 = Clock::now();
  expectReply(p, reply, expectedVersionReply(kind), "extension_version_check");
  p.finish();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

double throughput(const std::string& exe, Kind kind, const std::string& home, int frames) {
  // Every request carries its number, so a lost, repeated or reordered reply
  // shows.
  std::string input;
  std::vector<std::string> want;
  want.reserve(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    input += frame(dataToBytes(dirExistsRequest(i)));
    want.push_back(expectedDirExistsReply(kind, i));
  }
  Program p(exe, home);
  std::exception_ptr writeError;
  auto t0 = Clock::now();
  std::thread writer([&] {
    try {
      const size_t chunk = 64 * 1024;
      for (size_t at = 0; at < input.size(); at += chunk) p.write(input.substr(at, chunk));
    } catch (...) {
      writeError = std::current_exception();
    }
  });
  try {
    for (int i = 0; i < frames; ++i) {
      std::string reply = p.readFrame();
      if (reply != want[static_cast<size_t>(i)]) {
        expectReply(p, reply, want[static_cast<size_t>(i)], "dir_exists #" + std::to_string(i));
      }
    }
  } catch (...) {
    p.kill();  // frees a writer blocked on a program that stopped reading
    writer.join();
    throw;
  }
  auto t1 = Clock::now();
  writer.join();
  if (writeError) std::rethrow_exception(writeError);
  p.finish();
  return frames / std::chrono::duration<double>(t1 - t0).count();
}

struct Memory {
  long idleKb, peakKb;
  double ratio;
};

Memory bigFrame(const std::string& host, const std::string& home) {
  Program p(host, home);
  p.write(frame(versionRequest()));
  expectReply(p, p.readFrame(), expectedVersionReply(Kind::Host), "extension_version_check");
  long idle = p.status("VmRSS");
  std::string big =
      dataToBytes({{"command", "dir_exists"}, {"value", std::string(16u << 20, 'v')}});
  p.write(frame(big));
  p.write(frame(versionRequest()));
  // The reply to the big frame would pass the browser's limit, so the host
  // drops it: the next frame must be the version reply.
  expectReply(p, p.readFrame(), expectedVersionReply(Kind::Host),
              "extension_version_check after a 16 MiB frame");
  long peak = p.status("VmHWM");
  p.finish();
  return {idle, peak, peak * 1024.0 / static_cast<double>(big.size())};
}

void run(int rounds, const std::string& home) {
  std::string bin = BENCH_BIN_DIR;
  std::string host = bin + "/TandelCloudExtension";
  std::string echo = bin + "/frame_echo";
  startupMs(host, Kind::Host, home);  // first start settles the folders

  std::vector<double> hostStart, echoStart;
  for (int i = 0; i < rounds; ++i) {
    // Alternate the order so neither side always runs on a warmer cache.
    if (i % 2) {
      hostStart.push_back(startupMs(host, Kind::Host, home));
      echoStart.push_back(startupMs(echo, Kind::Echo, home));
    } else {
      echoStart.push_back(startupMs(echo, Kind::Echo, home));
      hostStart.push_back(startupMs(host, Kind::Host, home));
    }
  }

  const int frames = 100000;
  double et = throughput(echo, Kind::Echo, home, frames);
  double ht = throughput(host, Kind::Host, home, frames);
  Memory mem = bigFrame(host, home);

  // Every check passed: only now are figures printed.
  double hs = median(hostStart), es = median(echoStart);
  std::printf(
      "start-up to first reply (median of %d): host %.2f ms, baseline %.2f ms, ratio %.2fx (goal "
      "<= 1.5x)\n",
      rounds, hs, es, hs / es);
  std::printf(
      "pipelined dir_exists (%d frames, every reply checked): host %.0f/s, baseline %.0f/s, ratio "
      "%.2fx (goal >= 0.5x)\n",
      frames, ht, et, ht / et);
  std::printf(
      "host idle RSS %ld kB (goal <= 8192 kB); peak RSS with a 16 MiB frame %ld kB = %.2fx the "
      "frame (goal <= 3x)\n",
      mem.idleKb, mem.peakKb, mem.ratio);
}

}  // namespace

int main(int argc, char** argv) {
  // A program that dies must show as a failed write, not end the benchmark.
  ::signal(SIGPIPE, SIG_IGN);
  int rounds = argc > 1 ? std::atoi(argv[1]) : 40;
  if (rounds < 1) {
    std::fprintf(stderr, "usage: bench_host [rounds >= 1]\n");
    return 2;
  }
  std::string home = makeTempDir();
  int rc = 0;
  try {
    run(rounds, home);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_host: FAILED, no figures: %s\n", e.what());
    rc = 1;
  }
  removeTree(home);
  return rc;
}
