// Fault injection on the bridge's folders with the real host: hostile
// entries in csv, req, res, pdf, error and complete, and the shared folder
// pulled away while responses are in flight. Outcome every time: no hang,
// no crash, nothing outside the shared folder touched, a log line naming
// the entry, and later good files still handled.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "tests/densho/bridge_fixture.h"

namespace tandel::test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

Message swPortInit(const BridgeHost& b) {
  return {{"command", "sw_port_init"},
          {"tabId", "T1"},
          {"sessionId", "S1"},
          {"densho_enabled", "true"},
          {"densho_dir_path", b.shared()},
          {"check_save_file", "false"}};
}

bool isAnswer(const Message& m) {
  return member(m, "command") == "densho_response" || member(m, "command") == "densho_error";
}

// The host ends on the end of its input with status 0: it never crashed.
void endsCleanly(BridgeHost& b) {
  b.host().closeInput();
  ExitStatus st = b.host().wait(seconds(15));
  EXPECT_TRUE(st.exited) << "signal " << st.signal;
  EXPECT_EQ(st.code, 0);
}

TEST(BridgeFaults, HostileEntries) {
  const bool root = ::geteuid() == 0;
  if (root) std::printf("running as root: files without read permission are readable, not tried\n");
  std::vector<Hostile> kinds = {Hostile::kLinkToOutsideFile,
                                Hostile::kLinkToOutsideFolder,
                                Hostile::kDanglingLink,
                                Hostile::kFifo,
                                Hostile::kSocket,
                                Hostile::kSparse2GiB};
  if (!root) kinds.push_back(Hostile::kUnreadable);

  TempDir bin;  // PATH: a browser stand-in that records what it shows
  const std::string shown = bin / "shown";
  writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + shown + "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  BridgeHost b(bin.path());
  TempDir outside;
  prepareOutside(outside.path());
  b.swPortInit("T1", "S1");
  AccessSpy spy({outside.path(), outside / "dir"});
  const std::string log = hostLog(b.home());
  int n = 0;

  // Where the host writes: csv/ and req/. A regular file (the sparse one) is
  // truncated and written as usual; anything else is refused and left.
  for (const std::string folder : {"csv", "req"}) {
    for (Hostile kind : kinds) {
      SCOPED_TRACE(folder + ": " + hostileName(kind));
      const std::string req = "w" + std::to_string(n++);
      const std::string path =
          b.sub(folder + "/S1_K_" + req + (folder == "csv" ? ".csv" : ".json"));
      plant(kind, path, outside.path());
      Message extra;
      if (folder == "csv") extra["fileContent"] = "a,b";
      b.densho("T1", "S1", "K", req, extra);
      if (kind == Hostile::kSparse2GiB) {
        // The new file takes the name in one step: waited for by its size,
        // as reading the 2 GiB one that still stands there takes long.
        const std::string q = b.sub("req/S1_K_" + req + ".json");
        auto deadline = std::chrono::steady_clock::now() + seconds(15);
        std::error_code ec;
        while ((!fs::exists(q, ec) || fs::file_size(q, ec) > 1000) &&
               std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(milliseconds(10));
        }
        EXPECT_NE(readFileOr(q).find("densho"), std::string::npos);
        EXPECT_LT(fs::file_size(path), 1000u);
        continue;
      }
      std::optional<Message> reply = b.nextReply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(member(*reply, "content"), folder == "csv" ? kCsvFailed : kCannotMake);
      EXPECT_TRUE(waitForText(log, "open " + path + ": ")) << "a line naming it";
    }
  }

  // Where the host reads: res/ and pdf/ (responses) and req/ (the request
  // of a response). Each gets the reply for a file that cannot be read, or
  // the too-large one, and both files go to error/.
  for (const std::string folder : {"res", "pdf", "req"}) {
    for (Hostile kind : kinds) {
      SCOPED_TRACE(folder + " read: " + hostileName(kind));
      const std::string req = "r" + std::to_string(n++);
      const std::string base = requestInReq(b, req);
      const std::string q = b.sub("req/" + base + ".json");
      const std::string name = base + japanStamp() + (folder == "pdf" ? ".pdf" : ".xml");
      const std::string r = b.sub((folder == "pdf" ? "pdf/" : "res/") + name);
      std::string named = r, content = "レスポンスファイル読み込みエラー: " + r;
      if (folder == "req") {
        ::unlink(q.c_str());
        plant(kind, q, outside.path());
        moduleWrites(r, "<ok/>");
        named = q;
        content = "リクエストファイル読み込みエラー: " + q;
      } else {
        plant(kind, r, outside.path());
        if (kind == Hostile::kSparse2GiB) content = folder == "pdf" ? "" : kTooLarge;
      }
      std::optional<Message> reply = b.nextReply(seconds(15));
      ASSERT_TRUE(reply);
      EXPECT_EQ(member(*reply, "content"), content);
      if (folder == "pdf" && kind == Hostile::kSparse2GiB) {
        // A regular PDF is shown, not read.
        EXPECT_EQ(member(*reply, "filePath"), b.sub("complete/" + name));
        EXPECT_TRUE(waitForText(shown, b.sub("complete/" + name)));
      } else {
        EXPECT_EQ(member(*reply, "filePath"), b.sub("error/" + name));
        EXPECT_TRUE(waitForText(log, named)) << "a line naming it";
      }
    }
  }

  // Where the host files responses away: what stands at the target's name in
  // error/ or complete/ is replaced by the move, never followed; a folder
  // there keeps the response in res/ with the move's error line.
  for (const std::string folder : {"complete", "error"}) {
    for (Hostile kind : {Hostile::kLinkToOutsideFile, Hostile::kLinkToOutsideFolder,
                         Hostile::kDanglingLink, Hostile::kFifo}) {
      SCOPED_TRACE(folder + " target: " + hostileName(kind));
      const std::string req = "t" + std::to_string(n++);
      const std::string base = requestInReq(b, req);
      const std::string ext = folder == "complete" ? ".xml" : ".err";
      const std::string name = base + japanStamp() + ext;
      plant(kind, b.sub(folder + "/" + name), outside.path());
      moduleWrites(b.sub("res/" + name), "<t/>");
      std::optional<Message> reply = b.nextReply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(member(*reply, "filePath"), b.sub(folder + "/" + name));
      EXPECT_EQ(readFileOr(b.sub(folder + "/" + name)), "<t/>");
    }
    SCOPED_TRACE(folder + " target: a folder");
    const std::string base = requestInReq(b, "d" + std::to_string(n++));
    const std::string name = base + japanStamp() + (folder == "complete" ? ".xml" : ".err");
    fs::create_directory(b.sub(folder + "/" + name));
    moduleWrites(b.sub("res/" + name), "<t/>");
    std::optional<Message> reply = b.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(member(*reply, "filePath"), b.sub("res/" + name));
    EXPECT_TRUE(waitForText(log, "レスポンスファイル移動エラー: rename " + b.sub("res/" + name)));
  }

  // Odd names in res/: a newline and 255 bytes are answered like any other;
  // a name that is not UTF-8 matches no request and stays.
  {
    SCOPED_TRACE("odd names");
    const std::string badUtf8 = b.sub("res/S1_K_bad\xff\xfe" + japanStamp() + ".xml");
    moduleWrites(badUtf8, "<bad/>");
    for (const std::string& req : {std::string("new\nline"), std::string(236, 'L')}) {
      const std::string base = requestInReq(b, req);
      const std::string name = base + japanStamp() + ".xml";
      moduleWrites(b.sub("res/" + name), "<odd/>");
      std::optional<Message> reply = b.nextReply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(member(*reply, "content"), "<odd/>");
      EXPECT_EQ(member(*reply, "filePath"), b.sub("complete/" + name));
    }
    EXPECT_EQ(readFileOr(badUtf8), "<bad/>");
  }

  // complete/ itself replaced by a link to a folder outside: nothing is
  // moved there; the response stays in res/ with the move's error line.
  {
    SCOPED_TRACE("complete is a link to a folder outside");
    fs::rename(b.sub("complete"), b.sub("complete.away"));
    fs::create_directory_symlink(outside / "dir", b.sub("complete"));
    const std::string base = requestInReq(b, "linked");
    const std::string name = base + japanStamp() + ".xml";
    moduleWrites(b.sub("res/" + name), "<linked/>");
    std::optional<Message> reply = b.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(member(*reply, "content"), "<linked/>");
    EXPECT_EQ(member(*reply, "filePath"), b.sub("res/" + name));
    EXPECT_TRUE(waitForText(log, "open " + b.sub("complete") + ": not a folder"));
    fs::remove(b.sub("complete"));
    fs::rename(b.sub("complete.away"), b.sub("complete"));
  }

  // Everything waiting is looked at again by sw_port_init, and the reader
  // goes on to the next command.
  b.host().send(swPortInit(b));
  b.host().send({{"command", "extension_version_check"}});
  std::vector<Message> frames =
      b.readUntil([](const Message& m) { return has(m, "version"); }, seconds(30));
  ASSERT_FALSE(frames.empty());
  EXPECT_TRUE(has(frames.back(), "version"));

  // A good response after all of it.
  const std::string base = requestInReq(b, "good");
  moduleWrites(b.sub("res/" + base + japanStamp() + ".xml"), "<good/>");
  frames =
      b.readUntil([](const Message& m) { return member(m, "content") == "<good/>"; }, seconds(10));
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(member(frames.back(), "command"), "densho_response");

  EXPECT_EQ(spy.seen(), std::vector<std::string>{}) << "nothing outside touched";
  EXPECT_EQ(readFileOr(outside / "secret.txt"), "SECRET");
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "missing")));
  endsCleanly(b);
}

