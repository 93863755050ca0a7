// The claim-file transfer over real folders, on its own thread, with the
// panel and dialogs scripted.
#include "host/handoff/receipt_transfer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "common/paths.h"
#include "host/download_dir.h"
#include "host/settings.h"
#include "tests/handoff/scripted_ui.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

using platform::DialogAnswer;
using platform::DialogKind;
using test::after;
using test::cancel;
using test::choose;
using test::contentOf;
using test::fileExists;
using test::listDir;
using test::writeFile;
using Lines = std::vector<std::string>;

class ReceiptTransferTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makeDirs(receipt).ok()); }

  void claim(const std::string& name) { writeFile(receipt + "/" + name, "claim " + name); }
  std::string inReceipt(const std::string& name) { return receipt + "/" + name; }

  // Starts a transfer and waits for its end.
  void run(ReceiptTransfer& t, const std::string& destination) {
    t.moveReceiptFile(destination);
    ASSERT_TRUE(waitIdle(t));
  }
  static bool waitIdle(const ReceiptTransfer& t) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (t.running()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  std::string missingLine() { return "レセ電ファイル保存先が存在しません: " + checker; }

  test::TempDir home;
  Settings settings{home / "settings.ini"};
  DownloadDir downloadDir{home / "Downloads", settings};
  const std::string receipt = home / "Downloads/DaradoDovuvOzovuduruDod/receipt";
  const std::string checker = home / "checker";  // the claim checker's folder
  const std::string elsewhere = home / "elsewhere";
  test::ScriptedUi ui;
  test::ErrorLog log{home / "error.log"};
  ReceiptTransfer transfer{downloadDir, ui};
};

