// The fuzzers' seed corpora replayed against the real host: the frame seeds
// as bytes on its input, all over one pipe; the settings seeds as its
// settings file, followed by a few commands. No crash, and every request
// that has a reply and is not oversize is answered.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/message.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMaxBody = 1048576;  // larger bodies are oversize

// The commands that always answer, with the message they got.
const std::set<std::string> kAnswered = {"init", "sw_port_init", "dir_exists",
                                         "extension_version_check", "setup_option"};

// The files of one corpus, in name order.
std::vector<std::string> seedsOf(const std::string& fuzzer) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(std::string(TANDEL_SEED_DIR) + "/" + fuzzer)) {
    if (e.is_regular_file()) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Stream {
  std::vector<std::string> bodies;  // the whole frames' bodies
  std::string tail;                 // bytes after the last whole frame
};

// A seed of fuzz_frames is what the host's input carries: frames of a
// 4-byte native-order length and a body, possibly cut short at the end.
Stream framesOf(const std::string& bytes) {
  Stream s;
  size_t at = 0;
  while (bytes.size() - at >= 4) {
    uint32_t n;
    std::memcpy(&n, bytes.data() + at, 4);
    if (bytes.size() - at - 4 < n) break;
    s.bodies.push_back(bytes.substr(at + 4, n));
    at += 4 + n;
  }
  s.tail = bytes.substr(at);
  return s;
}

// Reads replies until the probe's; whether one of them answers `command`.
// A reply is the request's message with members added.
bool answeredBeforeProbe(test::HostProcess& host, const std::string& command,
                         const std::string& probe) {
  bool answered = false;
  while (std::optional<Message> m = host.read()) {
    if (member(*m, "tabId") == probe && member(*m, "command") == "extension_version_check") {
      return answered;
    }
    if (member(*m, "command") == command) answered = true;
  }
  ADD_FAILURE() << "no reply to the probe " << probe;
  return false;
}

std::map<std::string, std::string> noScheduler(const test::TempDir& home) {
  return {{"CUPS_SERVER", home / "no-scheduler.sock"}};
}

TEST(Replay, FrameSeedsOverOnePipe) {
  test::TempDir home;
  test::HostProcess host(home.path(), noScheduler(home));
  std::string lastTail;
  int sent = 0, checked = 0;
  for (const std::string& seed : seedsOf("fuzz_frames")) {
    SCOPED_TRACE(seed);
    Stream s = framesOf(test::readFileOr(seed));
    for (const std::string& body : s.bodies) {
      host.writeRaw(test::frame(body));
      const std::string probe = "replay-probe-" + std::to_string(sent++);
      host.send({{"command", "extension_version_check"}, {"tabId", probe}});
      // Only an object can carry a command (and decoding anything else here
      // would only log the decoder's complaint a second time).
      const size_t first = body.find_first_not_of(" \t\r\n");
      const bool object = first != std::string::npos && body[first] == '{';
      const std::string command = object ? member(decodeMessage(body), "command") : "";
      const bool answered = answeredBeforeProbe(host, command, probe);
      if (body.size() <= kMaxBody && kAnswered.count(command)) {
        EXPECT_TRUE(answered) << command << " in " << body.substr(0, 200);
        ++checked;
      }
    }
    if (!s.tail.empty()) lastTail = s.tail;
  }
  // One stream can end cut short: the last seed's cut-off frame goes last.
  host.writeRaw(lastTail);
  std::printf("%d frames replayed, %d of them answered requests\n", sent, checked);
  EXPECT_GT(checked, 0);
  // The destructor closes the input and expects a clean exit.
}

TEST(Replay, SettingsSeedsAsTheSettingsFile) {
  for (const std::string& seed : seedsOf("fuzz_ini")) {
    SCOPED_TRACE(seed);
    test::TempDir home;
    fs::create_directories(home / ".TandelCloudExtension");
    test::writeFile(home / ".TandelCloudExtension/TandelCloudExtension.ini",
                    test::readFileOr(seed));
    // Relative folders in a seed land in the test's own folder.
    const fs::path before = fs::current_path();
    fs::current_path(home.path());
    {
      test::HostProcess host(home.path(), noScheduler(home));
      const std::vector<Message> requests = {
          {{"command", "init"}, {"tabId", "1"}},
          {{"command", "setup_option"}, {"tabId", "2"}},
          {{"command", "save_option"}, {"printers", R"([{"id":"k","assigned":"Office"}])"}},
          {{"command", "dir_exists"}, {"tabId", "3"}, {"value", home.path()}},
          {{"command", "setup_option"}, {"tabId", "4"}},
      };
      int n = 0;
      for (const Message& m : requests) {
        host.send(m);
        const std::string probe = "ini-probe-" + std::to_string(n++);
        host.send({{"command", "extension_version_check"}, {"tabId", probe}});
        const bool answered = answeredBeforeProbe(host, member(m, "command"), probe);
        EXPECT_EQ(answered, kAnswered.count(member(m, "command")) == 1) << member(m, "command");
      }
    }
    fs::current_path(before);
  }
}

}  // namespace
}  // namespace tandel
