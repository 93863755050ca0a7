// Responses of a simulated module, written into the real shared folder of
// the real host: what the tab receives and where the files end up.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "host/densho/response_name.h"
#include "tests/densho/bridge_fixture.h"

namespace tandel::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Sends a request and waits until its request file is in req/.
std::string request(BridgeHost& b, const std::string& tab, const std::string& session,
                    const std::string& req) {
  // The host names the request file from the session, the fixed middle field K and the request,
  // joined by underscores; for example S1 and status give req/S1_K_status.json, whose stem each
  // test then prefixes to a response name.
  b.densho(tab, session, "K", req);
  const std::string base = session + "_K_" + req;
  // This is EXPECT rather than ASSERT, so the stem is returned even when the file never appears
  // and the caller's later checks report the failure.
  EXPECT_TRUE(waitForText(b.sub("req/" + base + ".json"), "densho"));
  return base;
}

// Any frame that is not a notice counts as a reply, so passing this to readUntil stops the read at
// the first answer or error sent to the tab.
bool isReply(const Message& m) {
  return !isNotice(m);
}

// The current year of this machine followed by the stamp, as the host
// formats it for an error file.
std::string stampText(const std::string& stamp) {
  // When the stamp cannot be read, the expected text becomes "?" instead of the call failing, so a
  // mismatch shows up in the comparison.
  Result<int64_t> t = readStamp(localYear(std::chrono::system_clock::now()), stamp);
  return t ? formatStamp(*t) : "?";
}

TEST(Response, AnswerReachesItsTabAndIsFiledToComplete) {
  // Each extension gets a fresh BridgeHost, so no file or session from the previous round is left
  // in the shared folder.
  for (const std::string ext : {".xml", ".json"}) {
    SCOPED_TRACE(ext);
    BridgeHost b;
    b.swPortInit("T1", "S1");
    const std::string base = request(b, "T1", "S1", "status");
    // Draining the frames the request produced for 100 ms keeps them out of the lists compared
    // below.
    b.readAll(milliseconds(100));
    // The response name is the request stem followed by a stamp and the extension; that shared
    // stem is what pairs it with req/<base>.json.
    const std::string name = base + japanStamp() + ext;
    // The XML body holds non-ASCII UTF-8 bytes and a bare '&', and the reply's content must still
    // equal it byte for byte.
    const std::string text = ext == ".xml" ? "<r>\xe5\x87\xa6\xe6\x96\xb9&</r>" : R"({"a":[1]})";
    moduleWrites(b.sub("res/" + name), text);

    // The move of the command file to complete/ is the last step, so reading up to its notice
    // collects every frame of the exchange.
    std::vector<Message> frames = b.readUntil([&](const Message& m) {
      return member(m, "content") ==
             "電処: コマンドファイル移動OK: " + b.sub("complete/" + base + ".json");
    });
    const std::string done = b.sub("complete/" + name);
    // The order shows the response file is moved to complete/ before it is sent, and the request
    // file is moved only after the send.
    EXPECT_EQ(noticeTexts(frames),
              (std::vector<std::string>{
                  "レスポンスファイル: " + b.sub("res/" + name),
                  "リクエストファイル: " + b.sub("req/" + base + ".json"),
                  "レスポンスファイル移動OK: " + done,
                  "レスポンスをChrome拡張に送信:densho_response, " + done,
                  "コマンドファイル移動OK: " + b.sub("complete/" + base + ".json")}));
    // Every notice of this exchange is addressed to the tab that made the request.
    for (const Message& m : frames) {
      if (isNotice(m)) {
        EXPECT_EQ(member(m, "tabId"), "T1");
      }
    }
    ASSERT_EQ(replies(frames).size(), 1u);
    // filePath names the response's new place in complete/, not the res/ path the module wrote.
    EXPECT_EQ(replies(frames)[0], (Message{{"command", "densho_response"},
                                           {"tabId", "T1"},
                                           {"request", "status"},
                                           {"filePath", done},
                                           {"content", text}}));
    // Both files end up in complete/, and res/ and req/ are left empty.
    EXPECT_EQ(listDir(b.sub("complete")), (std::vector<std::string>{base + ".json", name}));
    EXPECT_TRUE(listDir(b.sub("res")).empty());
    EXPECT_TRUE(listDir(b.sub("req")).empty());
  }
}

