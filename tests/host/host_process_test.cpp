// The real host with a temporary HOME, spoken to with frames.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "tests/support/host_process.h"

namespace tandel {
namespace {

using namespace std::chrono_literals;
using test::frame;
using test::HostProcess;
using test::readFileOr;
using test::TempDir;

// Keeps only the permission bits, so file-type and set-id bits never enter a comparison; a path
// that stat cannot reach gives 0, which fails any expected mode instead of stopping the test.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The checks run after one reply, so they rely on the host having made its folders and files
// before it answers the first command.
TEST(HostStartUp, FirstStartOnACleanAccount) {
  TempDir home;
  HostProcess host(home.path());
  host.send({{"command", "extension_version_check"}});
  ASSERT_TRUE(host.read());

  const std::string settings = home / ".TandelCloudExtension";
  EXPECT_EQ(modeOf(settings), 0755u);
  EXPECT_EQ(modeOf(settings + "/TandelCloudExtension.ini"), 0644u);
  EXPECT_EQ(modeOf(settings + "/TandelCloudExtension.log"), 0644u);
  // Compared whole: the first start writes an empty Download section and a default shared folder
  // under HOME, and any extra key, blank line or missing newline fails here.
  EXPECT_EQ(readFileOr(settings + "/TandelCloudExtension.ini"),
            "[Download]\n\n[Densho]\nExtensionSharedDir=" + home.path() +
                "/VadideRededUdoviroraDivode\n");
  for (const char* sub : {"csv", "res", "pdf", "req", "error", "complete"}) {
    EXPECT_EQ(modeOf(home / "VadideRededUdoviroraDivode/" + sub), 0755u) << sub;
  }
  for (const char* sub : {"downloads", "print", "complete", "receipt"}) {
    EXPECT_EQ(modeOf(home / "Downloads/DaradoDovuvOzovuduruDod/" + sub), 0755u) << sub;
  }
  host.closeInput();
  EXPECT_EQ(host.wait().code, 0);
}

TEST(HostReplies, EveryCommandRepliesOrStaysSilent) {
  TempDir home;
  test::writeFile(home / "afile", "x");
  HostProcess host(home.path());

  struct Case {
    Message request;
    std::string reply;  // empty: no reply
  } cases[] = {
      {{{"command", "extension_version_check"}, {"tabId", "7"}},
       R"({"build":"1","command":"extension_version_check","tabId":"7","version":"1.0.8"})"},
      {{{"command", "init"}},
       R"({"build":"1","command":"init","handle":"0","useTmpDir":"true","version":"1.0.8"})"},
      {{{"command", "dir_exists"}, {"value", home.path()}},
       R"({"command":"dir_exists","result":"true","value":")" + home.path() + "\"}"},
      {{{"command", "dir_exists"}, {"value", home / "afile"}},
       R"({"command":"dir_exists","result":"false","value":")" + home.path() + "/afile\"}"},
      {{{"command", "dir_exists"}, {"value", "<&>日本語"}},
       R"({"command":"dir_exists","result":"false","value":"\u003c\u0026\u003e日本語"})"},
      {{{"command", "ime"}, {"value", "ascii"}}, ""},
      {{{"command", "ime"}, {"value", "HIRA"}}, ""},
      {{{"command", "save"}}, ""},
      {{{"command", "receipt"}}, ""},
      {{{"command", "Init"}, {"args", "a"}}, ""},
      {{{"command", "save_option"}, {"printers", "[]"}}, ""},
  };
  // Silent cases are not read after; any frame one wrote anyway would be taken as the next
  // expected reply and fail that comparison.
  for (const auto& c : cases) {
    host.send(c.request);
    if (c.reply.empty()) continue;
    std::optional<std::string> body = host.readBody();
    ASSERT_TRUE(body) << c.reply;
    EXPECT_EQ(*body, c.reply);
  }
  // The silent commands wrote nothing: the next reply is the next frame.
  host.send({{"command", "extension_version_check"}, {"n", "last"}});
  // The echoed n member shows this reply belongs to this request and that no frame from a silent
  // command came before it.
  std::optional<Message> last = host.read();
  ASSERT_TRUE(last);
  EXPECT_EQ((*last)["n"], "last");

  host.send({{"command", "setup_option"}});
  std::optional<Message> setup = host.read();
  ASSERT_TRUE(setup);
  EXPECT_EQ((*setup)["densho_dir_path"], home / "VadideRededUdoviroraDivode");
  EXPECT_EQ((*setup)["version"], "1.0.8");
  EXPECT_EQ((*setup)["build"], "1");

  host.send({{"command", "sw_port_init"}, {"check_save_file", "false"}, {"tabId", "3"}});
  std::optional<Message> sw = host.read();
  ASSERT_TRUE(sw);
  EXPECT_EQ((*sw)["os"], "darwin");
  EXPECT_EQ((*sw)["tabId"], "3");

  host.closeInput();
  EXPECT_EQ(host.wait().code, 0);
  // The log names the dispatcher source file, and the unknown command Init, which differs from
  // init only by case, is logged along with its args value a, each ending its own line.
  std::string log = readFileOr(test::hostLog(home.path()));
  EXPECT_NE(log.find("dispatcher.cpp"), std::string::npos);
  EXPECT_NE(log.find(": Init\n"), std::string::npos);
  EXPECT_NE(log.find(": a\n"), std::string::npos);
}

TEST(HostReplies, MembersComeBackInByteOrderWhateverOrderTheyArrivedIn) {
  TempDir home;
  HostProcess host(home.path());
  host.writeRaw(frame(R"({"tabId":"1","command":"dir_exists","value":"/"})"));
  EXPECT_EQ(host.readBody(), R"({"command":"dir_exists","result":"true","tabId":"1","value":"/"})");
}

