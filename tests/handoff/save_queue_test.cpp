// The save pass over real folders, with the panel and dialogs scripted.
#include "host/handoff/save_queue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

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

constexpr const char* kNotFoundSentence =
    "ダウンロードしたファイルが見つかりません。再度ダウンロードして下さい。";
constexpr const char* kRetrySentence = "ファイルを保存できませんでした。";
constexpr const char* kSaveError = "ファイル保存エラー: ";

class SaveQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeDirs(downloads).ok());
    ASSERT_TRUE(makeDirs(targets).ok());
  }

  void download(const std::string& name) { writeFile(downloads + "/" + name, "data of " + name); }
  std::string downloaded(const std::string& name) { return downloads + "/" + name; }
  std::string target(const std::string& name) { return targets + "/" + name; }

  // The error texts of the "ファイル保存エラー: " lines.
  std::vector<std::string> saveErrors() {
    std::vector<std::string> out;
    for (const std::string& m : log.messages()) {
      if (m.rfind(kSaveError, 0) == 0) out.push_back(m.substr(std::string(kSaveError).size()));
    }
    return out;
  }

  test::TempDir home;
  Settings settings{home / "settings.ini"};  // never loaded: nothing is written
  DownloadDir downloadDir{home / "Downloads", settings};
  const std::string downloads = home / "Downloads/DaradoDovuvOzovuduruDod/downloads";
  const std::string targets = home / "targets";
  test::ScriptedUi ui;
  test::ErrorLog log{home / "error.log"};
  SaveQueue queue{downloadDir, ui};
};