TEST(Response, ThreeMinutesLateIsFiledToErrorSilently) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const std::string base = request(b, "T1", "S1", "sign");
  b.readAll(milliseconds(100));
  // The stamp is set 180 seconds in the past, beyond the two minutes within which a response is
  // still handled.
  const std::string name = base + japanStamp(seconds(-180)) + ".xml";
  moduleWrites(b.sub("res/" + name), "<late/>");

  // The request-file notice comes before the age is judged, so it is the last frame a late
  // response produces.
  std::vector<Message> frames = b.readUntil([](const Message& m) {
    return member(m, "content").find("リクエストファイル") != std::string::npos;
  });
  ASSERT_FALSE(frames.empty());
  // This polls every 20 ms for at most 1000 rounds, about 20 s, until both the request and the
  // response are in error/.
  for (int i = 0; i < 1000 && listDir(b.sub("error")).size() < 2; ++i) {
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(listDir(b.sub("error")), (std::vector<std::string>{base + ".json", name}));
  // No further frame in 500 ms means the tab is told nothing about the late response.
  EXPECT_TRUE(b.host().silentFor(milliseconds(500)));

  // Well within two minutes it is handled.
  const std::string base2 = request(b, "T1", "S1", "sign2");
  b.readAll(milliseconds(100));
  // A stamp 100 seconds old is inside the limit, so the same session and tab get an answer.
  moduleWrites(b.sub("res/" + base2 + japanStamp(seconds(-100)) + ".xml"), "<ok/>");
  std::optional<Message> reply = b.nextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(member(*reply, "command"), "densho_response");
}

TEST(Response, UnreadableStampIsLoggedAndTakenAsFresh) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const std::string base = request(b, "T1", "S1", "sign");
  b.readAll(milliseconds(100));
  // The host cannot read the stamp on this file, yet it still answers the tab and only writes the
  // reason to its log.
  moduleWrites(b.sub("res/" + base + "1399999999.xml"), "<x/>");
  std::optional<Message> reply = b.nextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(member(*reply, "command"), "densho_response");
  EXPECT_TRUE(waitForText(hostLog(b.home()), "1399999999\": month out of range"));
}

// One error-file case: a session name, the .err body the module writes, and the reply fields the
// host should derive from that body.
struct ErrCase {
  std::string name;
  std::string session;
  std::string body;
  Message expected;  // besides command, tabId, request, filePath
};

TEST(Response, ErrorFilesInTheirTwoForms) {
  const std::vector<ErrCase> cases = {
      {"plain text when the first field ends in req", "abcreq", "エラー本文\n", {}},
      {"JSON object",
       "S1",
       R"({"time":"2024/03/05 14:07:09.000","errorCode":"E100","message":"失敗","x":"y"})",
       {{"time", "2024/03/05 14:07:09.000"}, {"errorCode", "E100"}, {"content", "失敗"}}},
      {"JSON with a number value",
       "S1",
       R"({"time":"t","errorCode":100,"message":"m"})",
       {{"content", ""}}},
      {"not JSON at all", "S1", "oops", {{"content", ""}}},
  };
  for (const ErrCase& c : cases) {
    SCOPED_TRACE(c.name);
    BridgeHost b;
    b.swPortInit("T1", c.session);
    const std::string base = request(b, "T1", c.session, "verify");
    b.readAll(milliseconds(100));
    const std::string stamp = japanStamp();
    const std::string name = base + stamp + ".err";
    moduleWrites(b.sub("res/" + name), c.body);
    std::optional<Message> reply = b.nextReply();
    ASSERT_TRUE(reply);
    Message expected{{"command", "densho_error"},
                     {"tabId", "T1"},
                     {"request", "verify"},
                     {"filePath", b.sub("error/" + name)}};
    // For a plain-text error, time is the stamp as the host formats it and content is the whole
    // body, line break included.
    if (c.session == "abcreq") {
      expected["time"] = stampText(stamp);
      expected["content"] = c.body;
    }
    // Case fields add to or replace the defaults; in the JSON case, message becomes content and
    // the extra key x is absent from the reply.
    for (const auto& [k, v] : c.expected) expected[k] = v;
    EXPECT_EQ(*reply, expected);
    // The wait gives the host time to move both files before error/ is listed.
    b.readAll(milliseconds(200));
    EXPECT_EQ(listDir(b.sub("error")), (std::vector<std::string>{base + ".json", name}));
  }
}

