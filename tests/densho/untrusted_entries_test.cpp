// What another account can put into the shared folder where the host writes
// or reads: links, FIFOs, sockets, huge files, folders pulled away. The real
// host, real folders, the platform's real change notifier.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "tests/densho/bridge_fixture.h"

namespace tandel::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A PATH holding only a recording browser, to see whether a PDF was shown.
struct Browser {
  Browser() {
    const std::string script = bin / "xdg-open";
    writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + record() + "\n");
    ::chmod(script.c_str(), 0755);
  }
  std::string record() const { return bin / "shown"; }
  TempDir bin;
};

TEST(UntrustedEntries, RequestAndCsvFilesAreNotWrittenThroughWhatStandsInTheirPlace) {
  BridgeHost b;
  TempDir outside;
  prepareOutside(outside.path());
  b.swPortInit("T1", "S1");
  b.readAll(milliseconds(100));
  AccessSpy spy({outside.path(), outside / "dir"});
  int n = 0;
  for (const std::string folder : {"csv", "req"}) {
    for (Hostile kind : {Hostile::kLinkToOutsideFile, Hostile::kLinkToOutsideFolder,
                         Hostile::kDanglingLink, Hostile::kFifo, Hostile::kSocket}) {
      SCOPED_TRACE(folder + ": " + hostileName(kind));
      const std::string req = "w" + std::to_string(n++);
      const std::string path =
          folder == "csv" ? b.sub("csv/S1_K_" + req + ".csv") : b.sub("req/S1_K_" + req + ".json");
      plant(kind, path, outside.path());
      Message extra;
      if (folder == "csv") extra["fileContent"] = "a,b";
      b.densho("T1", "S1", "K", req, extra);
      std::optional<Message> reply = b.nextReply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(*reply, (Message{{"command", "densho_error"},
                                 {"request", req},
                                 {"content", folder == "csv" ? kCsvFailed : kCannotMake},
                                 {"filePath", ""}}));
      EXPECT_TRUE(waitForText(hostLog(b.home()), "open " + path + ": not a regular file"));
      struct stat st {};
      EXPECT_EQ(::lstat(path.c_str(), &st), 0) << "left in place";
    }
  }
  EXPECT_EQ(spy.seen(), std::vector<std::string>{});
  EXPECT_EQ(readFileOr(outside / "secret.txt"), "SECRET");
  EXPECT_FALSE(fileExists(outside / "missing"));
  // The files are written beside their names first: nothing of that is left.
  for (const std::string folder : {"csv", "req"}) {
    for (const std::string& name : listDir(b.sub(folder))) {
      EXPECT_NE(name.front(), '.') << folder << "/" << name;
    }
  }

  // A good request still gets its files.
  b.densho("T1", "S1", "K", "good", {{"fileContent", "x"}});
  EXPECT_TRUE(waitForText(b.sub("req/S1_K_good.json"), "S1_K_good.csv"));
}

TEST(UntrustedEntries, OnlyRegularFilesAreReadFromResPdfAndReq) {
  struct Case {
    std::string folder;
    Hostile kind;
  };
  const std::vector<Case> cases = {
      {"res", Hostile::kLinkToOutsideFile},
      {"res", Hostile::kLinkToOutsideFolder},
      {"res", Hostile::kDanglingLink},
      {"res", Hostile::kFifo},
      {"res", Hostile::kSocket},
      {"pdf", Hostile::kLinkToOutsideFile},
      {"pdf", Hostile::kFifo},
      {"req", Hostile::kLinkToOutsideFile},
      {"req", Hostile::kFifo},
      // Another name of a file of the user's: the file itself is regular.
      {"res", Hostile::kHardLinkToOutsideFile},
      {"pdf", Hostile::kHardLinkToOutsideFile},
      {"req", Hostile::kHardLinkToOutsideFile},
  };
  Browser browser;
  BridgeHost b(browser.bin.path());
  TempDir outside;
  prepareOutside(outside.path());
  b.swPortInit("T1", "S1");
  AccessSpy spy({outside.path(), outside / "dir"});
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + ": " + hostileName(c.kind));
    const std::string req = "r" + std::to_string(n++);
    const std::string base = requestInReq(b, req);
    const std::string q = b.sub("req/" + base + ".json");
    const std::string name = base + japanStamp() + (c.folder == "pdf" ? ".pdf" : ".xml");
    const std::string r = b.sub((c.folder == "pdf" ? "pdf/" : "res/") + name);
    Message expected{{"command", "densho_error"}, {"filePath", b.sub("error/" + name)}};
    std::string named = r;
    if (c.folder == "req") {
      ::unlink(q.c_str());
      plant(c.kind, q, outside.path());
      moduleWrites(r, "<ok/>");
      expected["content"] = "リクエストファイル読み込みエラー: " + q;
      named = q;
    } else {
      plant(c.kind, r, outside.path());
      expected["tabId"] = "T1";
      expected["request"] = req;
      expected["content"] = "レスポンスファイル読み込みエラー: " + r;
    }
    std::optional<Message> reply = b.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, expected);
    const std::string why = c.kind == Hostile::kHardLinkToOutsideFile ? ": has other hard links"
                                                                      : ": not a regular file";
    EXPECT_TRUE(waitForText(hostLog(b.home()), "open " + named + why));
    b.readAll(milliseconds(100));
    EXPECT_EQ(listDir(b.sub("error")).size(), 2u * n) << "both filed to error";
  }
  EXPECT_EQ(spy.seen(), std::vector<std::string>{});
  EXPECT_FALSE(fileExists(browser.record())) << "no PDF was shown";
  EXPECT_EQ(readFileOr(outside / "secret.txt"), "SECRET");
}

