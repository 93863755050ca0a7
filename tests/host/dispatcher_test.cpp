// The dispatcher's table against recording services: which service is called,
// with what, and in which order relative to the reply.
#include "host/dispatcher.h"

#include <gtest/gtest.h>

#include "host/densho/shared_folder.h"
#include "host/download_dir.h"
#include "host/sessions.h"
#include "host/settings.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

struct Recorder : Sender, HandoffService, PrintService, DenshoService, InputModeService {
  std::vector<std::string> calls;
  bool setupResult = false;
  void send(const Message& m) override { calls.push_back("send " + dataToBytes(m)); }
  void checkSaveFile() override { calls.push_back("checkSaveFile"); }
  void moveReceiptFile(const std::string& d) override { calls.push_back("moveReceiptFile " + d); }
  void execPrint(bool hash) override { calls.push_back(hash ? "execPrint hash" : "execPrint"); }
  std::optional<std::string> printerInfo() override { return "[\"P\"]"; }
  bool setupDenshoDirs(const Message&) override {
    calls.push_back("setupDenshoDirs");
    return setupResult;
  }
  void startResponseWatcher() override { calls.push_back("start"); }
  void stopResponseWatcher() override { calls.push_back("stop"); }
  void checkDenshoResponse() override { calls.push_back("checkDenshoResponse"); }
  void densho(const Message&) override { calls.push_back("densho"); }
  void setInputMode(int mode) override { calls.push_back("setInputMode " + std::to_string(mode)); }
};

class DispatcherTest : public ::testing::Test {
 protected:
  std::vector<std::string> dispatch(const Message& m) {
    r_.calls.clear();
    d_.parseMessage(dataToBytes(m));
    return r_.calls;
  }
  test::TempDir dir_;
  Recorder r_;
  Sessions sessions_;
  Settings settings_{dir_ / "none.ini"};
  DownloadDir download_{"/dl", settings_};
  SharedFolder shared_{"/shared"};
  EventLoop loop_;  // never run: no command reaches the main thread
  Dispatcher d_{HostContext{r_, loop_, sessions_, settings_, download_, shared_},
                Handlers{r_, r_, r_, r_}};
};

using Calls = std::vector<std::string>;

TEST_F(DispatcherTest, SwPortInitRepliesFirstThenWorksInOrder) {
  r_.setupResult = true;
  Calls calls = dispatch({{"command", "sw_port_init"},
                          {"use_printer_hash", "true"},
                          {"receipt_check_enabled", "true"},
                          {"receipt_check_path", "/uke"},
                          {"tabId", "t"},
                          {"sessionId", "s"},
                          {"filename", "/new/DaradoDovuvOzovuduruDod/downloads/x"}});
  ASSERT_EQ(calls.size(), 7u);
  EXPECT_EQ(calls[0].rfind("send {", 0), 0u);
  EXPECT_NE(calls[0].find(R"("os":"darwin")"), std::string::npos);
  EXPECT_EQ(Calls(calls.begin() + 1, calls.end()),
            (Calls{"execPrint hash", "moveReceiptFile /uke", "setupDenshoDirs", "start",
                   "checkSaveFile", "checkDenshoResponse"}));
  EXPECT_EQ(download_.get(), "/new");  // noted before the reply
  EXPECT_EQ(sessions_.sessionOfTab("t"), "s");
  EXPECT_EQ(sessions_.tabOfSession("s"), "t");
}

TEST_F(DispatcherTest, SwPortInitOptionalSteps) {
  struct Case {
    Message extra;
    Calls want;
  } cases[] = {
      {{{"receipt_check_enabled", "true"}},  // no path: no transfer
       {"execPrint", "setupDenshoDirs", "checkSaveFile", "checkDenshoResponse"}},
      {{{"receipt_check_enabled", "True"}, {"receipt_check_path", "/u"}},
       {"execPrint", "setupDenshoDirs", "checkSaveFile", "checkDenshoResponse"}},
      {{{"check_save_file", "false"}}, {"execPrint", "setupDenshoDirs", "checkDenshoResponse"}},
      {{{"check_save_file", "true"}, {"use_printer_hash", "True"}},
       {"execPrint", "setupDenshoDirs", "checkSaveFile", "checkDenshoResponse"}},
  };
  for (auto& c : cases) {
    Message m = c.extra;
    m["command"] = "sw_port_init";
    Calls calls = dispatch(m);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(Calls(calls.begin() + 1, calls.end()), c.want) << dataToBytes(m);
  }
}

TEST_F(DispatcherTest, CommandsWithoutRepliesCallTheirService) {
  struct Case {
    Message m;
    Calls want;
  } cases[] = {
      {{{"command", "ime"}, {"value", "HIRA"}}, {"setInputMode 1"}},
      {{{"command", "ime"}, {"value", "KATA"}}, {"setInputMode 2"}},
      {{{"command", "ime"}, {"value", "ASCII"}}, {"setInputMode 0"}},
      {{{"command", "ime"}, {"value", "hira"}}, {}},
      {{{"command", "print"}, {"use_printer_hash", "true"}}, {"execPrint hash"}},
      {{{"command", "print"}, {"use_printer_hash", "True"}}, {"execPrint"}},
      {{{"command", "save"}}, {"checkSaveFile"}},
      {{{"command", "receipt"}}, {"moveReceiptFile "}},
      {{{"command", "densho"}, {"tabId", "t2"}, {"sessionId", "s2"}}, {"densho"}},
      {{{"command", "save_option"}}, {"setupDenshoDirs"}},
      {{{"command", "Init"}}, {}},
      {{{"command", "init "}}, {}},
  };
  for (auto& c : cases) EXPECT_EQ(dispatch(c.m), c.want) << dataToBytes(c.m);
  EXPECT_EQ(sessions_.tabOfSession("s2"), "t2");
}

TEST_F(DispatcherTest, RepliesAndWatcherRestarts) {
  EXPECT_EQ(
      dispatch({{"command", "init"}}),
      (Calls{
          "stop",
          R"(send {"build":"1","command":"init","handle":"0","useTmpDir":"true","version":"1.0.8"})"}));
  r_.setupResult = true;
  EXPECT_EQ(dispatch({{"command", "save_option"}}), (Calls{"setupDenshoDirs", "stop", "start"}));
  EXPECT_EQ(
      dispatch({{"command", "setup_option"}}),
      (Calls{
          R"(send {"build":"1","command":"setup_option","densho_dir_path":"/shared","printers":"[\"P\"]","version":"1.0.8"})"}));
}

}  // namespace
}  // namespace tandel
