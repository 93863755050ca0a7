// The print helper against `lp` on one private CUPS queue, and the helper's
// start-up to its first log line against a bare process start. The two sides
// take turns going first; after every round the scheduler must have finished
// every job of it, counted from the scheduler's completed jobs and the
// backend's records, each with the document sent. A round that leaves a job
// unprinted fails the benchmark (status 1, no figures).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/support/host_process.h"
#include "tests/support/print_server.h"

namespace {

using Clock = std::chrono::steady_clock;
using tandel::test::PrintServer;
using tandel::test::runProgram;

constexpr int kJobs = 100;
constexpr int kRounds = 4;  // even: each side goes first equally often
constexpr auto kPrintCeiling = std::chrono::seconds(180);

struct BenchFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

double secondsSince(Clock::time_point t) {
  return std::chrono::duration<double>(Clock::now() - t).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::string helperPath() {
  return tandel::test::binDir() + "/TandelCloudExtensionPrintHelper";
}

// The scheduler's job ids for `lpstat -W which -o Office` (the first word
// of each line is "Office-ID").
std::vector<int> jobIds(const PrintServer& cups, const std::string& which) {
  std::string out;
  if (runProgram({"lpstat", "-W", which, "-o", "Office"}, cups.clientEnv(), &out) != 0) {
    throw BenchFailure("lpstat -W " + which + " failed: " + out);
  }
  std::vector<int> ids;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Office-", 0) != 0) throw BenchFailure("unexpected lpstat line: " + line);
    ids.push_back(std::atoi(line.c_str() + 7));
  }
  return ids;
}

// What the scheduler has finished so far.
struct Ledger {
  size_t captured = 0;  // the backend's records
  int lastId = 0;       // the highest job id the scheduler knows
};

Ledger ledger(const PrintServer& cups) {
  Ledger l;
  l.captured = cups.captured().size();
  for (const char* which : {"completed", "not-completed"}) {
    for (int id : jobIds(cups, which)) l.lastId = std::max(l.lastId, id);
  }
  return l;
}

// Waits until the scheduler has no job left and the round's kJobs jobs are
// completed and captured, each holding the document; throws otherwise.
void expectRoundPrinted(const PrintServer& cups, const Ledger& before, const std::string& pdf,
                        const std::string& side) {
  auto deadline = Clock::now() + kPrintCeiling;
  std::vector<int> done;
  size_t captured = 0;
  while (true) {
    bool idle = jobIds(cups, "not-completed").empty();
    done.clear();
    for (int id : jobIds(cups, "completed")) {
      if (id > before.lastId) done.push_back(id);
    }
    captured = cups.captured().size() - before.captured;
    if (idle && done.size() >= static_cast<size_t>(kJobs) && captured >= done.size()) break;
    if (Clock::now() > deadline) {
      throw BenchFailure(side + ": after " + std::to_string(kPrintCeiling.count()) + " s, " +
                         std::to_string(done.size()) + " of " + std::to_string(kJobs) +
                         " jobs completed, " + std::to_string(captured) + " captured, " +
                         (idle ? "none" : "some") + " still queued");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (done.size() != static_cast<size_t>(kJobs) || captured != static_cast<size_t>(kJobs)) {
    throw BenchFailure(side + ": " + std::to_string(done.size()) + " jobs completed and " +
                       std::to_string(captured) + " captured, expected " + std::to_string(kJobs));
  }
  std::vector<tandel::test::CapturedJob> jobs = cups.captured();
  for (size_t i = before.captured; i < jobs.size(); ++i) {
    if (jobs[i].queue != "Office" || jobs[i].document != pdf) {
      throw BenchFailure(side + ": a job reached queue '" + jobs[i].queue + "' with " +
                         std::to_string(jobs[i].document.size()) + " bytes, not the " +
                         std::to_string(pdf.size()) + "-byte document");
    }
  }
}

// The helper taking kJobs queued jobs until it ends.
double helperRound(const PrintServer& cups, const std::string& pdf) {
  tandel::test::TempDir home;
  std::string print = home / "Downloads/DaradoDovuvOzovuduruDod/print";
  std::filesystem::create_directories(print);
  for (int i = 0; i < kJobs; ++i) {
    tandel::test::writeFile(print + "/j" + std::to_string(1000 + i) + "&Office&1&x.pdf", pdf);
  }
  auto env = cups.clientEnv();
  env["HOME"] = home.path();
  env["XDG_CONFIG_HOME"] = home / ".config";
  Ledger before = ledger(cups);
  Clock::time_point start = Clock::now();
  int rc = runProgram({helperPath()}, env);
  double s = secondsSince(start);
  if (rc != 0) throw BenchFailure("helper ended with status " + std::to_string(rc));
  expectRoundPrinted(cups, before, pdf, "helper");
  return s;
}

// kJobs runs of `lp` on the same queue, one after the other.
double lpRound(const PrintServer& cups, const std::string& file, const std::string& pdf) {
  tandel::test::TempDir home;
  auto env = cups.clientEnv();
  env["HOME"] = home.path();
  Ledger before = ledger(cups);
  Clock::time_point start = Clock::now();
  for (int i = 0; i < kJobs; ++i) {
    std::string out;
    if (runProgram({"lp", "-d", "Office", "-n", "1", file}, env, &out) != 0) {
      throw BenchFailure("lp failed: " + out);
    }
  }
  double s = secondsSince(start);
  expectRoundPrinted(cups, before, pdf, "lp");
  return s;
}

// Seconds from the start of the helper to the time written in its first log
// line (an empty print folder, no scheduler needed).
double startupToFirstLine() {
  tandel::test::TempDir home;
  std::string log = home / ".TandelCloudExtension/TandelCloudExtensionPrintHelper.log";
  struct timespec before {};
  clock_gettime(CLOCK_REALTIME, &before);
  int rc = runProgram({helperPath()}, {{"HOME", home.path()}, {"CUPS_SERVER", home / "none.sock"}});
  if (rc != 0) throw BenchFailure("helper with nothing to print ended with " + std::to_string(rc));
  std::string line = tandel::test::readFileOr(log);
  int y, mo, d, h, mi, s;
  long us;
  if (std::sscanf(line.c_str(), "TRACE: %d/%d/%d %d:%d:%d.%ld", &y, &mo, &d, &h, &mi, &s, &us) !=
      7) {
    throw BenchFailure("helper wrote no first log line: '" + line.substr(0, 80) + "'");
  }
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  tm.tm_isdst = -1;
  double first = static_cast<double>(mktime(&tm)) + static_cast<double>(us) / 1e6;
  return first - (static_cast<double>(before.tv_sec) + static_cast<double>(before.tv_nsec) / 1e9);
}

// Seconds from the start of /bin/true to its end: the floor of any start.
double bareStart() {
  Clock::time_point start = Clock::now();
  if (runProgram({"/bin/true"}, {}) != 0) throw BenchFailure("/bin/true failed");
  return secondsSince(start);
}

void run() {
  PrintServer cups;
  cups.addQueue("Office", true);
  std::string pdf = tandel::test::makePdf({{595, 842}});
  tandel::test::TempDir files;
  std::string file = files / "x.pdf";
  tandel::test::writeFile(file, pdf);

  std::vector<double> helper, lp;
  for (int r = 0; r < kRounds; ++r) {
    if (r % 2 == 0) {
      helper.push_back(helperRound(cups, pdf));
      lp.push_back(lpRound(cups, file, pdf));
    } else {
      lp.push_back(lpRound(cups, file, pdf));
      helper.push_back(helperRound(cups, pdf));
    }
  }

  std::vector<double> first, bare;
  for (int r = 0; r < 20; ++r) {
    if (r % 2 == 0) {
      first.push_back(startupToFirstLine());
      bare.push_back(bareStart());
    } else {
      bare.push_back(bareStart());
      first.push_back(startupToFirstLine());
    }
  }

  double h = median(helper), l = median(lp);
  std::printf(
      "print %d queued jobs (all %d rounds' jobs completed and captured): helper %.3f s, %d x lp "
      "%.3f s (median of %d, order alternated)\n",
      kJobs, kRounds, h, kJobs, l, kRounds);
  std::printf("ratio helper / lp: %.3f (goal <= 0.5)\n", h / l);
  double f = median(first), b = median(bare);
  std::printf("helper start to first log line: %.2f ms; /bin/true start to end: %.2f ms\n", f * 1e3,
              b * 1e3);
  std::printf("ratio start-up / bare process: %.2f\n", f / b);
}

}  // namespace

int main() {
  try {
    run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "print_bench: FAILED, no figures: %s\n", e.what());
    return 1;
  }
  return 0;
}
