// The real host on a private X server: a `save` opens the real save panel,
// which xdotool answers like a member of staff would; the download ends up
// at the chosen path and leaves the downloads folder.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "common/paths.h"
#include "tests/platform/linux/support/desktop.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

using test::HostProcess;
using test::listDir;
using test::readFileOr;
using test::TempDir;

bool waitFor(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(HostSavePanel, ADownloadIsSavedWhereTheUserTypesAndLeavesTheDownloadsFolder) {
  TempDir home;
  const std::string downloads = home / "Downloads/DaradoDovuvOzovuduruDod/downloads";
  const std::string download = downloads + "/tab1&Office&1&紹介状.pdf";
  // Typed in ASCII: xdotool types other characters by remapping keys, which
  // can drop characters on a loaded machine (the panel's own tests type
  // Japanese).
  const std::string target = home / "letters/referral letter.pdf";
  ASSERT_TRUE(makeDirs(downloads).ok());
  ASSERT_TRUE(makeDirs(home / "letters").ok());
  test::writeFile(download, "%PDF-1.4 referral letter");

  HostProcess host(home.path());
  host.send({{"command", "save"}});
  std::vector<std::string> windows = test::waitForWindows(1);
  ASSERT_EQ(windows.size(), 1u) << host.stderrText();
  bool answered = test::pressKeys(windows[0], {"ctrl+a"}) && test::typeText(windows[0], target) &&
                  test::pressKeys(windows[0], {"Return"});
  EXPECT_TRUE(answered);

  EXPECT_TRUE(waitFor([&] { return readFileOr(target) == "%PDF-1.4 referral letter"; }))
      << host.stderrText();
  EXPECT_TRUE(waitFor([&] { return listDir(downloads).empty(); }));
  if (::testing::Test::HasFailure()) test::closeAllWindows();

  // The pass is over: the host reads and answers the next message.
  host.send({{"command", "extension_version_check"}});
  std::optional<Message> reply = host.read(std::chrono::seconds(20));
  ASSERT_TRUE(reply);
  EXPECT_EQ(member(*reply, "version"), "1.0.8");
  EXPECT_EQ(readFileOr(test::hostLog(home.path())).find("ファイル保存エラー"), std::string::npos);
  host.closeInput();
  test::ExitStatus st = host.wait();
  EXPECT_TRUE(st.exited && st.code == 0);
}

}  // namespace
}  // namespace tandel

int main(int argc, char** argv) {
  return tandel::test::runDesktopTests(argc, argv);
}