TEST_F(SaveQueueTest, OffersFinishedDownloadsInByteOrderOfTheWholeNameAndMovesThem) {
  for (const char* name :
       {"b&p&1&a.pdf", "a&p&1&z.pdf", "B&p&1&y.pdf", "&&&", "two&fields&only.pdf",
        "a&b&c&d&five.pdf", "c&p&1&part.pdf.crdownload"}) {
    download(name);
  }
  ASSERT_TRUE(makeDirs(downloaded("d&p&1&folder")).ok());
  ui.panels({choose(target("empty-name")), choose(target("y.pdf")), choose(target("z.pdf")),
             choose(target("a.pdf"))});

  queue.checkSaveFile();

  // "&" < "B" < "a" < "b": fields 1 to 3 decide before the suggested name.
  EXPECT_EQ(ui.suggestions(), (std::vector<std::string>{"", "y.pdf", "z.pdf", "a.pdf"}));
  EXPECT_EQ(contentOf(target("empty-name")), "data of &&&");
  EXPECT_EQ(contentOf(target("y.pdf")), "data of B&p&1&y.pdf");
  EXPECT_EQ(contentOf(target("z.pdf")), "data of a&p&1&z.pdf");
  EXPECT_EQ(contentOf(target("a.pdf")), "data of b&p&1&a.pdf");
  EXPECT_EQ(listDir(downloads),
            (std::vector<std::string>{"a&b&c&d&five.pdf", "c&p&1&part.pdf.crdownload",
                                      "d&p&1&folder", "two&fields&only.pdf"}));
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_EQ(ui.unscripted(), 0);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(SaveQueueTest, ADownloadThatFinishesDuringThePassIsTakenByTheRescan) {
  download("b&p&1&first.pdf");
  download("a&p&1&late.pdf.crdownload");
  ui.panels({after(
                 [&] {
                   ::rename(downloaded("a&p&1&late.pdf.crdownload").c_str(),
                            downloaded("a&p&1&late.pdf").c_str());
                 },
                 choose(target("first.pdf"))),
             choose(target("late.pdf"))});

  queue.checkSaveFile();

  EXPECT_EQ(ui.suggestions(), (std::vector<std::string>{"first.pdf", "late.pdf"}));
  EXPECT_EQ(contentOf(target("late.pdf")), "data of a&p&1&late.pdf.crdownload");
  EXPECT_TRUE(listDir(downloads).empty());
  EXPECT_EQ(ui.unscripted(), 0);
}

TEST_F(SaveQueueTest, CancellingThePanelDeletesTheDownloadAndShowsNothing) {
  download("a&p&1&x.pdf");
  download("b&p&1&y.pdf");
  ui.panels({cancel(), choose(target("y.pdf"))});

  queue.checkSaveFile();

  EXPECT_EQ(ui.suggestions(), (std::vector<std::string>{"x.pdf", "y.pdf"}));
  EXPECT_TRUE(listDir(downloads).empty());
  EXPECT_EQ(listDir(targets), (std::vector<std::string>{"y.pdf"}));
  EXPECT_TRUE(ui.shown().empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(SaveQueueTest, RetryOffersTheSameFileAgainAsOftenAsAsked) {
  download("a&p&1&x.pdf");
  ASSERT_TRUE(makeDirs(target("readonly")).ok());
  ::chmod(target("readonly").c_str(), 0555);
  ui.panels({choose(target("readonly/x.pdf")), choose(target("readonly/x.pdf")),
             choose(target("x.pdf"))});
  ui.dialogs({DialogAnswer::kOk, DialogAnswer::kClosed});
  {
    test::WithoutPermissionOverride asUser;
    queue.checkSaveFile();
  }

  EXPECT_EQ(ui.suggestions(), (std::vector<std::string>{"x.pdf", "x.pdf", "x.pdf"}));
  const std::string error = "open " + target("readonly/x.pdf") + ": Permission denied";
  EXPECT_EQ(saveErrors(), (std::vector<std::string>{error, error}));
  ASSERT_EQ(ui.shown().size(), 2u);
  for (const platform::DialogRequest& d : ui.shown()) {
    EXPECT_EQ(d.kind, DialogKind::kWarning);
    EXPECT_EQ(d.title, "エラー");
    EXPECT_EQ(d.text, kRetrySentence + std::string("x.pdf") + error);
    EXPECT_EQ(d.okLabel, "再試行");
    EXPECT_EQ(d.extraLabel, "キャンセル");
  }
  EXPECT_EQ(contentOf(target("x.pdf")), "data of a&p&1&x.pdf");
  EXPECT_TRUE(listDir(downloads).empty());
}

TEST_F(SaveQueueTest, AFailedSaveShowsItsDialogAndKeepsTheDownloadUnlessCancelled) {
  const std::string name = "a&p&1&x.pdf";
  struct Case {
    const char* what;
    std::function<test::PanelAnswer()> panel;
    DialogAnswer answer;
    bool notFound;  // the not-found dialog, else the retry dialog
    bool downloadKept;
    int offers;  // panels opened for the file
    bool fullDisk = false;
  };
  const Case cases[] = {
      {"chosen folder gone", [&] { return choose(target("gone/x.pdf")); }, DialogAnswer::kOk, true,
       true, 2},
      {"download gone",
       [&] { return after([&] { ::unlink(downloaded(name).c_str()); }, choose(target("x.pdf"))); },
       DialogAnswer::kOk, true, false, 1},
      {"read-only folder, cancelled", [&] { return choose(target("readonly/x.pdf")); },
       DialogAnswer::kExtra, false, false, 1},
      {"target is the download itself", [&] { return choose(downloaded(name)); },
       DialogAnswer::kClosed, false, true, 2},
      {"the download through a link",
       [&] {
         ::symlink(downloaded(name).c_str(), target("link.pdf").c_str());
         return choose(target("link.pdf"));
       },
       DialogAnswer::kOk, false, true, 2},
      {"disk full, cancelled", [&] { return choose(target("x.pdf")); }, DialogAnswer::kExtra, false,
       false, 1, true},
      // A place without a local path (a remote location) was confirmed: an
      // error to retry, never the cancel that deletes the download.
      {"confirmed with no local path", [&] { return choose(""); }, DialogAnswer::kClosed, false,
       true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const std::string& n : listDir(downloads)) ::unlink(downloaded(n).c_str());
    writeFile(downloaded(name), std::string(64 << 10, 'd'));
    ASSERT_TRUE(makeDirs(target("readonly")).ok());
    ::chmod(target("readonly").c_str(), 0555);
    test::ScriptedUi script;
    script.panels({c.panel()});
    script.dialogs({c.answer});
    test::ErrorLog caseLog(home / (std::string(c.what) + ".log"));
    SaveQueue pass(downloadDir, script);
    {
      test::WithoutPermissionOverride asUser;
      std::optional<test::FileSizeLimit> limit;
      if (c.fullDisk) limit.emplace(4096);
      pass.checkSaveFile();
    }

    // Every further offer of the same file met a panel that could not be
    // shown, which ends the pass.
    EXPECT_EQ(script.suggestions(), std::vector<std::string>(c.offers, "x.pdf"));
    const std::vector<platform::DialogRequest> shown = script.shown();
    ASSERT_EQ(shown.size(), 1u);
    const platform::DialogRequest& d = shown[0];
    EXPECT_EQ(d.title, "エラー");
    std::vector<std::string> messages = caseLog.messages();
    ASSERT_FALSE(messages.empty());
    ASSERT_EQ(messages[0].rfind(kSaveError, 0), 0u) << messages[0];
    const std::string error = messages[0].substr(std::string(kSaveError).size());
    if (c.notFound) {
      EXPECT_EQ(d.kind, DialogKind::kError);
      EXPECT_EQ(d.text, kNotFoundSentence + std::string("x.pdf") + error);
      EXPECT_EQ(d.okLabel, "OK");
      EXPECT_EQ(d.extraLabel, "");
      EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    } else {
      EXPECT_EQ(d.kind, DialogKind::kWarning);
      EXPECT_EQ(d.text, kRetrySentence + std::string("x.pdf") + error);
      EXPECT_EQ(d.okLabel, "再試行");
      EXPECT_EQ(d.extraLabel, "キャンセル");
    }
    if (c.downloadKept) {
      EXPECT_EQ(contentOf(downloaded(name)), std::string(64 << 10, 'd'));
    } else {
      EXPECT_FALSE(fileExists(downloaded(name)));
    }
  }
}

TEST_F(SaveQueueTest, ADownloadThatCannotBeDeletedIsOfferedOncePerPass) {
  download("a&p&1&saved.pdf");
  download("b&p&1&cancelled.pdf");
  ::chmod(downloads.c_str(), 0555);
  ui.panels({choose(target("saved.pdf")), cancel()});
  {
    test::WithoutPermissionOverride asUser;
    queue.checkSaveFile();
    EXPECT_EQ(ui.suggestions(), (std::vector<std::string>{"saved.pdf", "cancelled.pdf"}));
    EXPECT_EQ(ui.unscripted(), 0);
    EXPECT_EQ(contentOf(target("saved.pdf")), "data of a&p&1&saved.pdf");

    // The next pass offers them again.
    ui.panels({cancel(), cancel()});
    queue.checkSaveFile();
  }
  EXPECT_EQ(ui.suggestions().size(), 4u);
  EXPECT_EQ(ui.unscripted(), 0);
  EXPECT_EQ(listDir(downloads).size(), 2u);
}

TEST_F(SaveQueueTest, WithoutADisplayNothingIsDeletedAndThePassEnds) {
  struct Case {
    const char* what;
    test::PanelAnswer panel;
    std::vector<std::string> messages;
  };
  const std::string readonlyError = "open " + target("readonly/x.pdf") + ": Permission denied";
  const Case cases[] = {
      {"no panel", test::noDisplay(), {"ファイル保存エラー: no display to show the save panel on"}},
      {"no dialog",
       choose(target("readonly/x.pdf")),
       {kSaveError + readonlyError, "no display to show the dialog on"}},
  };
  ASSERT_TRUE(makeDirs(target("readonly")).ok());
  ::chmod(target("readonly").c_str(), 0555);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    download("a&p&1&x.pdf");
    download("b&p&1&y.pdf");
    test::ScriptedUi script;
    script.panels({c.panel});
    test::ErrorLog caseLog(home / (std::string(c.what) + ".log"));
    SaveQueue pass(downloadDir, script);
    {
      test::WithoutPermissionOverride asUser;
      pass.checkSaveFile();
    }
    EXPECT_EQ(script.suggestions(), (std::vector<std::string>{"x.pdf"}));
    EXPECT_EQ(caseLog.messages(), c.messages);
    EXPECT_EQ(listDir(downloads), (std::vector<std::string>{"a&p&1&x.pdf", "b&p&1&y.pdf"}));
  }
}

TEST_F(SaveQueueTest, NothingToSaveOpensNoPanel) {
  queue.checkSaveFile();  // empty folder
  download("a&b&only-three-fields.pdf");
  download("a&p&1&x.pdf.crdownload");
  queue.checkSaveFile();  // nothing finished
  ::unlink(downloaded("a&b&only-three-fields.pdf").c_str());
  ::unlink(downloaded("a&p&1&x.pdf.crdownload").c_str());
  ::rmdir(downloads.c_str());
  queue.checkSaveFile();  // no downloads folder at all
  EXPECT_TRUE(ui.suggestions().empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(SaveQueueTest, AFolderThatCannotBeListedIsLoggedAndEndsThePass) {
  download("a&p&1&x.pdf");
  ::chmod(downloads.c_str(), 0);
  {
    test::WithoutPermissionOverride asUser;
    queue.checkSaveFile();
  }
  EXPECT_TRUE(ui.suggestions().empty());
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"ReadDir エラー: open " + downloads +
                                                      ": Permission denied"}));
}

}  // namespace
}  // namespace tandel
