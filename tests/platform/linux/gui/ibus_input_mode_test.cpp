// `ime` against a private IBus daemon with mozc: the real host switches the
// engine and mozc's mode, read back by a client of our own. The host
// switches beside its reader and finishes the switch asked for last before
// it exits, so a test ends the host's input and waits for it to exit to
// know that the switch is over.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/linux/support/desktop.h"
#include "tests/platform/linux/support/ibus_session.h"
#include "tests/support/host_process.h"

extern char** environ;

namespace tandel {
namespace {

using test::IBusSession;

constexpr const char* kDidNotTake = "did not take, also when tried again";

// Sends `ime` with each value and one answered command after them, then
// ends the host's input and waits for it to exit.
void imeThenExit(test::HostProcess& host, const std::vector<std::string>& values) {
  for (const std::string& v : values) host.send(Message{{"command", "ime"}, {"value", v}});
  host.send(Message{{"command", "dir_exists"}, {"value", "/"}});
  std::optional<Message> reply = host.read();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(member(*reply, "command"), "dir_exists") << "ime answered something";
  host.closeInput();
  EXPECT_EQ(host.readToEnd(), "");  // nothing but the answer read above
  EXPECT_EQ(host.wait().code, 0);
}

void imeThenExit(const IBusSession& ibus, const std::vector<std::string>& values) {
  test::HostProcess host(ibus.home(), ibus.env(), ibus.hostProgram());
  imeThenExit(host, values);
}

std::string hostLog(const IBusSession& ibus) {
  return test::readFileOr(test::hostLog(ibus.home()));
}

TEST(IBusInputMode, SwitchesEngineAndMozcMode) {
  IBusSession ibus;
  ASSERT_EQ(ibus.probe({"enable", "xkb:us::eng", "mozc-jp"}).status, 0);
  ASSERT_EQ(ibus.probe({"set", "xkb:us::eng"}).status, 0);

  struct Step {
    const char* value;
    const char* engine;  // global engine afterwards
    const char* typed;   // preedit of "kana" typed afterwards
  };
  const Step steps[] = {
      {"hira", "xkb:us::eng", ""},  // not in the table: nothing happens
      {"HIRA", "mozc-jp", "かな"}, {"KATA", "mozc-jp", "カナ"},
      {"ASCII", "mozc-jp", ""},  // mozc's direct mode
      {"KATA", "mozc-jp", "カナ"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.value);
    imeThenExit(ibus, {s.value});
    EXPECT_EQ(ibus.engine(), s.engine);
    EXPECT_EQ(ibus.typed(), s.typed);
  }
  EXPECT_EQ(hostLog(ibus).find(kDidNotTake), std::string::npos) << hostLog(ibus);
}

TEST(IBusInputMode, CacheIsBuiltOnceAndKeepsItsPlaceholders) {
  IBusSession ibus;
  ASSERT_EQ(ibus.probe({"enable", "xkb:us::eng"}).status, 0);
  ASSERT_EQ(ibus.probe({"set", "xkb:jp::jpn"}).status, 0);
  {
    test::HostProcess host(ibus.home(), ibus.env(), ibus.hostProgram());
    // Builds the cache: no Japanese engine enabled; the roman slot holds the
    // enabled xkb engine. The switch to it is the sign that the cache is
    // built.
    host.send(Message{{"command", "ime"}, {"value", "ASCII"}});
    for (int i = 0; i < 200 && ibus.engine() != "xkb:us::eng"; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_EQ(ibus.engine(), "xkb:us::eng");

    // Enabled later: not noticed until the host restarts.
    ASSERT_EQ(ibus.probe({"enable", "xkb:us::eng", "mozc-jp"}).status, 0);
    ASSERT_EQ(ibus.probe({"set", "xkb:jp::jpn"}).status, 0);
    imeThenExit(host, {"HIRA", "KATA"});
    EXPECT_EQ(ibus.engine(), "xkb:jp::jpn");
  }
  imeThenExit(ibus, {"HIRA"});
  EXPECT_EQ(ibus.engine(), "mozc-jp");
  EXPECT_EQ(ibus.typed(), "かな");
}

// Lets the daemon go on however the test leaves the scope.
struct Continue {
  pid_t pid;
  ~Continue() { ::kill(pid, SIGCONT); }
};

TEST(IBusInputMode, FramesAreAnsweredWhileTheSwitchCannotFinish) {
  IBusSession ibus;
  ASSERT_EQ(ibus.probe({"enable", "xkb:us::eng", "mozc-jp"}).status, 0);
  ASSERT_EQ(ibus.probe({"set", "xkb:us::eng"}).status, 0);
  test::HostProcess host(ibus.home(), ibus.env(), ibus.hostProgram());

  // A stopped daemon answers nothing, so no switch can finish, nor even
  // connect, before it goes on: an answer read meanwhile was not kept
  // waiting behind the switch.
  pid_t daemon = ibus.daemonPid();
  ASSERT_GT(daemon, 0);
  ASSERT_EQ(::kill(daemon, SIGSTOP), 0);
  std::optional<Message> reply;
  {
    Continue resume{daemon};
    for (const char* v : {"HIRA", "ASCII", "KATA"}) {
      host.send(Message{{"command", "ime"}, {"value", v}});
    }
    host.send(Message{{"command", "dir_exists"}, {"value", "/"}});
    reply = host.read();
  }
  ASSERT_TRUE(reply.has_value()) << "the reader waited for the switch";
  EXPECT_EQ(member(*reply, "command"), "dir_exists");

  // Once the daemon goes on, the last mode asked for is in force.
  host.closeInput();
  EXPECT_EQ(host.readToEnd(), "");
  EXPECT_EQ(host.wait().code, 0);
  EXPECT_EQ(ibus.engine(), "mozc-jp");
  EXPECT_EQ(ibus.typed(), "カナ");
  EXPECT_EQ(hostLog(ibus).find(kDidNotTake), std::string::npos) << hostLog(ibus);
}

// The user's case: keys typed into a GTK entry of another application,
// through IBus, while the host switches.
TEST(IBusInputMode, KeysTypedIntoAnotherApplicationDuringTheSwitch) {
  test::DesktopSession desktop;
  IBusSession ibus(desktop.display());
  ::setenv("GTK_IM_MODULE", "ibus", 1);
  ASSERT_EQ(ibus.probe({"enable", "xkb:us::eng", "mozc-jp"}).status, 0);
  ASSERT_EQ(ibus.probe({"set", "xkb:us::eng"}).status, 0);

  test::TempDir logs;
  const std::string entryLog = logs / "entry.log";
  pid_t entry = ibus.start("tandel_ime_entry", {}, entryLog);
  std::vector<std::string> windows =
      test::waitForWindows(1, std::chrono::seconds(20), "tandel_ime_entry");
  ASSERT_EQ(windows.size(), 1u) << test::readFileOr(entryLog);
  ASSERT_EQ(test::runTool({"xdotool", "windowfocus", "--sync", windows[0]}).status, 0);

  test::HostProcess host(ibus.home(), ibus.env(), ibus.hostProgram());
  // Seconds of keys, so that they are still arriving while the host
  // switches, however slow this machine is.
  std::string keys;
  for (int i = 0; i < 60; ++i) keys += "aiueo";
  pid_t typing = -1;
  {
    std::vector<char*> argv;
    std::vector<std::string> args = {"xdotool", "type", "--delay", "15", keys};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::unique_lock guard = test::spawnGuard();
    ASSERT_EQ(::posix_spawnp(&typing, "xdotool", nullptr, nullptr, argv.data(), environ), 0);
  }
  ASSERT_TRUE(test::waitForText(entryLog, "keys", std::chrono::seconds(20)))
      << "no key reached the entry";

  host.send(Message{{"command", "ime"}, {"value", "HIRA"}});
  for (int i = 0; i < 5; ++i) host.send(Message{{"command", "dir_exists"}, {"value", "/"}});
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    std::optional<Message> reply = host.read();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(member(*reply, "command"), "dir_exists");
  }
  int status = 0;
  ASSERT_EQ(::waitpid(typing, &status, 0), typing);
  host.closeInput();
  EXPECT_EQ(host.readToEnd(), "");
  EXPECT_EQ(host.wait().code, 0);
  ::kill(entry, SIGTERM);
  ::waitpid(entry, &status, 0);

  // Either the mode is in force, or a line says that it is not.
  std::string log = hostLog(ibus);
  bool saidNotTaken = log.find(kDidNotTake) != std::string::npos;
  RecordProperty("switch", saidNotTaken ? "logged as not taken" : "in force");
  if (!saidNotTaken) {
    EXPECT_EQ(ibus.engine(), "mozc-jp");
    // mozc may still hold what the entry had not committed before "kana".
    std::string typed = ibus.typed();
    const std::string hiragana = "かな";
    EXPECT_TRUE(typed.size() >= hiragana.size() &&
                typed.compare(typed.size() - hiragana.size(), hiragana.size(), hiragana) == 0)
        << "the switch was lost without a line: typed \"" << typed
        << "\"; entry: " << test::readFileOr(entryLog) << "; log: " << log;
  }
}

TEST(IBusInputMode, WithoutIBusNothingHappens) {
  test::TempDir home;
  test::HostProcess host(home.path(),
                         {{"IBUS_ADDRESS", "unix:path=" + home.path() + "/no-such.sock"}});
  imeThenExit(host, {"HIRA", "KATA", "ASCII"});
  EXPECT_EQ(test::readFileOr(test::hostLog(home.path())).find(kDidNotTake), std::string::npos);
}

}  // namespace
}  // namespace tandel
