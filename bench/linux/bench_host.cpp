// The host against the least any program can do on the channel, a frame
// echo in C, side by side in one run with rounds interleaved: start-up to
// first reply, pipelined dir_exists throughput, the peak memory of a 16 MiB
// frame, and how often the threads wake while no input comes. The C++ echo
// runs as a second row, the C echo that also stats each frame's value as a
// third (the floor of dir_exists, which must make that call), and the print
// helper's run over an empty print folder against /bin/true. Every reply
// of every program is checked (count, order and bytes) and each must end
// cleanly; a run that fails a check prints why, prints no figure and ends
// with status 1.
//   bench_host [rounds]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_process.h"
#include "bench/linux/proc_usage.h"
#include "common/message.h"
#include "host/version.h"

extern char** environ;

using namespace tandel;
using namespace tandel::bench;
using Clock = std::chrono::steady_clock;

namespace {

// What each program must answer to a request: the host fills in its
// members, the echoes send the body back.
enum class Kind { Host, Echo };

struct Subject {
  std::string label;
  std::string exe;
  Kind kind;
};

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

void versionRoundTrip(Program& p, Kind kind) {
  p.write(frame(versionRequest()));
  expectReply(p, p.readFrame(), expectedVersionReply(kind), "extension_version_check");
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Waits for `done` with a generous ceiling; false when it never held.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds ceiling) {
  auto deadline = Clock::now() + ceiling;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

double startupMs(const Subject& s, const std::string& home) {
  auto t0 = Clock::now();
  Program p(s.exe, home);
  p.write(frame(versionRequest()));
  std::string reply = p.readFrame();
  auto t1 = Clock::now();
  expectReply(p, reply, expectedVersionReply(s.kind), "extension_version_check");
  p.finish();
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

// Every request carries its number, so a lost, repeated or reordered reply
// shows.
double throughput(const Subject& s, const std::string& home, int frames) {
  std::string input;
  std::vector<std::string> want;
  want.reserve(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    input += frame(dataToBytes(dirExistsRequest(i)));
    want.push_back(expectedDirExistsReply(s.kind, i));
  }
  Program p(s.exe, home);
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

// Peak resident memory over a 16 MiB frame, as a multiple of the frame.
double bigFramePeak(const Subject& s, const std::string& home) {
  Program p(s.exe, home);
  versionRoundTrip(p, s.kind);
  std::string big =
      dataToBytes({{"command", "dir_exists"}, {"value", std::string(16u << 20, 'v')}});
  p.write(frame(big));
  // The reply to the big frame would pass the browser's limit, so it is
  // dropped: the next frame must be the version reply.
  p.write(frame(versionRequest()));
  expectReply(p, p.readFrame(), expectedVersionReply(s.kind),
              "extension_version_check after a 16 MiB frame");
  long peak = p.status("VmHWM");
  p.finish();
  return peak * 1024.0 / static_cast<double>(big.size());
}

// The host idles with its bridge watcher running, the state a clinic's host
// spends its day in.
void startWatcher(Program& p, const std::string& home) {
  const std::string shared = home + "/VadideRededUdoviroraDivode";
  p.write(frame(dataToBytes({{"command", "save_option"},
                             {"printers", "[]"},
                             {"densho_enabled", "true"},
                             {"densho_dir_path", shared}})));
  for (const std::string& text :
       {std::string("監視中フォルダ"), shared + "/res", shared + "/pdf"}) {
    expectReply(p, p.readFrame(), dataToBytes({{"command", "log"}, {"content", "電処: " + text}}),
                "save_option");
  }
}

// Voluntary context switches of all threads of every subject over the same
// quiet 10 s, after each has answered and every thread has gone to sleep.
std::vector<long> idleWakeups(const std::vector<Subject>& subjects, const std::string& home) {
  std::vector<std::unique_ptr<Program>> programs;
  for (const Subject& s : subjects) {
    programs.push_back(std::make_unique<Program>(s.exe, home));
    versionRoundTrip(*programs.back(), s.kind);
    if (s.kind == Kind::Host) startWatcher(*programs.back(), home);
  }
  for (auto& p : programs) {
    pid_t pid = p->pid();
    if (!waitFor([&] { return allThreadsAsleep(pid); }, std::chrono::seconds(10))) {
      throw BenchFailure(p->name() + ": a thread is still busy 10 s after the last reply");
    }
  }
  std::vector<std::map<pid_t, long>> before;
  for (auto& p : programs) before.push_back(voluntarySwitches(p->pid()));
  // The measured span itself: nothing is written to the programs meanwhile.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::vector<long> out;
  for (size_t i = 0; i < programs.size(); ++i) {
    out.push_back(switchesBetween(before[i], voluntarySwitches(programs[i]->pid())));
  }
  for (auto& p : programs) p->finish();
  return out;
}

std::vector<std::string> environmentWithHome(const std::string& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
  }
  env.push_back("HOME=" + home);
  return env;
}

// Start to exit of a program with its standard streams on /dev/null, as the
// host starts the print helper; throws unless it ends with status 0.
double runToExitMs(const std::string& exe, const std::vector<std::string>& envStrings) {
  std::vector<std::string> env = envStrings;
  std::vector<char*> envp;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string arg0 = exe;
  char* argv[] = {arg0.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  auto t0 = Clock::now();
  pid_t pid = -1;
  int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) throw BenchFailure("cannot start " + exe);
  int st = 0;
  while (::waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) throw BenchFailure("waitpid " + exe);
  }
  auto t1 = Clock::now();
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) throw BenchFailure(exe + " did not end with 0");
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

size_t countInFile(const std::string& path, const std::string& text) {
  std::ifstream f(path);
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
  return n;
}

struct HelperFigures {
  double helperMs, trueMs;
};

// The helper over an empty print folder against /bin/true; each helper run
// must log that it found nothing to print.
HelperFigures helperEmptyRun(const std::string& helper, const std::string& home, int rounds) {
  std::vector<std::string> env = environmentWithHome(home);
  const std::string log = home + "/.TandelCloudExtension/TandelCloudExtensionPrintHelper.log";
  runToExitMs(helper, env);  // the first run makes the folders
  const std::string nothing = "印刷対象ファイルなし";
  size_t before = countInFile(log, nothing);
  std::vector<double> h, t;
  for (int i = 0; i < rounds; ++i) {
    if (i % 2) {
      h.push_back(runToExitMs(helper, env));
      t.push_back(runToExitMs("/bin/true", env));
    } else {
      t.push_back(runToExitMs("/bin/true", env));
      h.push_back(runToExitMs(helper, env));
    }
  }
  if (countInFile(log, nothing) != before + static_cast<size_t>(rounds)) {
    throw BenchFailure("the print helper did not log an empty run for every start");
  }
  return {median(h), median(t)};
}

// Runs f once per subject and round, rotating which subject goes first so
// that none always runs on a warmer cache; the median per subject.
std::vector<double> interleaved(size_t subjects, int rounds,
                                const std::function<double(size_t)>& f) {
  std::vector<std::vector<double>> samples(subjects);
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < subjects; ++k) {
      size_t i = (k + static_cast<size_t>(r)) % subjects;
      samples[i].push_back(f(i));
    }
  }
  std::vector<double> out;
  for (auto& s : samples) out.push_back(median(s));
  return out;
}

