// densho requests against the real host: the files in csv/ and req/, the
// host-answered checks and every refusal.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "common/json.h"
#include "tests/densho/bridge_fixture.h"

namespace tandel::test {
namespace {

Message readRequestFile(const std::string& path) {
  std::string text = readFileOr(path);
  EXPECT_FALSE(text.empty()) << path;
  return decodeMessage(text);
}

std::set<std::string> allFiles(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_directory()) out.insert(e.path().string());
  }
  return out;
}

// With the bridge enabled and no watcher running: a sw_port_init without a
// folder path turns notices on and stops the watcher.
void enableWithoutWatcher(BridgeHost& b, const std::string& tab, const std::string& session) {
  b.host().send({{"command", "sw_port_init"},
                 {"tabId", tab},
                 {"sessionId", session},
                 {"densho_enabled", "true"},
                 {"check_save_file", "false"}});
  ASSERT_TRUE(b.host().read());  // the os reply
}

struct CsvCase {
  std::string name;
  std::string request;
  Message extra;
  std::map<std::string, std::string> csv;  // file in csv/ -> content
  Message changed;                         // members of the request file that differ
  std::vector<std::string> absent;         // members the request file lacks
};

TEST(RequestWriter, WritesCsvAndRequestFiles) {
  const std::vector<CsvCase> cases = {
      {"args of check: position 0",
       "check",
       {{"args", R"(["a,b","x"])"}},
       {{"S1_K_check.csv", "a,b"}},
       {{"args", R"(["S1_K_check.csv","x"])"}},
       {}},
      {"syomei multi: positions 1 and 3",
       "syomei_multi",
       {{"args", R"(["p0","c1","p2","c3"])"}},
       {{"S1_K_syomei_multi_1.csv", "c1"}, {"S1_K_syomei_multi_2.csv", "c3"}},
       {{"args", R"(["p0","S1_K_syomei_multi_1.csv","p2","S1_K_syomei_multi_2.csv"])"}},
       {}},
      {"regist multi with an empty second position",
       "regist_multi",
       {{"args", R"(["c0","x",""])"}},
       {{"S1_K_regist_multi_1.csv", "c0"}},
       {{"args", R"(["S1_K_regist_multi_1.csv","x",""])"}},
       {}},
      {"check multi: positions 0 and 1",
       "check_multi",
       {{"args", R"(["c0","c1"])"}},
       {{"S1_K_check_multi_1.csv", "c0"}, {"S1_K_check_multi_2.csv", "c1"}},
       {{"args", R"(["S1_K_check_multi_1.csv","S1_K_check_multi_2.csv"])"}},
       {}},
      {"check with an empty position 0 still writes its file",
       "check",
       {{"args", R"([""])"}},
       {{"S1_K_check.csv", ""}},
       {{"args", R"(["S1_K_check.csv"])"}},
       {}},
      {"fileContent array skips empty elements",
       "sign",
       {{"fileContent", R"(["x","","z"])"}},
       {{"S1_K_sign_1.csv", "x"}, {"S1_K_sign_3.csv", "z"}},
       {{"fileName1", "S1_K_sign_1.csv"}, {"fileName3", "S1_K_sign_3.csv"}},
       {"fileContent", "fileName2", "fileName"}},
      {"fileContent text",
       "sign",
       {{"fileContent", "abc,\xe9\x9b\xbb"}},
       {{"S1_K_sign.csv", "abc,\xe9\x9b\xbb"}},
       {{"fileName", "S1_K_sign.csv"}},
       {"fileContent"}},
      {"empty fileContent gives an empty file",
       "sign",
       {{"fileContent", ""}},
       {{"S1_K_sign.csv", ""}},
       {{"fileName", "S1_K_sign.csv"}},
       {"fileContent"}},
      {"fileContent wins over the check prefix; args untouched",
       "check",
       {{"fileContent", "q"}, {"args", R"(["a","b"])"}},
       {{"S1_K_check.csv", "q"}},
       {{"fileName", "S1_K_check.csv"}},
       {"fileContent"}},
      {"commcheck is no check request", "commcheck", {{"args", "not json"}}, {}, {}, {"fileName"}},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeHost b;
    b.swPortInit("T1", "S1");
    Message sent{{"command", "densho"}, {"tabId", "T1"},        {"sessionId", "S1"},
                 {"appKey", "K"},       {"request", c.request}, {"extra", "<a&b>"}};
    for (const auto& [k, v] : c.extra) sent[k] = v;
    b.host().send(sent);
    // The request is complete once the host answers the next message.
    b.host().send({{"command", "extension_version_check"}});
    std::vector<Message> frames = b.readUntil([](const Message& m) { return has(m, "version"); });
    ASSERT_EQ(replies(frames).size(), 1u) << "no reply expected for a written request";

    std::vector<std::string> csvNames;
    for (const auto& [name, content] : c.csv) {
      csvNames.push_back(name);
      EXPECT_EQ(readFileOr(b.sub("csv/" + name), "<missing>"), content) << name;
    }
    EXPECT_EQ(listDir(b.sub("csv")), csvNames);
    const std::string reqPath = b.sub("req/S1_K_" + c.request + ".json");
    Message expected = sent;
    for (const auto& [k, v] : c.changed) expected[k] = v;
    for (const std::string& k : c.absent) expected.erase(k);
    EXPECT_EQ(readRequestFile(reqPath), expected);

    // Notices: the request, each CSV file, the rewritten args.
    std::vector<std::string> want = {"request: " + c.request};
    for (const auto& [name, content] : c.csv) {
      want.push_back("csvファイル保存: " + b.sub("csv/" + name));
    }
    if (!has(c.extra, "fileContent") && c.request.rfind("commcheck", 0) != 0) {
      want.push_back("args: " + c.changed.at("args"));
    }
    EXPECT_EQ(noticeTexts(frames), want);
  }
}

