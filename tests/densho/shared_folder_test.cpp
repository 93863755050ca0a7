// The shared folder as the extension's options move it, with the watcher
// notices that follow, against the real host.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/densho/bridge_fixture.h"

namespace tandel::test {
namespace {

using std::chrono::milliseconds;

const std::vector<std::string> kSubfolders = {"complete", "csv", "error", "pdf", "req", "res"};

std::string settingsFile(const BridgeHost& b) {
  return b.home() + "/.TandelCloudExtension/TandelCloudExtension.ini";
}

Message options(const std::string& command, const std::string& path) {
  return {{"command", command},       {"tabId", "T1"},           {"sessionId", "S1"},
          {"densho_enabled", "true"}, {"densho_dir_path", path}, {"check_save_file", "false"}};
}

TEST(SharedFolder, ExistsRightAfterTheFirstStart) {
  BridgeHost b;
  b.host().send({{"command", "extension_version_check"}});
  ASSERT_TRUE(b.host().read());
  EXPECT_EQ(listDir(b.shared()), kSubfolders);
  EXPECT_NE(readFileOr(settingsFile(b)).find("ExtensionSharedDir"), std::string::npos);
}

TEST(SharedFolder, SamePathOnlyStartsTheWatcherOnce) {
  BridgeHost b;
  std::vector<Message> frames = b.swPortInit("T1", "S1");
  const std::string before = readFileOr(settingsFile(b));
  for (const Message& m : frames) {
    if (isNotice(m)) {
      EXPECT_EQ(m.size(), 2u) << "a notice without a tab has command and content";
    }
  }
  EXPECT_EQ(noticeTexts(frames),
            (std::vector<std::string>{"監視中フォルダ", b.sub("res"), b.sub("pdf")}));
  // A watcher runs: nothing is started again, nothing is said.
  b.host().send(options("sw_port_init", b.shared()));
  frames = b.readAll(milliseconds(500));
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(noticeTexts(frames), std::vector<std::string>{});
  EXPECT_EQ(readFileOr(settingsFile(b)), before);
}

TEST(SharedFolder, NewPathMovesFoldersSettingsAndWatcher) {
  for (const std::string command : {"sw_port_init", "save_option"}) {
    SCOPED_TRACE(command);
    BridgeHost b;
    b.swPortInit("T1", "S1");
    const std::string moved = b.dir() / "新しい 連携";
    b.host().send(options(command, moved));
    std::vector<Message> frames = b.readUntil(
        [&](const Message& m) { return member(m, "content") == "電処: " + moved + "/pdf"; });
    std::vector<std::string> want = {"電処連携フォルダ変更:" + moved,
                                     "監視チャンネル クローズ",
                                     "レスポンス監視を停止",
                                     "watchLoop終了",
                                     "監視中フォルダ",
                                     moved + "/res",
                                     moved + "/pdf"};
    EXPECT_EQ(noticeTexts(frames), want);
    EXPECT_EQ(listDir(moved), kSubfolders);
    EXPECT_NE(readFileOr(settingsFile(b)).find("ExtensionSharedDir=" + moved), std::string::npos)
        << readFileOr(settingsFile(b));
    b.host().send({{"command", "setup_option"}});
    std::optional<Message> reply = b.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(member(*reply, "densho_dir_path"), moved);

    // The new watcher keeps running after the old one has gone: a response
    // in the new folder is answered.
    b.densho("T1", "S1", "K", "sign");
    ASSERT_TRUE(waitForText(moved + "/req/S1_K_sign.json", "sign"));
    b.readAll(milliseconds(100));
    moduleWrites(moved + "/res/S1_K_sign" + japanStamp() + ".xml", "<ok/>");
    reply = b.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(member(*reply, "command"), "densho_response");
    EXPECT_EQ(member(*reply, "content"), "<ok/>");
  }
}

TEST(SharedFolder, DisabledOrMissingPathStopsTheWatcher) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  // Missing path: the watcher stops (its notices still go out), the line is logged.
  Message m = options("sw_port_init", "");
  m.erase("densho_dir_path");
  b.host().send(m);
  std::vector<Message> frames = b.readAll(milliseconds(500));
  EXPECT_EQ(noticeTexts(frames),
            (std::vector<std::string>{"監視チャンネル クローズ", "レスポンス監視を停止",
                                      "watchLoop終了"}));
  EXPECT_TRUE(waitForText(hostLog(b.home()), "VEVUZIvivedezaveduzozerivedi"));

  // Disabled ("True" is not "true"): stopped without a word.
  b.swPortInit("T1", "S1");
  m = options("save_option", b.shared());
  m["densho_enabled"] = "True";
  b.host().send(m);
  EXPECT_TRUE(b.host().silentFor(milliseconds(500)));
  // The watcher had stopped: enabling again starts a fresh one.
  EXPECT_EQ(noticeTexts(b.swPortInit("T1", "S1")),
            (std::vector<std::string>{"監視中フォルダ", b.sub("res"), b.sub("pdf")}));
}

TEST(SharedFolder, EmptyPathIsANewFolderThatCannotBeCreated) {
  BridgeHost b;
  b.host().send(options("sw_port_init", ""));
  std::vector<Message> frames =
      b.readUntil([](const Message& m) { return member(m, "command") == "densho_error"; });
  EXPECT_EQ(noticeTexts(frames), std::vector<std::string>{"電処連携フォルダ変更:"});
  EXPECT_EQ(frames.back(), (Message{{"command", "densho_error"},
                                    {"request", ""},
                                    {"content", "電子処方箋拡張連携フォルダが存在しません。"},
                                    {"filePath", ""}}));
  EXPECT_TRUE(waitForText(hostLog(b.home()), "電子処方箋拡張連携フォルダを作成できませんでした: "));
  EXPECT_EQ(readFileOr(hostLog(b.home())).find("CSV連携フォルダ"), std::string::npos);
}

TEST(SharedFolder, DeletedFolderIsReportedWhenTheWatcherStarts) {
  BridgeHost b;
  b.host().send({{"command", "extension_version_check"}});
  ASSERT_TRUE(b.host().read());  // started up
  std::filesystem::remove_all(b.shared());
  b.host().send(options("sw_port_init", b.shared()));
  std::optional<Message> reply = b.nextReply();  // the os reply
  ASSERT_TRUE(reply);
  reply = b.nextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (Message{{"command", "densho_error"},
                             {"request", ""},
                             {"content", "電子処方箋拡張連携フォルダが存在しません。"},
                             {"filePath", b.shared()}}));
}

}  // namespace
}  // namespace tandel::test
