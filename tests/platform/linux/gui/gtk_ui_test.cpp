// The real save panel and message dialogs under a private X server, opened
// from other threads through the main-thread loop on the GTK desktop and
// answered with xdotool.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "host/desktop/main_thread_ui.h"
#include "host/eventloop.h"
#include "platform/desktop.h"
#include "tests/platform/linux/support/desktop.h"

namespace tandel {
namespace {

using platform::DialogAnswer;
using platform::DialogKind;
using platform::DialogRequest;
using test::closeAllWindows;
using test::waitForWindows;

std::string artifact(const std::string& name) {
  ::mkdir(TANDEL_ARTIFACT_DIR, 0755);
  return std::string(TANDEL_ARTIFACT_DIR) + "/" + name;
}

std::string baseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// Counts the passes that the loop makes, to show it waits instead of polling.
class CountingRunLoop : public platform::RunLoop {
 public:
  explicit CountingRunLoop(platform::RunLoop& inner) : inner_(inner) {}
  bool active() const override { return inner_.active(); }
  void pass() override {
    ++passes;
    inner_.pass();
  }
  void wake() override { inner_.wake(); }
  std::atomic<int> passes{0};

 private:
  platform::RunLoop& inner_;
};

class GtkUiTest : public ::testing::Test {
 protected:
  GtkUiTest()
      : ui_(std::make_unique<MainThreadUi>(
            platform::makeDesktop(test::binDir() + "/TandelCloudExtensionGtk.so"),
            [this](std::function<void()> f) { loop_->Do(std::move(f)); })),
        counting_(*ui_) {
    // Every character the cases type, before any window opens.
    test::bindKeys("保存先患者一覧月既存二つ目文書");
  }

  // Runs the body on a thread of its own while this, the main thread, runs
  // a fresh loop; returns when the body has returned. The desktop stays up
  // from one loop to the next, as it is process-wide.
  void withLoop(const std::function<void()>& body) {
    loop_ = std::make_unique<EventLoop>();
    loop_->setPlatform(&counting_);
    std::thread t([&] {
      body();
      loop_->Stop();
    });
    loop_->Run();
    t.join();
  }

  // Runs the driver beside `call`, which opens a window and waits for it.
  // When the driver fails, or `call` has not returned 15 s after the driver
  // is through, every window is closed so that `call` returns.
  template <typename Call>
  void drive(const std::function<void()>& driver, Call call) {
    withLoop([&] {
      std::atomic<bool> returned{false};
      std::thread d([&] {
        driver();
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!returned && std::chrono::steady_clock::now() < deadline) {
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!returned) ADD_FAILURE() << "the window did not close";
        if (::testing::Test::HasFailure()) {
          keepFailedWindows();
          closeAllWindows();
        }
      });
      call();
      returned = true;
      d.join();
    });
  }

  // Screenshots of the windows left open by a failed case, as artefacts.
  static void keepFailedWindows() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    int n = 0;
    for (const std::string& w : test::visibleWindows()) {
      test::screenshot(
          w, artifact(std::string("failed-") + info->name() + "-" + std::to_string(n++) + ".png"));
    }
  }

  std::unique_ptr<EventLoop> loop_;  // replaced only while no loop runs
  std::unique_ptr<MainThreadUi> ui_;
  CountingRunLoop counting_;
  test::TempDir dir_;
};