TEST(RequestWriter, RequestFileIsCompactSortedJsonWithWireEscapes) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  b.densho("T1", "S1", "K", "sign", {{"b", "<x>&\xe6\x97\xa5"}, {"a", "1"}});
  b.host().send({{"command", "extension_version_check"}});
  b.readUntil([](const Message& m) { return has(m, "version"); });
  EXPECT_EQ(readFileOr(b.sub("req/S1_K_sign.json")),
            R"({"a":"1","appKey":"K","b":"\u003cx\u003e\u0026)"
            "\xe6\x97\xa5"
            R"(","command":"densho","request":"sign","sessionId":"S1","tabId":"T1"})");

  // The same request again reuses the names and overwrites.
  b.densho("T1", "S1", "K", "sign", {{"a", "2"}});
  b.host().send({{"command", "extension_version_check"}});
  b.readUntil([](const Message& m) { return has(m, "version"); });
  EXPECT_EQ(member(readRequestFile(b.sub("req/S1_K_sign.json")), "a"), "2");
  EXPECT_EQ(listDir(b.sub("req")), std::vector<std::string>{"S1_K_sign.json"});
}

TEST(RequestWriter, HostAnswersFolderAndConnectionChecks) {
  BridgeHost b;
  enableWithoutWatcher(b, "T1", "S1");

  b.densho("T1", "S1", "K", "shared_folder_check");
  std::vector<Message> frames = b.readUntil([](const Message& m) { return !isNotice(m); });
  EXPECT_EQ(noticeTexts(frames), std::vector<std::string>{"request: shared_folder_check"});
  EXPECT_EQ(frames.back(), (Message{{"request", "shared_folder_check"},
                                    {"command", "densho_response"},
                                    {"result", "true"}}));
  EXPECT_TRUE(listDir(b.sub("req")).empty());
  EXPECT_TRUE(b.host().silentFor(std::chrono::milliseconds(300))) << "no watcher was started";

  // An ordinary request starts the watcher before its files are written.
  b.densho("T1", "S1", "K", "commcheck");
  frames = b.readUntil(
      [&](const Message& m) { return member(m, "content") == "電処: " + b.sub("pdf"); });
  EXPECT_EQ(noticeTexts(frames), (std::vector<std::string>{"request: commcheck", "監視中フォルダ",
                                                           b.sub("res"), b.sub("pdf")}));
  EXPECT_TRUE(waitForText(b.sub("req/S1_K_commcheck.json"), "commcheck"));
  EXPECT_TRUE(listDir(b.sub("csv")).empty());

  std::filesystem::remove_all(b.shared());
  b.densho("T1", "S1", "K", "shared_folder_check");
  EXPECT_EQ(b.nextReply(), (Message{{"request", "shared_folder_check"},
                                    {"command", "densho_error"},
                                    {"result", "false"}}));
  b.densho("T1", "S1", "K", "commcheck");
  EXPECT_EQ(b.nextReply(),
            (Message{{"request", "commcheck"}, {"command", "densho_error"}, {"result", "false"}}));

  // Any other request: the bridge error reply, and the watcher stops.
  b.densho("T1", "S1", "K", "check", {{"args", R"(["a"])"}});
  frames = b.readUntil([](const Message& m) { return !isNotice(m); });
  EXPECT_EQ(noticeTexts(frames),
            (std::vector<std::string>{"request: check", "監視チャンネル クローズ",
                                      "レスポンス監視を停止", "watchLoop終了"}));
  EXPECT_EQ(frames.back(), (Message{{"command", "densho_error"},
                                    {"request", "check"},
                                    {"content", "電子処方箋拡張連携フォルダが存在しません。"},
                                    {"filePath", b.shared()}}));
  EXPECT_TRUE(
      waitForText(hostLog(b.home()), "電子処方箋拡張連携フォルダが存在しません: " + b.shared()));
  EXPECT_FALSE(fileExists(b.shared()));
}

