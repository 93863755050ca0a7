// How long the host's reader is held behind `ime`: each round sends `ime`
// and at once a `dir_exists`, and times the reply to the latter from the
// moment the `ime` frame was written. The baseline is `dir_exists` alone on
// the same host. Rows: a daemon that answers (the switches run back to
// back, each superseding the last), and a daemon that answers nothing (the
// switch cannot finish at all). Linux with a private IBus daemon and mozc;
// skipped (status 0) where they are missing.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/platform/linux/support/ibus_session.h"
#include "tests/support/host_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using tandel::Message;
using tandel::test::HostProcess;
using tandel::test::IBusSession;

constexpr int kRounds = 60;

struct Figures {
  double longestMs = 0;
  double medianMs = 0;
  int longestRound = 0;
};

Figures figuresOf(const std::vector<double>& ms) {
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  auto longest = std::max_element(ms.begin(), ms.end());
  return {sorted.back(), sorted[sorted.size() / 2], static_cast<int>(longest - ms.begin()) + 1};
}

// The time from writing the frames to reading the `dir_exists` reply.
double replyAfter(HostProcess& host, const std::vector<Message>& before) {
  Clock::time_point start = Clock::now();
  for (const Message& m : before) host.send(m);
  host.send(Message{{"command", "dir_exists"}, {"value", "/"}});
  std::optional<Message> reply = host.read(std::chrono::seconds(20));
  if (!reply || tandel::member(*reply, "command") != "dir_exists") {
    throw std::runtime_error("no dir_exists reply");
  }
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::vector<double> rounds(HostProcess& host, bool withIme) {
  static const char* const kModes[] = {"HIRA", "KATA", "ASCII"};
  std::vector<double> ms;
  for (int i = 0; i < kRounds; ++i) {
    std::vector<Message> before;
    if (withIme) before.push_back(Message{{"command", "ime"}, {"value", kModes[i % 3]}});
    ms.push_back(replyAfter(host, before));
  }
  return ms;
}

void print(const char* row, const Figures& f, const Figures& base) {
  std::printf(
      "%-44s longest %8.2f ms (round %2d of %d)  median %6.2f ms  (dir_exists alone: longest "
      "%.2f ms)\n",
      row, f.longestMs, f.longestRound, kRounds, f.medianMs, base.longestMs);
}

}  // namespace

int main() {
  if (::access("/usr/bin/ibus-daemon", X_OK) != 0 ||
      ::access("/usr/lib/ibus-mozc/ibus-engine-mozc", X_OK) != 0) {
    std::printf("ime_stall: skipped, IBus or mozc is not installed\n");
    return 0;
  }
  try {
    IBusSession ibus;
    if (ibus.probe({"enable", "xkb:us::eng", "mozc-jp"}).status != 0 ||
        ibus.probe({"set", "xkb:us::eng"}).status != 0) {
      throw std::runtime_error("cannot prepare the engines");
    }
    HostProcess host(ibus.home(), ibus.env(), ibus.hostProgram());
    // Start-up is not the reader's stall: the first round starts once the
    // host has answered.
    host.send(Message{{"command", "extension_version_check"}});
    if (!host.read(std::chrono::seconds(20))) throw std::runtime_error("the host did not start");
    // The first `ime` loads the IBus module and starts mozc while the reader
    // handles the `dir_exists` after it.
    std::vector<double> answering = rounds(host, true);
    Figures base = figuresOf(rounds(host, false));
    std::printf("first ime of the host (loads the module), then dir_exists: %.2f ms\n",
                answering.front());
    print("ime, then dir_exists (IBus answers)", figuresOf(answering), base);

    pid_t daemon = ibus.daemonPid();
    if (daemon <= 0 || ::kill(daemon, SIGSTOP) != 0) throw std::runtime_error("no daemon");
    std::vector<double> held;
    try {
      held = rounds(host, true);
    } catch (...) {
      ::kill(daemon, SIGCONT);
      throw;
    }
    ::kill(daemon, SIGCONT);
    print("ime, then dir_exists (IBus answers nothing)", figuresOf(held), base);
    std::printf("goal: no frame waits more than 100 ms behind ime\n");
    host.closeInput();
    host.wait(std::chrono::seconds(30));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ime_stall: FAILED, no figures: %s\n", e.what());
    return 1;
  }
  return 0;
}