TEST(UntrustedEntries, FifosNamedLikeResponsesHoldNothingUp) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  for (int i = 0; i < 4; ++i) {
    const std::string base = requestInReq(b, "f" + std::to_string(i));
    plant(Hostile::kFifo, b.sub("res/" + base + japanStamp() + ".xml"), b.home());
  }
  const std::string base = requestInReq(b, "good");
  moduleWrites(b.sub("res/" + base + japanStamp() + ".xml"), "<good/>");
  std::vector<Message> frames = b.readUntil(
      [](const Message& m) { return member(m, "command") == "densho_response"; }, seconds(15));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(member(frames.back(), "content"), "<good/>");

  // The next sw_port_init (which handles what waits in res/) returns and the
  // commands after it are answered.
  b.host().send({{"command", "sw_port_init"},
                 {"tabId", "T1"},
                 {"sessionId", "S1"},
                 {"densho_enabled", "true"},
                 {"densho_dir_path", b.shared()},
                 {"check_save_file", "false"}});
  b.host().send({{"command", "extension_version_check"}});
  frames = b.readUntil([](const Message& m) { return has(m, "version"); }, seconds(20));
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(has(frames.back(), "version"));
}

TEST(UntrustedEntries, OversizeResponseIsFiledWithoutBeingReadWhole) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const std::string base = requestInReq(b, "big");
  const std::string name = base + japanStamp() + ".xml";
  plant(Hostile::kSparse2GiB, b.sub("res/" + name), b.home());
  std::optional<Message> reply = b.nextReply(seconds(20));
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply, (Message{{"command", "densho_error"},
                             {"tabId", "T1"},
                             {"request", "big"},
                             {"filePath", b.sub("error/" + name)},
                             {"content", kTooLarge}}));
  const long peak = peakRssKiB(b.host().pid());
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 512 * 1024) << "KiB at the peak";

  const std::string next = requestInReq(b, "next");
  moduleWrites(b.sub("res/" + next + japanStamp() + ".xml"), "<next/>");
  reply = b.nextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(member(*reply, "content"), "<next/>");
}

TEST(WatchedFolders, RemovedResponseFolderIsMadeAndWatchedAgain) {
  struct Case {
    std::string name;
    std::string folder;
    bool moduleRemakes;  // with the response already in it
  };
  const std::vector<Case> cases = {
      {"res removed", "res", false},
      {"res removed and made again holding a response", "res", true},
      {"pdf removed", "pdf", false},
      {"pdf removed and made again holding a response", "pdf", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Browser browser;
    BridgeHost b(browser.bin.path());
    b.swPortInit("T1", "S1");
    const std::string base = requestInReq(b, "w");
    const std::string dir = b.sub(c.folder);
    const std::string file =
        dir + "/" + base + japanStamp() + (c.folder == "pdf" ? ".pdf" : ".xml");
    std::filesystem::remove_all(dir);
    if (c.moduleRemakes) {
      std::filesystem::create_directory(dir);
      moduleWrites(file, "<w/>");
    } else {
      // The host makes it again.
      for (int i = 0; i < 200 && !std::filesystem::is_directory(dir); ++i) {
        std::this_thread::sleep_for(milliseconds(50));
      }
      ASSERT_TRUE(std::filesystem::is_directory(dir));
      EXPECT_TRUE(waitForText(hostLog(b.home()), "Response folder is watched again: " + dir));
      moduleWrites(file, "<w/>");
    }
    std::optional<Message> reply = b.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(member(*reply, "command"), "densho_response");
    EXPECT_TRUE(
        waitForText(hostLog(b.home()),
                    "Response folder is no longer watched (removed, moved or replaced): " + dir));
  }
}

}  // namespace
}  // namespace tandel::test
