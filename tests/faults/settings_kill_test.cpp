// The host killed with SIGKILL at random points while it rewrites the
// settings file: the file is always a whole old or a whole new version.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "tests/support/host_process.h"

namespace tandel {
namespace {

constexpr const char* kHead = "[Densho]\nExtensionSharedDir=x\n";

// The value written by save_option number n: large enough that writing the
// file takes more than one system call's worth of time.
std::string valueOf(int n) {
  return std::to_string(n) + std::string(64 * 1024, 'v') + std::to_string(n);
}

// Which version the text is: -1 for the starting file, n for write n, or
// -2 for anything else (empty, cut, mixed).
int versionOf(const std::string& text) {
  if (text == kHead) return -1;
  const std::string prefix = std::string(kHead) + "\n[Printer]\nk=";
  if (text.rfind(prefix, 0) != 0 || text.back() != '\n') return -2;
  const std::string value = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  size_t digits = value.find('v');
  if (digits == 0 || digits == std::string::npos) return -2;
  int n = std::stoi(value.substr(0, digits));
  return value == valueOf(n) ? n : -2;
}

TEST(SettingsUnderKill, TheFileIsAlwaysAWholeVersion) {
  test::TempDir home;
  const std::string folder = home / ".TandelCloudExtension";
  const std::string ini = folder + "/TandelCloudExtension.ini";
  ::mkdir(folder.c_str(), 0755);
  test::writeFile(ini, kHead);

  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  SCOPED_TRACE("seed " + std::to_string(seed));
  constexpr int kWrites = 500, kPerRun = 10;
  int newest = -1;  // the newest version seen so far
  int sent = 0;
  int cutShort = 0;  // runs killed before their last write was in place
  while (sent < kWrites) {
    test::HostProcess host(home.path());
    for (int i = 0; i < kPerRun; ++i, ++sent) {
      host.send({{"command", "save_option"},
                 {"printers", R"([{"id":"k","assigned":")" + valueOf(sent) + R"("}])"}});
    }
    // The kill lands anywhere from start-up to after the last write.
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40000)(random)));
    ::kill(host.pid(), SIGKILL);
    test::ExitStatus status = host.wait();
    ASSERT_TRUE(status.exited || status.signal == SIGKILL);

    const std::string text = test::readFileOr(ini, "<missing>");
    const int version = versionOf(text);
    ASSERT_NE(version, -2) << "after write " << sent << ": " << text.size()
                           << " bytes: " << text.substr(0, 120);
    // Versions only move forward: nothing older than what was seen comes back.
    ASSERT_GE(version, newest);
    newest = version;
    if (version < sent - 1) ++cutShort;
  }
  std::printf("%d of %d runs killed before their last write; newest version %d\n", cutShort,
              kWrites / kPerRun, newest);
  // Some writes completed along the way, and some kills hit runs mid-way.
  EXPECT_GE(newest, 0);
  EXPECT_GT(cutShort, 0);
}

}  // namespace
}  // namespace tandel