void run(int rounds, const std::string& home) {
  std::string bin = BENCH_BIN_DIR;
  // The first row is the host, the second the baseline every ratio divides by.
  std::vector<Subject> subjects = {{"host", bin + "/TandelCloudExtension", Kind::Host},
                                   {"C echo", bin + "/c_echo", Kind::Echo},
                                   {"C++ echo", bin + "/frame_echo", Kind::Echo},
                                   {"C echo+stat", bin + "/c_stat_echo", Kind::Echo}};
  startupMs(subjects[0], home);  // the first start settles the folders

  std::vector<double> start =
      interleaved(subjects.size(), rounds, [&](size_t i) { return startupMs(subjects[i], home); });
  const int frames = 100000;
  std::vector<double> rate = interleaved(
      subjects.size(), 5, [&](size_t i) { return throughput(subjects[i], home, frames); });
  std::vector<double> peak;
  for (const Subject& s : subjects) peak.push_back(bigFramePeak(s, home));
  std::vector<long> wakeups = idleWakeups(subjects, home);
  HelperFigures helper = helperEmptyRun(bin + "/TandelCloudExtensionPrintHelper", home, rounds);

  // Every check passed: only now are figures printed.
  std::printf("%-38s %12s %12s %12s %12s %10s  %s\n", "", subjects[0].label.c_str(),
              subjects[1].label.c_str(), subjects[2].label.c_str(), subjects[3].label.c_str(),
              "host/C", "goal");
  std::printf("%-38s %9.3f ms %9.3f ms %9.3f ms %9.3f ms %9.2fx  <= 1.3x\n",
              "start-up to first reply (median)", start[0], start[1], start[2], start[3],
              start[0] / start[1]);
  std::printf("%-38s %10.0f/s %10.0f/s %10.0f/s %10.0f/s %9.2fx  >= 0.5x\n",
              "pipelined dir_exists (100k, median)", rate[0], rate[1], rate[2], rate[3],
              rate[0] / rate[1]);
  std::printf("%-38s %12s %12s %12s %12s %9.2fx  (host / C echo+stat)\n", "", "", "", "", "",
              rate[0] / rate[3]);
  std::printf("%-38s %11.2fx %11.2fx %11.2fx %11.2fx %9.2fx  host <= 2.2x the frame\n",
              "16 MiB frame: peak RSS / frame size", peak[0], peak[1], peak[2], peak[3],
              peak[0] / peak[1]);
  std::printf("%-38s %12ld %12ld %12ld %12ld %10s  host 0\n",
              "idle wake-ups over 10 s (all threads)", wakeups[0], wakeups[1], wakeups[2],
              wakeups[3], "");
  std::printf(
      "print helper, empty print folder: %.3f ms; /bin/true %.3f ms; ratio %.2fx (median "
      "of %d)\n",
      helper.helperMs, helper.trueMs, helper.helperMs / helper.trueMs, rounds);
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