// A member nested deeper than any reader's recursion limit costs the
// message nothing but that member: the command is still answered.
TEST(HostReplies, AMemberNestedVeryDeepReadsAsEmptyAndTheMessageIsAnswered) {
  TempDir home;
  HostProcess host(home.path());
  // 5000 opening then 5000 closing brackets form valid JSON nested 5000 levels deep.
  std::string deep(5000, '[');
  deep += std::string(5000, ']');
  host.writeRaw(
      frame(R"({"tabId":"1","deep":)" + deep + R"(,"command":"dir_exists","value":"/"})"));
  // Only the deep member is lost, read as the empty string; the command and its other members are
  // answered as usual.
  EXPECT_EQ(host.readBody(),
            R"({"command":"dir_exists","deep":"","result":"true","tabId":"1","value":"/"})");
  host.closeInput();
  EXPECT_EQ(host.wait().code, 0);
  std::string log = test::readFileOr(test::hostLog(home.path()));
  EXPECT_NE(log.find("JSON文字列をデコードできませんでした: cannot unmarshal array into member "
                     "\"deep\" of type string"),
            std::string::npos)
      << log;
}

TEST(HostChannel, SplitAndCoalescedFramesAreReadWholeAndInOrder) {
  TempDir home;
  HostProcess host(home.path());
  // A 200 kB body written in pieces with pauses between them.
  std::string big(200000, 'x');
  // The frame is the 4-byte length plus roughly 200 kB of body, so it goes out as three 65536-byte
  // writes and a short last one, each followed by a pause the host must read across.
  std::string f = frame(Message{{"command", "dir_exists"}, {"value", big}});
  for (size_t at = 0; at < f.size(); at += 65536) {
    host.writeRaw(f.substr(at, 65536));
    std::this_thread::sleep_for(20ms);
  }
  std::optional<Message> r = host.read();
  ASSERT_TRUE(r);
  // Only the size is compared: a read that stopped at a piece boundary, or took bytes of the next
  // frame, would change it.
  EXPECT_EQ((*r)["value"].size(), big.size());
  // Two frames in one write.
  host.writeRaw(frame(Message{{"command", "dir_exists"}, {"n", "1"}}) +
                frame(Message{{"command", "dir_exists"}, {"n", "2"}}));
  // Replies come in request order, showing the length prefixes split the single write into two
  // frames.
  EXPECT_EQ((*host.read())["n"], "1");
  EXPECT_EQ((*host.read())["n"], "2");
}

TEST(HostChannel, LogsBadBodiesAndOversizeFramesAndReadsOn) {
  TempDir home;
  HostProcess host(home.path());
  host.writeRaw(frame(""));                          // N = 0
  host.writeRaw(frame(R"({"command":1,"x":"y"})"));  // a non-string member
  host.writeRaw(frame("null"));                      // no line at all
  // Above the buffer size: logged, still read whole and handled.
  const Message large = {{"command", "dir_exists"}, {"value", std::string(1100000, 'a')}};
  // The 1,100,000-byte value puts the body over the 1048576-byte buffer, which logs one line, yet
  // the message is still handled.
  host.send(large);
  // Above what is kept: consumed without being kept, then the next frame.
  uint32_t huge = (64u << 20) + 5;
  host.writeRaw(std::string(reinterpret_cast<const char*>(&huge), 4));
  std::string chunk(1 << 20, ' ');
  // The body goes out as 64 full 1 MiB chunks of spaces and then 5 more bytes, with no other frame
  // in between.
  for (uint32_t left = huge; left > 0;) {
    uint32_t n = std::min<uint32_t>(left, static_cast<uint32_t>(chunk.size()));
    host.writeRaw(chunk.substr(0, n));
    left -= n;
  }
  host.send({{"command", "extension_version_check"}, {"after", "huge"}});
  // Reading this reply first shows the host skipped exactly the declared 67108869 bytes and found
  // the next frame's length where it belongs.
  std::optional<Message> r = host.read();
  ASSERT_TRUE(r);
  // The 1.1 MB reply is over the browser's frame limit: never written.
  EXPECT_EQ((*r)["after"], "huge");
  host.closeInput();
  EXPECT_EQ(host.wait().code, 0);

  std::string log = readFileOr(test::hostLog(home.path()));
  // Counts occurrences, restarting one byte after each hit.
  auto count = [&](const std::string& s) {
    size_t n = 0;
    for (size_t at = log.find(s); at != std::string::npos; at = log.find(s, at + 1)) ++n;
    return n;
  };
  // Each body that fails to decode logs one such line; exactly two of the frames above do.
  EXPECT_EQ(count("JSON文字列をデコードできませんでした: "), 2u) << log;
  // The size in this line is the encoded body length of large, so the expectation follows any
  // change to how messages are encoded.
  EXPECT_EQ(count("Message size of " + std::to_string(dataToBytes(large).size()) +
                  " exceeds buffer size of 1048576. Message will be "
                  "truncated and is unlikely to unmarshal to JSON."),
            1u)
      << log;
  EXPECT_EQ(count("Message size of 67108869 exceeds buffer size of 1048576."), 1u) << log;
  // Logged once, for the 1.1 MB reply to large.
  EXPECT_EQ(count("exceeds the browser's limit"), 1u) << log;
  // The empty body and the skipped body reach the dispatcher as empty commands.
  EXPECT_EQ(count("dispatcher.cpp:"), 4u) << log;
}

}  // namespace
}  // namespace tandel