// The folders and files that a typed path names are made only after the
// typing: the name entry completes existing names while it is typed into,
// and a completion would take the typed characters.
TEST_F(GtkUiTest, ConfirmReturnsTheTypedJapanesePath) {
  std::string target = dir_ / "保存先/患者一覧 12月.pdf";
  PanelResult got = PanelResult::cannotShow("not run");
  drive(
      [&] {
        auto w = waitForWindows(1);
        ASSERT_EQ(w.size(), 1u);
        EXPECT_TRUE(test::screenshot(w[0], artifact("save_panel.png")));
        ASSERT_TRUE(test::pressKeys(w[0], {"ctrl+a"}));
        ASSERT_TRUE(test::typeText(w[0], target));
        ASSERT_EQ(::mkdir((dir_ / "保存先").c_str(), 0755), 0);
        ASSERT_TRUE(test::pressKeys(w[0], {"Return"}));
      },
      [&] { got = ui_->selectFileSave("請求書.pdf"); });
  ASSERT_EQ(got.outcome, PanelOutcome::kChosen) << got.error.text;
  EXPECT_EQ(got.path, target);
}

TEST_F(GtkUiTest, NameFieldHoldsTheSuggestedName) {
  struct Case {
    std::string suggested;
    std::string typed;     // typed at the end of the field before confirming
    std::string expected;  // base name of the returned path
  };
  for (const Case& c :
       {Case{"紹介状 2026.pdf", "", "紹介状 2026.pdf"}, Case{"", "empty.txt", "empty.txt"}}) {
    SCOPED_TRACE(c.suggested);
    PanelResult got = PanelResult::cannotShow("not run");
    drive(
        [&] {
          auto w = waitForWindows(1);
          ASSERT_EQ(w.size(), 1u);
          if (!c.typed.empty()) {
            ASSERT_TRUE(test::typeText(w[0], c.typed));
          }
          ASSERT_TRUE(test::pressKeys(w[0], {"Return"}));
        },
        [&] { got = ui_->selectFileSave(c.suggested); });
    ASSERT_EQ(got.outcome, PanelOutcome::kChosen) << got.error.text;
    EXPECT_EQ(got.path.front(), '/');
    EXPECT_EQ(baseName(got.path), c.expected);
  }
}

TEST_F(GtkUiTest, EscapeGivesTheCancelOutcome) {
  PanelResult got = PanelResult::chosen("not run");
  drive(
      [&] {
        auto w = waitForWindows(1);
        ASSERT_EQ(w.size(), 1u);
        ASSERT_TRUE(test::pressKeys(w[0], {"Escape"}));
      },
      [&] { got = ui_->selectFileSave("a.pdf"); });
  EXPECT_EQ(got.outcome, PanelOutcome::kCanceled);
  EXPECT_EQ(got.error.text, "DialogCanceled");
  EXPECT_EQ(got.path, "");
}

TEST_F(GtkUiTest, OverwritingAsksFirst) {
  std::string target = dir_ / "既存.pdf";
  PanelResult got = PanelResult::cannotShow("not run");
  drive(
      [&] {
        auto w = waitForWindows(1);
        ASSERT_EQ(w.size(), 1u);
        ASSERT_TRUE(test::pressKeys(w[0], {"ctrl+a"}));
        ASSERT_TRUE(test::typeText(w[0], target));
        test::writeFile(target, "old");
        ASSERT_TRUE(test::pressKeys(w[0], {"Return"}));
        auto both = waitForWindows(2);
        ASSERT_EQ(both.size(), 2u) << "no overwrite confirmation";
        std::string confirm = both[0] == w[0] ? both[1] : both[0];
        EXPECT_TRUE(test::screenshot(confirm, artifact("overwrite_confirmation.png")));
        ASSERT_TRUE(test::pressKeys(confirm, {"Return"}));
      },
      [&] { got = ui_->selectFileSave("x.pdf"); });
  ASSERT_EQ(got.outcome, PanelOutcome::kChosen) << got.error.text;
  EXPECT_EQ(got.path, target);
  EXPECT_EQ(test::readFileOr(target), "old");  // the panel only names the target
}