TEST_F(ReceiptTransferTest, MovesEveryClaimFileIntoTheCheckersFolderWithoutAsking) {
  const char* claims[] = {"A_B_C.UKE", "A_B_C.uke", "A_B_C.Uke", "1_2_3.uKe"};
  const char* others[] = {"A_B.UKE", "A_B_C_D.UKE", "A_B_C.UKE.txt", "notes.txt"};
  for (const char* n : claims) claim(n);
  for (const char* n : others) claim(n);
  ASSERT_TRUE(makeDirs(inReceipt("X_Y_Z.UKE")).ok());
  ASSERT_TRUE(makeDirs(checker).ok());

  run(transfer, checker);

  for (const char* n : claims) EXPECT_EQ(contentOf(checker + "/" + n), "claim " + std::string(n));
  EXPECT_EQ(listDir(receipt),
            (Lines{"A_B.UKE", "A_B_C.UKE.txt", "A_B_C_D.UKE", "X_Y_Z.UKE", "notes.txt"}));
  EXPECT_TRUE(ui.suggestions().empty());
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(ReceiptTransferTest, WithoutTheCheckersFolderEachFileGoesThroughThePanelInByteOrder) {
  claim("C_1_x.UKE");
  claim("B_1_x.UKE");
  claim("A_1_x.UKE");
  ASSERT_TRUE(makeDirs(elsewhere + "/readonly").ok());
  ::chmod((elsewhere + "/readonly").c_str(), 0555);
  ui.panels({cancel(), choose(elsewhere + "/readonly/B"), choose(elsewhere + "/B"),
             choose(elsewhere + "/readonly/C")});
  ui.dialogs({DialogAnswer::kOk, DialogAnswer::kExtra});
  {
    test::WithoutPermissionOverride asUser;
    run(transfer, checker);
  }

  EXPECT_EQ(ui.suggestions(), (Lines{"A_1_x.UKE", "B_1_x.UKE", "B_1_x.UKE", "C_1_x.UKE"}));
  const std::string errB = "open " + elsewhere + "/readonly/B: Permission denied";
  const std::string errC = "open " + elsewhere + "/readonly/C: Permission denied";
  EXPECT_EQ(log.messages(), (Lines{missingLine(), missingLine(), "ファイル保存エラー: " + errB,
                                   missingLine(), missingLine(), "ファイル保存エラー: " + errC}));
  ASSERT_EQ(ui.shown().size(), 2u);
  EXPECT_EQ(ui.shown()[0].text, "ファイルを保存できませんでした。B_1_x.UKE" + errB);
  EXPECT_EQ(ui.shown()[1].text, "ファイルを保存できませんでした。C_1_x.UKE" + errC);
  for (const platform::DialogRequest& d : ui.shown()) {
    EXPECT_EQ(d.kind, DialogKind::kWarning);
    EXPECT_EQ(d.title, "エラー");
    EXPECT_EQ(d.okLabel, "再試行");
    EXPECT_EQ(d.extraLabel, "キャンセル");
  }
  EXPECT_EQ(contentOf(elsewhere + "/B"), "claim B_1_x.UKE");
  EXPECT_TRUE(listDir(receipt).empty());  // A cancelled, B saved, C cancelled
  EXPECT_EQ(ui.unscripted(), 0);
}

TEST_F(ReceiptTransferTest, ACheckersFolderThatAppearsMidRunTakesTheRemainingFiles) {
  claim("A_1_x.UKE");
  claim("B_1_x.UKE");
  claim("C_1_x.UKE");
  ASSERT_TRUE(makeDirs(elsewhere).ok());
  ui.panels({after([&] { ASSERT_TRUE(makeDirs(checker).ok()); }, choose(elsewhere + "/A"))});

  run(transfer, checker);

  EXPECT_EQ(ui.suggestions(), (Lines{"A_1_x.UKE"}));
  EXPECT_EQ(log.messages(), (Lines{missingLine()}));
  EXPECT_EQ(contentOf(elsewhere + "/A"), "claim A_1_x.UKE");
  EXPECT_EQ(listDir(checker), (Lines{"B_1_x.UKE", "C_1_x.UKE"}));
  EXPECT_TRUE(listDir(receipt).empty());
}

TEST_F(ReceiptTransferTest, ASecondRequestWhileOneRunsIsDroppedButItsFilesAreTaken) {
  claim("A_1_x.UKE");
  ASSERT_TRUE(makeDirs(elsewhere).ok());
  std::mutex mu;
  std::condition_variable cv;
  bool inPanel = false, release = false;  // guarded by mu
  ui.panels({after(
                 [&] {
                   std::unique_lock lock(mu);
                   inPanel = true;
                   cv.notify_all();
                   cv.wait(lock, [&] { return release; });
                 },
                 choose(elsewhere + "/A")),
             choose(elsewhere + "/B")});
  transfer.moveReceiptFile(checker);
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return inPanel; }));
  }
  // Meanwhile: a request for another destination that exists, and a new
  // claim file.
  const std::string other = home / "other";
  ASSERT_TRUE(makeDirs(other).ok());
  transfer.moveReceiptFile(other);
  EXPECT_TRUE(transfer.running());
  claim("B_1_x.UKE");
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(waitIdle(transfer));

  EXPECT_TRUE(listDir(other).empty());
  EXPECT_EQ(ui.suggestions(), (Lines{"A_1_x.UKE", "B_1_x.UKE"}));
  EXPECT_EQ(listDir(elsewhere), (Lines{"A", "B"}));
  EXPECT_TRUE(listDir(receipt).empty());

  // Once it has ended, a request starts a new transfer.
  claim("C_1_x.UKE");
  run(transfer, other);
  EXPECT_EQ(listDir(other), (Lines{"C_1_x.UKE"}));
}