TEST(Response, PdfIsShownInTheBrowserWithItsFileUrl) {
  // Recording stand-ins on PATH, the only folder there: the first browser
  // of the list that is present is started, else the desktop's opener.
  struct Case {
    std::vector<std::string> present;
    std::string started;
  };
  // google-chrome-stable is started when present even alongside chromium and xdg-open,
  // chromium-browser is preferred to xdg-open, and xdg-open is used only when it is alone.
  const std::vector<Case> cases = {
      {{"xdg-open", "chromium", "google-chrome-stable"}, "google-chrome-stable"},
      {{"xdg-open", "chromium-browser"}, "chromium-browser"},
      {{"xdg-open"}, "xdg-open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.started);
    TempDir bin;
    const std::string record = bin / "browser-args";
    for (const std::string& name : c.present) {
      const std::string script = bin / name;
      // Each stub overwrites the record with its own base name and then its arguments, one per
      // line, so the record shows the last program started.
      writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"${0##*/}\" \"$@\" > " + record + "\n");
      ::chmod(script.c_str(), 0755);
    }
    // Built with bin as its only PATH folder, the host can find only the stubs written above.
    BridgeHost b(bin.path());
    // "#" would end the URL's path: it reaches the browser escaped.
    b.swPortInit("T1", "S#1");
    const std::string base = request(b, "T1", "S#1", "print");
    b.readAll(milliseconds(100));
    const std::string name = base + japanStamp() + ".pdf";
    // A PDF is written to pdf/ rather than res/, but it is paired with the request by the same
    // stem.
    moduleWrites(b.sub("pdf/" + name), "%PDF-1.4\n");

    std::vector<Message> frames = b.readUntil(isReply);
    const std::string done = b.sub("complete/" + name);
    ASSERT_FALSE(frames.empty());
    // A PDF reply carries pdf set to true and an empty content; the tab gets the path, not the
    // bytes.
    EXPECT_EQ(frames.back(), (Message{{"command", "densho_response"},
                                      {"tabId", "T1"},
                                      {"request", "print"},
                                      {"pdf", "true"},
                                      {"filePath", done},
                                      {"content", ""}}));
    // Only notices up to the reply are collected here, so later steps of the exchange are not part
    // of this list.
    EXPECT_EQ(noticeTexts(frames),
              (std::vector<std::string>{"レスポンスファイル: " + b.sub("pdf/" + name),
                                        "リクエストファイル: " + b.sub("req/" + base + ".json"),
                                        "レスポンスPDFファイル移動OK: " + done,
                                        "レスポンスをChrome拡張に送信:densho_response, " + done}));
    std::string url = "file://" + done;
    // Only the first '#' is replaced, the one the session S#1 puts into the response's path.
    url.replace(url.find('#'), 1, "%23");
    const std::string want = c.started + "\n" + url + "\n";
    EXPECT_TRUE(waitForText(record, want));
    // Exact equality after the wait proves a single program was started and given the URL as its
    // only argument.
    EXPECT_EQ(readFileOr(record), want);
  }
}