struct Refusal {
  std::string name;
  Message members;
  std::string content;
  std::string logged;
};

TEST(RequestWriter, RefusesWhatCannotBeWritten) {
  const std::string kCsv = "電処モジュール用のCSVデータファイルを保存できませんでした";
  const std::string kMake = "電処モジュールへのコマンドを生成できませんでした";
  const std::vector<Refusal> cases = {
      {"session id with a slash", {{"sessionId", "../../x"}, {"request", "sign"}}, kMake, kMake},
      {"app key with a slash", {{"appKey", "a/../../b"}, {"request", "sign"}}, kMake, kMake},
      {"request leading out", {{"request", "../../../evil"}}, kMake, kMake},
      {"request with NUL", {{"request", std::string("sig\0n", 5)}}, kMake, kMake},
      {"traversal also with CSV data",
       {{"request", "check/../../x"}, {"args", R"(["a"])"}},
       kMake,
       kMake},
      {"args missing for check", {{"request", "check"}}, kCsv, kCsv + ": "},
      {"args not an array", {{"request", "regist"}, {"args", R"({"a":"b"})"}}, kCsv, kCsv + ": "},
      {"args with a number", {{"request", "syomei"}, {"args", "[1]"}}, kCsv, kCsv + ": "},
      {"args empty for check",
       {{"request", "check"}, {"args", "[]"}},
       kCsv,
       kCsv + ": args has no element at position 0"},
      {"args short for syomei multi",
       {{"request", "syomei_multi"}, {"args", R"(["a","b","c"])"}},
       kCsv,
       kCsv + ": args has no element at position 3"},
      {"fileContent array with a number",
       {{"request", "sign"}, {"fileContent", R"(["a",2])"}},
       kCsv,
       kCsv + ": "},
      {"fileContent bad JSON", {{"request", "sign"}, {"fileContent", "[a"}}, kCsv, kCsv + ": "},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeHost b;
    b.swPortInit("T1", "S1");
    const std::set<std::string> before = allFiles(b.home());
    Message m{{"command", "densho"}, {"tabId", "T1"}, {"sessionId", "S1"}, {"appKey", "K"}};
    for (const auto& [k, v] : c.members) m[k] = v;
    b.host().send(m);
    std::optional<Message> reply = b.nextReply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (Message{{"command", "densho_error"},
                               {"request", member(m, "request")},
                               {"content", c.content},
                               {"filePath", ""}}));
    EXPECT_TRUE(waitForText(hostLog(b.home()), c.logged));
    std::set<std::string> after = allFiles(b.home());
    for (const std::string& f : before) after.erase(f);
    after.erase(hostLog(b.home()));
    // The print helper that sw_port_init starts writes these whenever it gets to it.
    after.erase(b.home() + "/.TandelCloudExtension/TandelCloudExtensionPrintHelper.lock");
    after.erase(b.home() + "/.TandelCloudExtension/TandelCloudExtensionPrintHelper.log");
    EXPECT_TRUE(after.empty()) << *after.begin();
  }
}

TEST(RequestWriter, DisabledBridgeWritesButSendsNoNotice) {
  BridgeHost b;
  b.host().send({{"command", "sw_port_init"},
                 {"tabId", "T1"},
                 {"sessionId", "S1"},
                 {"densho_enabled", "True"},
                 {"densho_dir_path", b.shared()},
                 {"check_save_file", "false"}});
  ASSERT_TRUE(b.host().read());
  b.densho("T1", "S1", "K", "check", {{"args", R"(["a"])"}});
  EXPECT_TRUE(waitForText(b.sub("req/S1_K_check.json"), "S1_K_check.csv"));
  EXPECT_EQ(readFileOr(b.sub("csv/S1_K_check.csv")), "a");
  EXPECT_TRUE(b.host().silentFor(std::chrono::milliseconds(300)));
}

}  // namespace
}  // namespace tandel::test