// The browser starts the host in its install folder; the panel must not open
// there. It opens in the folder last confirmed (kept across runs), else in
// the documents folder, else in home. A bare name confirmed lands in the
// folder the panel opened in, which shows where that was.
TEST_F(GtkUiTest, PanelOpensInLastFolderElseDocumentsNeverTheWorkingFolder) {
  const std::string home = std::getenv("HOME");
  const std::string documents = home + "/文書";
  const std::string state = home + "/.TandelCloudExtension/save_panel_folder";
  ::mkdir((home + "/.TandelCloudExtension").c_str(), 0700);
  ::unlink(state.c_str());
  ASSERT_EQ(::mkdir(documents.c_str(), 0755), 0);
  test::writeFile(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/文書\"\n");
  const std::string install = dir_ / "lib";
  ASSERT_EQ(::mkdir(install.c_str(), 0755), 0);
  char before[4096];
  ASSERT_NE(::getcwd(before, sizeof before), nullptr);
  ASSERT_EQ(::chdir(install.c_str()), 0);

  // Confirms `typed` (a bare name, or a full path whose folder `make` names
  // and is made after the typing) in a new panel.
  auto save = [&](const std::string& typed, const std::string& make = "",
                  const std::string& shot = "") {
    PanelResult got = PanelResult::cannotShow("not run");
    drive(
        [&] {
          auto w = waitForWindows(1);
          ASSERT_EQ(w.size(), 1u);
          if (!shot.empty()) {
            EXPECT_TRUE(test::screenshot(w[0], artifact(shot)));
          }
          ASSERT_TRUE(test::pressKeys(w[0], {"ctrl+a"}));
          ASSERT_TRUE(test::typeText(w[0], typed));
          if (!make.empty()) ::mkdir(make.c_str(), 0755);
          ASSERT_TRUE(test::pressKeys(w[0], {"Return"}));
        },
        [&] { got = ui_->selectFileSave("紹介状.pdf"); });
    return got.outcome == PanelOutcome::kChosen ? got.path : "error: " + got.error.text;
  };

  EXPECT_EQ(save("a.pdf", "", "save_panel_start_folder.png"), documents + "/a.pdf");
  const std::string chosen = dir_ / "保存先";
  EXPECT_EQ(save(chosen + "/b.pdf", chosen), chosen + "/b.pdf");
  EXPECT_EQ(test::readFileOr(state), chosen + "\n");
  EXPECT_EQ(save("c.pdf"), chosen + "/c.pdf");
  // The last folder gone: documents again; documents gone too: home.
  ASSERT_EQ(::rmdir(chosen.c_str()), 0);
  EXPECT_EQ(save("d.pdf"), documents + "/d.pdf");
  ASSERT_EQ(::rmdir(documents.c_str()), 0);
  ::unlink(state.c_str());
  EXPECT_EQ(save("e.pdf"), home + "/e.pdf");
  ASSERT_EQ(::chdir(before), 0);
}

TEST_F(GtkUiTest, TwoCallersGetTwoPanelsOneAfterTheOther) {
  PanelResult first = PanelResult::cannotShow("not run");
  PanelResult second = first;
  std::string target = dir_ / "二つ目.pdf";
  withLoop([&] {
    std::thread d([&] {
      // Each panel is alone on screen; the first one found is canceled, the
      // next confirmed.
      auto w = waitForWindows(1);
      ASSERT_EQ(w.size(), 1u);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_EQ(test::visibleWindows().size(), 1u);
      ASSERT_TRUE(test::pressKeys(w[0], {"Escape"}));
      auto w2 = waitForWindows(1);
      ASSERT_EQ(w2.size(), 1u);
      ASSERT_TRUE(test::pressKeys(w2[0], {"ctrl+a"}));
      ASSERT_TRUE(test::typeText(w2[0], target));
      ASSERT_TRUE(test::pressKeys(w2[0], {"Return"}));
    });
    std::thread a([&] { first = ui_->selectFileSave("a.pdf"); });
    std::thread b([&] { second = ui_->selectFileSave("b.pdf"); });
    d.join();
    if (::testing::Test::HasFailure()) closeAllWindows();
    a.join();
    b.join();
  });
  // Which caller came first is up to the loop; one was canceled, the other
  // got the typed path.
  bool firstCanceled = first.outcome != PanelOutcome::kChosen;
  const PanelResult& canceled = firstCanceled ? first : second;
  const PanelResult& confirmed = firstCanceled ? second : first;
  EXPECT_EQ(canceled.outcome, PanelOutcome::kCanceled);
  ASSERT_EQ(confirmed.outcome, PanelOutcome::kChosen) << confirmed.error.text;
  EXPECT_EQ(confirmed.path, target);
}