TEST(Response, NothingIsHandledForAReplacedSessionOrAMissingRequest) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const std::string base = request(b, "T1", "S1", "sign");
  // The tab announces a newer session.
  b.host().send({{"command", "sw_port_init"},
                 {"tabId", "T1"},
                 {"sessionId", "S2"},
                 {"densho_enabled", "true"},
                 {"densho_dir_path", b.shared()},
                 {"check_save_file", "false"}});
  // The host needs time to take in the new session before the module writes.
  b.readAll(milliseconds(200));
  const std::string name = base + japanStamp() + ".xml";
  moduleWrites(b.sub("res/" + name), "<x/>");
  // No request file for this one.
  moduleWrites(b.sub("res/S2_K_other" + japanStamp() + ".xml"), "<y/>");
  // A stem of ten characters or fewer.
  moduleWrites(b.sub("res/0305140709.xml"), "<z/>");
  // A second with no frame shows that none of the three files was answered or reported.
  EXPECT_TRUE(b.host().silentFor(milliseconds(1000)));
  // Unhandled files stay where the module wrote them.
  EXPECT_EQ(listDir(b.sub("res")).size(), 3u);
  EXPECT_EQ(listDir(b.sub("req")), std::vector<std::string>{base + ".json"});
}

TEST(Response, FileGoneWithinTheQuietPeriodTimesOut) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const std::string base = request(b, "T1", "S1", "sign");
  b.readAll(milliseconds(100));
  const std::string path = b.sub("res/" + base + japanStamp() + ".xml");
  moduleWrites(path, "<x/>");
  ::unlink(path.c_str());  // well within the quiet period

  auto start = std::chrono::steady_clock::now();
  // The 15 s ceiling is well above the at least 4 s the host waits before giving up.
  std::vector<Message> frames = b.readUntil(isReply, seconds(15));
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(frames.empty());
  // The error names the res/ path but carries no tabId or request, since nothing was read from the
  // vanished file.
  EXPECT_EQ(frames.back(), (Message{{"command", "densho_error"},
                                    {"filePath", path},
                                    {"content", "レスポンスファイル生成タイムアウト"}}));
  // The single notice has an empty path after the label.
  EXPECT_EQ(noticeTexts(frames), std::vector<std::string>{"レスポンスファイル: "});
  EXPECT_GE(waited, seconds(4));
  // The request file stays in req/.
  EXPECT_EQ(listDir(b.sub("req")), std::vector<std::string>{base + ".json"});
}

TEST(Response, WaitingResponsesAreHandledAtSwPortInitBeforeTheNextCommand) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  std::vector<std::string> bases;
  for (const std::string r : {"a", "b", "c"}) bases.push_back(request(b, "T1", "S1", r));
  b.host().send({{"command", "init"}});  // stops the watcher
  // The version reply shows the init was handled, so the watcher has stopped before the module
  // writes.
  b.readUntil([](const Message& m) { return has(m, "version"); });
  b.readAll(milliseconds(100));
  for (const std::string& base : bases) {
    moduleWrites(b.sub("res/" + base + japanStamp() + ".xml"), "<" + base + "/>");
  }
  EXPECT_TRUE(b.host().silentFor(milliseconds(500))) << "no watcher runs";

  b.host().send({{"command", "sw_port_init"},
                 {"tabId", "T1"},
                 {"sessionId", "S1"},
                 {"densho_enabled", "true"},
                 {"densho_dir_path", b.shared()},
                 {"check_save_file", "false"}});
  // The version reply marks the end; every answer found before it was sent while sw_port_init was
  // being handled.
  b.host().send({{"command", "extension_version_check"}});
  std::vector<Message> frames = b.readUntil([](const Message& m) { return has(m, "version"); });
  std::vector<std::string> answered;
  for (const Message& m : replies(frames)) {
    if (member(m, "command") == "densho_response") answered.push_back(member(m, "request"));
  }
  // The waiting responses are answered in the order their requests were made.
  EXPECT_EQ(answered, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(listDir(b.sub("res")).empty());
}

