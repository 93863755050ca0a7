// The print helper killed with SIGKILL in the middle of a run of 50 jobs,
// then started again: no job is lost, and what each job got from the
// scheduler is counted.
//
// The helper moves a job into complete/ before it hands it to the
// scheduler, and a later run only takes jobs from print/. So a job is never
// printed twice; the price is the job the kill catches between its move and
// the scheduler's acceptance of its submission, which stays in complete/
// without a print and without a log line (and goes with the prune an hour
// later).
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "common/paths.h"
#include "tests/helper/pdf_fixture.h"
#include "tests/support/host_process.h"
#include "tests/support/print_server.h"

namespace tandel {
namespace {

using test::CapturedJob;
using test::listDir;

constexpr int kJobs = 50;
constexpr int kKills = 6;

std::string jobName(int i) {
  return "j" + std::to_string(100 + i) + "&Office&1&x.pdf";
}

// Waits until at least n files are in the folder (or the time is up).
void waitForFiles(const std::string& folder, size_t n, std::chrono::seconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (listDir(folder).size() < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(HelperUnderKill, EveryJobStaysInPrintOrCompleteAndNoneIsPrintedTwice) {
  test::PrintServer printers;
  printers.addQueue("Office", true);
  test::TempDir home;
  const std::string tmp = home / "Downloads/DaradoDovuvOzovuduruDod";
  const std::string print = tmp + "/print", complete = tmp + "/complete";
  ASSERT_TRUE(makeDirs(print));
  const std::string pdf = test::makePdf({{595, 842}});
  for (int i = 0; i < kJobs; ++i) test::writeFile(print + "/" + jobName(i), pdf);

  std::map<std::string, std::string> env = printers.clientEnv();
  env["HOME"] = home.path();
  env["XDG_CONFIG_HOME"] = home / ".config";
  const std::string helper = test::binDir() + "/TandelCloudExtensionPrintHelper";

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  // Each kill lands after a random number of further moves, and a random
  // moment after that move: anywhere from the move to the end of a submission.
  int killed = 0;
  for (int k = 0; k < kKills; ++k) {
    const size_t before = listDir(complete).size();
    if (before >= kJobs - 2u) break;
    const size_t target =
        std::min<size_t>(before + std::uniform_int_distribution<size_t>(1, 8)(random), kJobs - 1);
    test::HostProcess run(home.path(), env, helper);
    waitForFiles(complete, target, std::chrono::seconds(20));
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 20000)(random)));
    ::kill(run.pid(), SIGKILL);
    test::ExitStatus status = run.wait();
    if (status.signal == SIGKILL) ++killed;
  }
  // The run after the kills takes what is left and ends by itself.
  EXPECT_EQ(test::runProgram({helper}, env), 0);

  // None lost: each job is in exactly one of the two folders, whole.
  std::vector<std::string> inPrint = listDir(print), inComplete = listDir(complete);
  std::set<std::string> seen;
  for (const auto& list : {inPrint, inComplete}) {
    for (const std::string& name : list) {
      EXPECT_TRUE(seen.insert(name).second) << name << " is in both folders";
    }
  }
  for (int i = 0; i < kJobs; ++i) {
    const std::string name = jobName(i);
    EXPECT_TRUE(seen.count(name)) << name << " was lost";
    const std::string where = test::fileExists(complete + "/" + name) ? complete : print;
    EXPECT_EQ(test::readFileOr(where + "/" + name), pdf) << name;
  }
  EXPECT_TRUE(inPrint.empty()) << "the last run leaves no job behind";

  // A kill between the creation of a job at the scheduler and the end of
  // its document leaves a job without a document there, which would wait
  // for it for a quarter of an hour: every submission of the last run is
  // whole, so the jobs still without bytes are those, and they are cancelled.
  int orphans = 0;
  std::string pending;
  test::runProgram({"lpstat", "-o"}, printers.clientEnv(), &pending);
  std::istringstream lines(pending);
  for (std::string id, user, size, rest;
       lines >> id >> user >> size && std::getline(lines, rest);) {
    if (size != "0") continue;
    ++orphans;
    EXPECT_EQ(test::runProgram({"cancel", id}, printers.clientEnv()), 0) << id;
  }
  std::vector<CapturedJob> jobs = printers.waitUntilIdle();
  std::map<std::string, int> perTitle;
  for (const CapturedJob& j : jobs) ++perTitle[j.title];
  int twice = 0, never = 0;
  for (int i = 0; i < kJobs; ++i) {
    const int n = perTitle.count(jobName(i)) ? perTitle[jobName(i)] : 0;
    if (n > 1) ++twice;
    if (n == 0) ++never;
  }
  std::printf(
      "%d kills: %d of %d jobs printed twice, %d never printed (%d of them left without a "
      "document at the scheduler)\n",
      killed, twice, kJobs, never, orphans);
  EXPECT_EQ(twice, 0);
  // At most the one job in flight at each kill goes unprinted.
  EXPECT_LE(never, killed);
  EXPECT_EQ(jobs.size(), static_cast<size_t>(kJobs - never));
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace tandel