enum class PullAway { kRemovedAndMadeAgain, kMovedAwayAndBack, kReplacedByLink };

TEST(BridgeFaults, SharedFolderPulledAway) {
  const std::vector<std::pair<std::string, PullAway>> cases = {
      {"removed and made again", PullAway::kRemovedAndMadeAgain},
      {"moved away and back", PullAway::kMovedAwayAndBack},
      {"replaced by a link to a folder outside", PullAway::kReplacedByLink},
  };
  for (const auto& [caseName, how] : cases) {
    SCOPED_TRACE(caseName);
    BridgeHost b;
    TempDir outside;
    b.swPortInit("T1", "S1");
    const std::string away = b.home() + "/away";
    const std::string s = b.shared();
    std::vector<std::string> bases;
    for (const std::string r : {"a", "b", "c"}) bases.push_back(requestInReq(b, r));
    // One response is in flight as the folder goes.
    moduleWrites(b.sub("res/" + bases[0] + japanStamp() + ".xml"), "<a/>");

    if (how == PullAway::kRemovedAndMadeAgain) {
      fs::copy(b.sub("req"), away);  // the module's copy of what it was asked
      fs::remove_all(s);
    } else {
      fs::rename(s, away);
    }
    // Whatever comes of the one in flight, the host stays well.
    EXPECT_TRUE(waitForText(hostLog(b.home()), "Response folder is no longer watched"));

    std::unique_ptr<AccessSpy> spy;
    if (how == PullAway::kReplacedByLink) {
      // The folder outside looks like a shared folder with an answer to b.
      for (const std::string sub : {"res", "req", "pdf", "csv", "complete", "error"}) {
        fs::create_directory(outside / sub);
      }
      writeFile(outside / ("req/" + bases[1] + ".json"), R"({"tabId":"T1","request":"b"})");
      writeFile(outside / ("res/" + bases[1] + japanStamp() + ".xml"), "<SECRET/>");
      fs::create_directory_symlink(outside.path(), s);
      spy = std::make_unique<AccessSpy>(std::vector<std::string>{outside.path(), outside / "res",
                                                                 outside / "req", outside / "csv"});
      EXPECT_TRUE(waitForText(hostLog(b.home()), "cannot be watched again yet"));
      // Requests and sw_port_init while the link stands write and read
      // nothing through it.
      b.densho("T1", "S1", "K", "x");
      std::optional<Message> reply = b.nextReply();
      ASSERT_TRUE(reply);
      EXPECT_EQ(member(*reply, "content"), kCannotMake);
      b.host().send(swPortInit(b));
      b.host().send({{"command", "extension_version_check"}});
      std::vector<Message> frames =
          b.readUntil([](const Message& m) { return has(m, "version"); }, seconds(20));
      ASSERT_FALSE(frames.empty());
      for (const Message& m : replies(frames)) EXPECT_FALSE(isAnswer(m)) << member(m, "content");
      fs::remove(s);
    }
    b.readAll(milliseconds(100));

    // The folder is back with the answers to b and c.
    if (how == PullAway::kRemovedAndMadeAgain) {
      fs::create_directories(s + "/res");
      fs::copy(away, s + "/req");
    }
    const std::string dir = how == PullAway::kRemovedAndMadeAgain ? s : away;
    moduleWrites(dir + "/res/" + bases[1] + japanStamp() + ".xml", "<b/>");
    moduleWrites(dir + "/res/" + bases[2] + japanStamp() + ".xml", "<c/>");
    if (how != PullAway::kRemovedAndMadeAgain) fs::rename(away, s);

    std::map<std::string, std::string> answered;  // request -> content
    std::vector<Message> frames = b.readUntil(
        [&](const Message& m) {
          if (member(m, "command") == "densho_response")
            answered[member(m, "request")] = member(m, "content");
          return answered.count("b") && answered.count("c");
        },
        seconds(15));
    EXPECT_EQ(answered["b"], "<b/>");
    EXPECT_EQ(answered["c"], "<c/>");
    if (spy) {
      EXPECT_EQ(spy->seen(), std::vector<std::string>{}) << "nothing outside touched";
    }
    endsCleanly(b);
  }
}

}  // namespace
}  // namespace tandel::test