TEST(Response, FileWrittenThreeTimesIsHandledOnce) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const std::string base = request(b, "T1", "S1", "sign");
  b.readAll(milliseconds(100));
  const std::string path = b.sub("res/" + base + japanStamp() + ".xml");
  {
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    for (const char* part : {"<a>", "<b/>", "</a>"}) {
      std::fputs(part, f);
      // Each flush lets the module's write reach the file, so the watcher sees three separate
      // writes.
      std::fflush(f);  // one write event each, all within the quiet period
    }
    std::fclose(f);
  }
  // After the first reply, another second of reading would catch a duplicate.
  std::vector<Message> frames = b.readUntil(isReply, seconds(20));
  for (const Message& m : b.readAll(milliseconds(1000))) frames.push_back(m);
  std::vector<Message> got = replies(frames);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(member(got[0], "content"), "<a><b/></a>");
  int looks = 0;
  // rfind with position 0 is a prefix test; the moved-file notice does not match, because its
  // label is followed by other text before the colon.
  for (const std::string& n : noticeTexts(frames)) looks += n.rfind("レスポンスファイル: ", 0) == 0;
  EXPECT_EQ(looks, 1);
}

TEST(Response, FilesInSubfoldersAreNotNoticed) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const std::string base = request(b, "T1", "S1", "sign");
  b.readAll(milliseconds(100));
  std::filesystem::create_directory(b.sub("res/sub"));
  std::filesystem::create_directory(b.sub("pdf/sub"));
  // Matching names are written one level down in both watched folders; only their direct files are
  // watched.
  moduleWrites(b.sub("res/sub/" + base + japanStamp() + ".xml"), "<x/>");
  moduleWrites(b.sub("pdf/sub/" + base + japanStamp() + ".pdf"), "%PDF");
  EXPECT_TRUE(b.host().silentFor(milliseconds(1000)));
  EXPECT_EQ(listDir(b.sub("req")), std::vector<std::string>{base + ".json"});
}

TEST(Response, UndeliverableAnswerIsFiledToErrorAndReported) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const std::string base = request(b, "T1", "S1", "sign");
  b.readAll(milliseconds(100));
  const std::string name = base + japanStamp() + ".xml";
  // The body is 1048583 bytes, the 1048576 'x' plus seven bytes of tags, and the host refuses to
  // send it to the tab.
  moduleWrites(b.sub("res/" + name), "<a>" + std::string(1048576, 'x') + "</a>");
  std::optional<Message> reply = b.nextReply();
  ASSERT_TRUE(reply);
  EXPECT_EQ(
      *reply,
      (Message{{"command", "densho_error"},
               {"tabId", "T1"},
               {"request", "sign"},
               {"filePath", b.sub("error/" + name)},
               {"content", "レスポンスファイルが大きすぎるためChrome拡張に送信できませんでした"}}));
  b.readAll(milliseconds(200));
  EXPECT_EQ(listDir(b.sub("error")), (std::vector<std::string>{base + ".json", name}));
}

TEST(Response, UnreadableRequestFileIsReportedAndFiledToError) {
  BridgeHost b;
  b.swPortInit("T1", "S1");
  const std::string base = request(b, "T1", "S1", "sign");
  b.readAll(milliseconds(100));
  // Overwriting the request with a tabId that is a number makes the host unable to read it once
  // the response arrives.
  writeFile(b.sub("req/" + base + ".json"), R"({"tabId":1})");
  const std::string name = base + japanStamp() + ".xml";
  moduleWrites(b.sub("res/" + name), "<x/>");
  std::optional<Message> reply = b.nextReply();
  ASSERT_TRUE(reply);
  // Without a readable request, the error reply has no tabId or request and names the request file
  // it could not read.
  EXPECT_EQ(*reply, (Message{{"command", "densho_error"},
                             {"filePath", b.sub("error/" + name)},
                             {"content", "リクエストファイル読み込みエラー: " +
                                             b.sub("req/" + base + ".json")}}));
}

}  // namespace
}  // namespace tandel::test
