// The settings file as the real host reads and writes it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/host_process.h"

namespace tandel {
namespace {

using test::HostProcess;
using test::readFileOr;
using test::TempDir;

class HostSettings : public ::testing::Test {
 protected:
  std::string ini() const { return home_ / ".TandelCloudExtension/TandelCloudExtension.ini"; }
  // The settings folder is made first so the file can exist before the host's first start; mkdir
  // failing because the folder already exists is ignored.
  void writeIni(const std::string& text) {
    ::mkdir((home_ / ".TandelCloudExtension").c_str(), 0755);
    test::writeFile(ini(), text);
  }
  // Sends the messages, then a round trip so that all of them were handled.
  void run(const std::vector<Message>& messages) {
    HostProcess host(home_.path());
    for (const Message& m : messages) host.send(m);
    host.send({{"command", "extension_version_check"}});
    ASSERT_TRUE(host.read());
    // Waiting for exit before returning means the ini and log are complete when the test reads
    // them; each run is a separate start, so the file is loaded again.
    host.closeInput();
    EXPECT_EQ(host.wait().code, 0);
  }
  TempDir home_;
};

// With Location naming an existing folder, the temporary folder goes inside it and no Downloads
// folder is made under HOME.
TEST_F(HostSettings, ALocationThatExistsHoldsTheTemporaryFolder) {
  std::string dl = home_ / "elsewhere";
  ::mkdir(dl.c_str(), 0755);
  writeIni("[Download]\nLocation=" + dl + "\n");
  run({});
  EXPECT_TRUE(test::fileExists(dl + "/DaradoDovuvOzovuduruDod/print"));
  EXPECT_FALSE(test::fileExists(home_ / "Downloads"));
}

// The fallback holds for this start only: the Location line naming the missing folder stays in the
// file.
TEST_F(HostSettings, AMissingLocationFallsBackToDownloadsAndIsKept) {
  writeIni("[Download]\nLocation=" + home_ / "gone" + "\n");
  run({});
  EXPECT_TRUE(test::fileExists(home_ / "Downloads/DaradoDovuvOzovuduruDod/receipt"));
  EXPECT_NE(readFileOr(ini()).find("Location=" + home_ / "gone"), std::string::npos);
}

// An empty ExtensionSharedDir is not replaced by the default in the file, which stays byte for
// byte, while the default folder is still created.
TEST_F(HostSettings, AnEmptySharedFolderKeyKeepsTheDefaultAndTheFileUntouched) {
  const std::string text = "[Densho]\nExtensionSharedDir=\n";
  writeIni(text);
  run({});
  EXPECT_EQ(readFileOr(ini()), text);
  EXPECT_TRUE(test::fileExists(home_ / "VadideRededUdoviroraDivode/res"));
}

// base is set before any section and %(base)s in the Densho value is replaced by it, so the shared
// folder becomes HOME/shared; the reply and the created req folder both show the expanded path.
TEST_F(HostSettings, TheSharedFolderKeyIsExpandedAndUsed) {
  writeIni("base=" + home_.path() + "\n[Densho]\nExtensionSharedDir=%(base)s/shared\n");
  HostProcess host(home_.path());
  host.send({{"command", "setup_option"}});
  std::optional<Message> r = host.read();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["densho_dir_path"], home_ / "shared");
  EXPECT_TRUE(test::fileExists(home_ / "shared/req"));
}

// zz stays first, b2 is updated in place, a1 is appended, and the entry with an empty id and the
// one with no id are dropped.
TEST_F(HostSettings, PrintersAreAddedInOrderAndKnownIdsKeepTheirPlace) {
  writeIni("[Printer]\nzz=Old\nb2=Before\n");
  run({{{"command", "save_option"},
        {"printers", R"([{"id":"a1","assigned":"Office"},{"id":"b2","assigned":"Lab"},)"
                     R"({"id":"","assigned":"skipped"},{"other":"x"}])"}}});
  std::string text = readFileOr(ini());
  EXPECT_NE(text.find("[Printer]\nzz=Old\nb2=Lab\na1=Office\n"), std::string::npos) << text;
}

TEST_F(HostSettings, PrintersThatDoNotDecodeChangeNothing) {
  writeIni("[Printer]\nzz=Old\n");
  // Seven bodies that are not a list of objects with string id and assigned, each sent at its own
  // start, plus the absent member below, make eight decode lines and no printer change.
  for (const char* bad : {"", "{}", R"([{"id":1}])", "[1]", "[null]",
                          R"([{"id":"a1","assigned":null}])", R"([{"id":null,"assigned":"x"}])"}) {
    run({{{"command", "save_option"}, {"printers", bad}}});
  }
  run({{{"command", "save_option"}}});  // absent: the empty text
  // The first start adds the missing Download and Densho sections after a blank line, and only
  // once; the Printer section is untouched by all eight runs.
  EXPECT_EQ(readFileOr(ini()), "[Printer]\nzz=Old\n\n[Download]\n\n[Densho]\nExtensionSharedDir=" +
                                   home_.path() + "/VadideRededUdoviroraDivode\n");
  std::string log = readFileOr(test::hostLog(home_.path()));
  size_t lines = 0;
  for (size_t at = log.find("JSON文字列をデコードできませんでした"); at != std::string::npos;
       at = log.find("JSON文字列をデコードできませんでした", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 8u) << log;
}

TEST_F(HostSettings, EntriesTheFileCannotHoldAreLeftOutAndTheFileStaysReadable) {
  writeIni("[Printer]\nzz=Old\n");
  // Rejected: an id with a newline, an id mixing a backtick and a double quote, a value with CR
  // LF, and a Location whose path holds a CR; that is four log lines, and only ok=Office is
  // written.
  run({{{"command", "save_option"},
        {"printers", R"([{"id":"a\nb=c","assigned":"x"},{"id":"a`b\"","assigned":"y"},)"
                     R"({"id":"cr","assigned":"p\r\nq"},{"id":"ok","assigned":"Office"}])"}},
       {{"command", "save"}, {"value", home_ / "d\r/DaradoDovuvOzovuduruDod/downloads/f"}}});
  std::string text = readFileOr(ini());
  EXPECT_NE(text.find("[Printer]\nzz=Old\nok=Office\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Location="), std::string::npos) << text;
  std::string log = readFileOr(test::hostLog(home_.path()));
  size_t lines = 0;
  for (size_t at = log.find("cannot be written there"); at != std::string::npos;
       at = log.find("cannot be written there", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 4u) << log;
  // The next start loads the file.
  run({});
  EXPECT_EQ(readFileOr(test::hostLog(home_.path())).find("INIファイルのロードに失敗しました"),
            std::string::npos);
}

// The first init finds no Printer section, stores the list and echoes printers in its reply; once
// the file has a Printer section holding q=Lab, init leaves it alone.
TEST_F(HostSettings, InitStoresPrintersOnlyWithoutAPrinterSection) {
  const std::string printers = R"([{"id":"p","assigned":"Office"}])";
  HostProcess host(home_.path());
  host.send({{"command", "init"}, {"printers", printers}});
  std::optional<Message> r = host.read();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)["printers"], printers);
  EXPECT_NE(readFileOr(ini()).find("[Printer]\np=Office\n"), std::string::npos);
  host.closeInput();
  host.wait();

  writeIni("[Printer]\nq=Lab\n");
  run({{{"command", "init"}, {"printers", printers}}});
  EXPECT_EQ(readFileOr(ini()).find("p=Office"), std::string::npos);
}

// An assignment list that stores nothing leaves no empty section behind,
// which would keep `init` from ever storing one.
TEST_F(HostSettings, AnAssignmentListThatStoresNothingCreatesNoPrinterSection) {
  writeIni("[Densho]\nExtensionSharedDir=x\n");
  // Neither an empty list nor a list of only unusable entries may create the section.
  run({{{"command", "save_option"}, {"printers", "[]"}},
       {{"command", "save_option"}, {"printers", R"([{"id":"","assigned":"A"},{"other":"B"}])"}}});
  EXPECT_EQ(readFileOr(ini()).find("[Printer]"), std::string::npos) << readFileOr(ini());

  const std::string printers = R"([{"id":"p","assigned":"Office"}])";
  // init then stores the list, which it would skip had an empty section been left.
  run({{{"command", "init"}, {"printers", printers}}});
  EXPECT_NE(readFileOr(ini()).find("[Printer]\np=Office\n"), std::string::npos)
      << readFileOr(ini());
}

// A settings file that is a link stays a link: the file it points at gets
// the new values.
TEST_F(HostSettings, ALinkedSettingsFileIsWrittenThrough) {
  ::mkdir((home_ / ".TandelCloudExtension").c_str(), 0755);
  ::mkdir((home_ / "dotfiles").c_str(), 0755);
  test::writeFile(home_ / "dotfiles/tandel.ini", "[Densho]\nExtensionSharedDir=x\n");
  // The link target is relative, resolved from the link's folder:
  // .TandelCloudExtension/../dotfiles/tandel.ini.
  ASSERT_EQ(::symlink("../dotfiles/tandel.ini", ini().c_str()), 0);
  run({{{"command", "save_option"}, {"printers", R"([{"id":"a1","assigned":"Office"}])"}}});
  struct stat st {};
  ASSERT_EQ(::lstat(ini().c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // The new section lands in the target, after the existing text and a blank line; lstat above
  // fails the test if the link was swapped for a plain file.
  EXPECT_EQ(readFileOr(home_ / "dotfiles/tandel.ini"),
            "[Densho]\nExtensionSharedDir=x\n\n[Printer]\na1=Office\n");
}

// A file made read-only keeps its values and mode; the refusal is logged.
TEST_F(HostSettings, AReadOnlySettingsFileIsLeftAloneWithAnErrorLine) {
  const std::string text = "[Densho]\nExtensionSharedDir=x\n\n[Printer]\na1=Office\n";
  writeIni(text);
  ::chmod(ini().c_str(), 0444);
  // A process running as root can still open a 0444 file for writing, so this expectation holds
  // only for an ordinary user.
  run({{{"command", "save_option"}, {"printers", R"([{"id":"a1","assigned":"Lab"}])"}}});
  EXPECT_EQ(readFileOr(ini()), text);
  struct stat st {};
  ASSERT_EQ(::stat(ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  std::string log = readFileOr(test::hostLog(home_.path()));
  EXPECT_NE(log.find("INIファイルの書き込みに失敗しました: open " + ini() + ": Permission denied"),
            std::string::npos)
      << log;
}

TEST_F(HostSettings, ADownloadPathUpdatesTheLocationKeepingHandEdits) {
  writeIni("# kept comment\n[Other]\nx=1\n");
  std::string dl = home_ / "dl;semi";
  // Location is the part of the path before the temporary folder name; this folder name holds a
  // semicolon, and the value is written wrapped in backticks, unlike the bare paths elsewhere.
  run({{{"command", "print"}, {"value", dl + "/DaradoDovuvOzovuduruDod/print/a&b&1&c.pdf"}}});
  std::string text = readFileOr(ini());
  EXPECT_NE(text.find("# kept comment\n[Other]\nx=1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("[Download]\nLocation=`" + dl + "`\n"), std::string::npos) << text;

  // Read back at the next start (the folder exists now).
  ::mkdir(dl.c_str(), 0755);
  // With the folder now present, this start reads the backticked Location back as a folder and
  // creates the temporary folders in it.
  run({});
  EXPECT_TRUE(test::fileExists(dl + "/DaradoDovuvOzovuduruDod/downloads"));
}

// Examples: the save value is cut at the last temporary folder name, giving
// /a/DaradoDovuvOzovuduruDod/x; dir_exists notes only its filename member, where /c//d collapses
// to /c/d; a path without the folder name notes nothing.
TEST_F(HostSettings, DownloadFolderNotesFollowTheRulesOfEachMember) {
  struct Case {
    Message m;
    std::string location;  // expected Location afterwards; empty: none written
  } cases[] = {
      {{{"command", "save"}, {"value", "/a/DaradoDovuvOzovuduruDod/x/DaradoDovuvOzovuduruDod/d/f"}},
       "/a/DaradoDovuvOzovuduruDod/x"},  // cut at the last occurrence
      {{{"command", "dir_exists"}, {"value", "/b/DaradoDovuvOzovuduruDod/f"}}, ""},  // not noted
      {{{"command", "dir_exists"}, {"filename", "/c//d/DaradoDovuvOzovuduruDod/f"}}, "/c/d"},
      {{{"command", "save"}, {"value", "/no/tmp/folder/name"}}, ""},
  };
  for (const auto& c : cases) {
    TempDir home;
    ::mkdir((home / ".TandelCloudExtension").c_str(), 0755);
    test::writeFile(home / ".TandelCloudExtension/TandelCloudExtension.ini",
                    "[Densho]\nExtensionSharedDir=x\n");
    HostProcess host(home.path());
    host.send(c.m);
    host.send({{"command", "extension_version_check"}});
    bool answered = false;  // every message before it was handled
    // Replies to the case's own message are skipped until the version check answers; a failed read
    // ends the loop and the assert below reports it.
    while (auto r = host.read()) {
      if ((*r)["command"] == "extension_version_check") {
        answered = true;
        break;
      }
    }
    ASSERT_TRUE(answered) << "no reply to extension_version_check";
    std::string text = readFileOr(home / ".TandelCloudExtension/TandelCloudExtension.ini");
    if (c.location.empty()) {
      EXPECT_EQ(text.find("Location="), std::string::npos) << text;
    } else {
      EXPECT_NE(text.find("Location=" + c.location + "\n"), std::string::npos) << text;
    }
  }
}

// The section header lacks its closing bracket; the host logs the load failure, writes nothing for
// either message, and uses the Downloads fallback.
TEST_F(HostSettings, AnUnparsableFileIsLoggedAndNeverOverwritten) {
  const std::string broken = "[Download\nLocation=/x\n";
  writeIni(broken);
  run({{{"command", "save"}, {"value", home_ / "d/DaradoDovuvOzovuduruDod/downloads/f"}},
       {{"command", "save_option"}, {"printers", R"([{"id":"a","assigned":"b"}])"}}});
  EXPECT_EQ(readFileOr(ini()), broken);
  std::string log = readFileOr(test::hostLog(home_.path()));
  EXPECT_NE(log.find("INIファイルのロードに失敗しました: "), std::string::npos) << log;
  EXPECT_TRUE(test::fileExists(home_ / "Downloads/DaradoDovuvOzovuduruDod"));
}

// The 0600 mode survives the write, and the folder holds only the ini and log, so no temporary or
// backup file is left beside them.
TEST_F(HostSettings, WritesReplaceTheFileWholeAndKeepItsMode) {
  writeIni("[Densho]\nExtensionSharedDir=x\n");
  ::chmod(ini().c_str(), 0600);
  run({{{"command", "save"}, {"value", home_ / "d/DaradoDovuvOzovuduruDod/downloads/f"}}});
  struct stat st {};
  ASSERT_EQ(::stat(ini().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(test::listDir(home_ / ".TandelCloudExtension"),
            (std::vector<std::string>{"TandelCloudExtension.ini", "TandelCloudExtension.log"}));
}

}  // namespace
}  // namespace tandel