TEST_F(ReceiptTransferTest, AFailedCopyIsTriedOncePerRun) {
  claim("A_1_x.UKE");
  claim("B_1_x.UKE");
  ASSERT_TRUE(makeDirs(checker).ok());
  ::chmod(checker.c_str(), 0555);
  const Lines once = {"ファイル移動エラー: open " + checker + "/A_1_x.UKE: Permission denied",
                      "ファイル移動エラー: open " + checker + "/B_1_x.UKE: Permission denied"};
  {
    test::WithoutPermissionOverride asUser;
    run(transfer, checker);
    EXPECT_EQ(log.messages(), once);
    run(transfer, checker);  // the next run tries them again
  }
  Lines twice = once;
  twice.insert(twice.end(), once.begin(), once.end());
  EXPECT_EQ(log.messages(), twice);
  EXPECT_EQ(listDir(receipt), (Lines{"A_1_x.UKE", "B_1_x.UKE"}));
  EXPECT_TRUE(ui.suggestions().empty());
}

TEST_F(ReceiptTransferTest, AClaimFileThatCannotBeDeletedIsHandledOncePerRun) {
  claim("A_1_x.UKE");
  claim("B_1_x.UKE");
  ::chmod(receipt.c_str(), 0555);
  ui.panels({choose(elsewhere + "/A"), cancel()});
  ASSERT_TRUE(makeDirs(elsewhere).ok());
  {
    test::WithoutPermissionOverride asUser;
    run(transfer, checker);  // through the panel: one saved, one cancelled
    EXPECT_EQ(ui.suggestions(), (Lines{"A_1_x.UKE", "B_1_x.UKE"}));
    ASSERT_TRUE(makeDirs(checker).ok());
    run(transfer, checker);  // straight into the folder
  }
  EXPECT_EQ(ui.unscripted(), 0);
  EXPECT_EQ(contentOf(elsewhere + "/A"), "claim A_1_x.UKE");
  EXPECT_EQ(listDir(checker), (Lines{"A_1_x.UKE", "B_1_x.UKE"}));
  EXPECT_EQ(listDir(receipt), (Lines{"A_1_x.UKE", "B_1_x.UKE"}));
}

TEST_F(ReceiptTransferTest, AnEmptyDestinationIsLoggedOnlyWhenTheReceiptFolderExists) {
  claim("A_1_x.UKE");
  run(transfer, "");
  EXPECT_EQ(log.messages(), (Lines{"レセ電ファイル保存先パスが指定されていません"}));

  ::unlink(inReceipt("A_1_x.UKE").c_str());
  ::rmdir(receipt.c_str());
  run(transfer, "");
  run(transfer, checker);
  EXPECT_EQ(log.messages().size(), 1u);
  EXPECT_TRUE(ui.suggestions().empty());
}

TEST_F(ReceiptTransferTest, WithoutADisplayNothingIsDeletedAndTheRunEnds) {
  claim("A_1_x.UKE");
  claim("B_1_x.UKE");
  ASSERT_TRUE(makeDirs(elsewhere + "/readonly").ok());
  ::chmod((elsewhere + "/readonly").c_str(), 0555);

  ui.panels({test::noDisplay()});
  run(transfer, checker);
  EXPECT_EQ(log.messages(),
            (Lines{missingLine(), "ファイル保存エラー: no display to show the save panel on"}));

  ui.panels({choose(elsewhere + "/readonly/A")});  // and no dialog can be shown
  {
    test::WithoutPermissionOverride asUser;
    run(transfer, checker);
  }
  EXPECT_EQ(log.messages().back(), "no display to show the dialog on");
  EXPECT_EQ(ui.suggestions(), (Lines{"A_1_x.UKE", "A_1_x.UKE"}));
  EXPECT_EQ(listDir(receipt), (Lines{"A_1_x.UKE", "B_1_x.UKE"}));
}

TEST_F(ReceiptTransferTest, TheReceiptFolderAsItsOwnDestinationLosesNothing) {
  claim("A_1_x.UKE");
  run(transfer, receipt);
  EXPECT_EQ(contentOf(inReceipt("A_1_x.UKE")), "claim A_1_x.UKE");
  ASSERT_EQ(log.messages().size(), 1u);
  EXPECT_EQ(log.messages()[0].rfind("ファイル移動エラー: ", 0), 0u) << log.messages()[0];
}

}  // namespace
}  // namespace tandel