DialogRequest retryDialog() {
  return DialogRequest{DialogKind::kWarning, "エラー",
                       "ファイルを保存できませんでした。報告書.pdfopen /保存先/報告書.pdf: "
                       "Permission denied",
                       "再試行", "キャンセル"};
}

DialogRequest notFoundDialog() {
  return DialogRequest{DialogKind::kError, "エラー",
                       "ダウンロードしたファイルが見つかりません。再度ダウンロードして下さい。"
                       "報告書.pdfopen /x: No such file or directory",
                       "OK", ""};
}

TEST_F(GtkUiTest, DialogReportsWhichButtonEndedIt) {
  struct Case {
    const char* name;
    DialogRequest request;
    std::function<bool(const std::string&)> answer;
    DialogAnswer expected;
    const char* shot;
  };
  const Case cases[] = {
      {"left button", retryDialog(),
       [](const std::string& w) { return test::clickAt(w, 0.25, 0.93); }, DialogAnswer::kExtra,
       "retry_dialog.png"},
      {"Return", retryDialog(), [](const std::string& w) { return test::pressKeys(w, {"Return"}); },
       DialogAnswer::kOk, nullptr},
      {"Escape", retryDialog(), [](const std::string& w) { return test::pressKeys(w, {"Escape"}); },
       DialogAnswer::kClosed, nullptr},
      {"one button", notFoundDialog(),
       [](const std::string& w) { return test::pressKeys(w, {"Return"}); }, DialogAnswer::kOk,
       "not_found_dialog.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<DialogAnswer> got = Error{"not run"};
    drive(
        [&] {
          auto w = waitForWindows(1);
          ASSERT_EQ(w.size(), 1u);
          EXPECT_EQ(test::runTool({"xdotool", "getwindowname", w[0]}).out, "エラー\n");
          if (c.shot) {
            EXPECT_TRUE(test::screenshot(w[0], artifact(c.shot)));
          }
          ASSERT_TRUE(c.answer(w[0]));
        },
        [&] { got = ui_->showDialog(c.request); });
    ASSERT_TRUE(got.ok()) << got.error().text;
    EXPECT_EQ(*got, c.expected);
  }
}

TEST_F(GtkUiTest, IdleLoopWaitsAndWakesForDoAndStop) {
  Result<DialogAnswer> got = Error{"not run"};
  drive(
      [&] {
        auto w = waitForWindows(1);
        ASSERT_EQ(w.size(), 1u);
        ASSERT_TRUE(test::pressKeys(w[0], {"Return"}));
      },
      [&] {
        got = ui_->showDialog(notFoundDialog());
        // GTK is up: the loop now waits in GLib's main context. An idle
        // second makes no more than a few passes (events of the closed
        // dialog), and each Do and the Stop still get through at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        int before = counting_.passes.load();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_LE(counting_.passes.load() - before, 2);
        for (int i = 0; i < 20; ++i) {
          bool ran = false;
          loop_->Do([&] { ran = true; });
          EXPECT_TRUE(ran);
        }
      });
  ASSERT_TRUE(got.ok()) << got.error().text;
  EXPECT_GT(counting_.passes.load(), 0);
}

}  // namespace
}  // namespace tandel

int main(int argc, char** argv) {
  return tandel::test::runDesktopTests(argc, argv);
}
