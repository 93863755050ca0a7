// The main-thread hand-off over a scripted single-threaded desktop: callers
// on many threads, the real event loop on this test's main thread.
#include "host/desktop/main_thread_ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "common/joining_thread.h"
#include "host/eventloop.h"

namespace tandel {
namespace {

using platform::DialogAnswer;
using platform::DialogRequest;

// A desktop that holds its callers to its contract: every call but wake()
// on the main thread, never two at once, start() once and first. The panel
// answers what `panel` makes of the suggested name; the dialog presses its
// extra button when it has one. Its pass sleeps until woken, and a wake
// before the pass is kept for it, as the contract asks of every desktop.
class ScriptedDesktop : public platform::Desktop {
 public:
  struct Log {
    int starts = 0;
    int passes = 0;
    int wakes = 0;
    std::vector<std::string> shown;   // "panel NAME" / "dialog TEXT", in order
    std::vector<std::string> broken;  // contract breaches seen
  };

  ScriptedDesktop(std::thread::id mainThread, Status startResult,
                  std::function<std::optional<std::string>(const std::string&)> panel)
      : mainThread_(mainThread), startResult_(std::move(startResult)), panel_(std::move(panel)) {}

  Status start() override {
    Call call(*this, "start");
    std::lock_guard lock(mu_);
    if (++log_.starts != 1) log_.broken.push_back("started again");
    return startResult_;
  }

  std::optional<std::string> showSavePanel(const std::string& suggestedName) override {
    Call call(*this, "panel");
    {
      std::lock_guard lock(mu_);
      log_.shown.push_back("panel " + suggestedName);
      wakersSincePanel_.clear();
      panelOpen_ = true;
    }
    cv_.notify_all();
    if (holdPanel_) {
      // Stays open until each awaited thread has woken the desktop since it
      // opened: a Do and the Stop wake it once they are queued. Wakes are told
      // apart by thread, as the caller's own hand-off may wake the desktop
      // after its panel has already opened.
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] {
        return awaitedWakers_ && std::ranges::all_of(*awaitedWakers_, [&](std::thread::id id) {
                 return std::ranges::find(wakersSincePanel_, id) != wakersSincePanel_.end();
               });
      });
    }
    return panel_(suggestedName);
  }

  DialogAnswer showDialog(const DialogRequest& request) override {
    Call call(*this, "dialog");
    std::lock_guard lock(mu_);
    log_.shown.push_back("dialog " + request.text);
    return request.extraLabel.empty() ? DialogAnswer::kOk : DialogAnswer::kExtra;
  }

  void pass() override {
    Call call(*this, "pass");
    std::unique_lock lock(mu_);
    ++log_.passes;
    asleep_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return woken_; });
    woken_ = false;
    asleep_ = false;
  }

  void wake() override {
    {
      std::lock_guard lock(mu_);
      ++log_.wakes;
      wakersSincePanel_.push_back(std::this_thread::get_id());
      woken_ = true;
    }
    cv_.notify_all();
  }

  // Before the loop runs.
  void holdPanels() { holdPanel_ = true; }
  // A held panel closes once each of these threads has woken the desktop
  // since it opened.
  void releasePanelOnceWokenBy(std::vector<std::thread::id> threads) {
    {
      std::lock_guard lock(mu_);
      awaitedWakers_ = std::move(threads);
    }
    cv_.notify_all();
  }

  void waitUntilPanelOpen() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return panelOpen_; });
  }
  void waitUntilAsleep() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return asleep_ && !woken_; });
  }
  Log log() const {
    std::lock_guard lock(mu_);
    return log_;
  }

 private:
  // Marks one call for its whole length and checks its thread and overlap.
  class Call {
   public:
    Call(ScriptedDesktop& d, const char* what) : d_(d) {
      std::lock_guard lock(d_.mu_);
      if (std::this_thread::get_id() != d_.mainThread_) {
        d_.log_.broken.push_back(std::string(what) + " off the main thread");
      }
      if (d_.inCall_) d_.log_.broken.push_back(std::string(what) + " while another call runs");
      if (d_.log_.starts == 0 && std::string(what) != "start") {
        d_.log_.broken.push_back(std::string(what) + " before start");
      }
      d_.inCall_ = true;
    }
    ~Call() {
      std::lock_guard lock(d_.mu_);
      d_.inCall_ = false;
    }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    ScriptedDesktop& d_;
  };

  const std::thread::id mainThread_;
  const Status startResult_;
  const std::function<std::optional<std::string>(const std::string&)> panel_;
  bool holdPanel_ = false;  // set before the loop runs, then only read
  mutable std::mutex mu_;
  std::condition_variable cv_;
  Log log_;                                                    // guarded by mu_
  bool inCall_ = false;                                        // guarded by mu_
  bool woken_ = false;                                         // guarded by mu_
  bool asleep_ = false;                                        // guarded by mu_
  bool panelOpen_ = false;                                     // guarded by mu_
  std::vector<std::thread::id> wakersSincePanel_;              // guarded by mu_
  std::optional<std::vector<std::thread::id>> awaitedWakers_;  // guarded by mu_
};

std::optional<std::string> chooseInFolder(const std::string& name) {
  return "/chosen/" + name;
}

// A loop on this, the main thread, with the hand-off over a scripted desktop
// of the given start result and panel answers.
struct Fixture {
  explicit Fixture(
      Status startResult = {},
      std::function<std::optional<std::string>(const std::string&)> panel = chooseInFolder) {
    auto owned = std::make_unique<ScriptedDesktop>(std::this_thread::get_id(),
                                                   std::move(startResult), std::move(panel));
    desktop = owned.get();
    ui = std::make_unique<MainThreadUi>(std::move(owned),
                                        [this](std::function<void()> f) { loop.Do(std::move(f)); });
    loop.setPlatform(ui.get());
  }
  // Runs the loop here while `body` runs on a thread of its own, then stops.
  void run(const std::function<void()>& body) {
    std::thread t([&] {
      body();
      loop.Stop();
    });
    loop.Run();
    t.join();
  }

  EventLoop loop;
  ScriptedDesktop* desktop = nullptr;  // owned by ui
  std::unique_ptr<MainThreadUi> ui;
};

DialogRequest dialog(const std::string& text, const std::string& extra = "") {
  return DialogRequest{platform::DialogKind::kWarning, "エラー", text, "再試行", extra};
}

TEST(MainThreadUi, CallsFromManyThreadsAreServedOneAfterTheOtherOnTheMainThread) {
  Fixture f;
  constexpr int kCallers = 8;
  std::vector<PanelResult> panels(kCallers);
  std::vector<Result<DialogAnswer>> dialogs(kCallers, Error{"not run"});
  f.run([&] {
    std::vector<JoiningThread> callers;
    for (int i = 0; i < kCallers; ++i) {
      callers.emplace_back([&, i] {
        const std::string n = std::to_string(i);
        panels[i] = f.ui->selectFileSave(n + ".pdf");
        dialogs[i] = f.ui->showDialog(dialog(n, i % 2 ? "キャンセル" : ""));
      });
    }
  });
  // Each caller got the answer to its own panel and its own dialog.
  for (int i = 0; i < kCallers; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(panels[i].outcome, PanelOutcome::kChosen);
    EXPECT_EQ(panels[i].path, "/chosen/" + std::to_string(i) + ".pdf");
    ASSERT_TRUE(dialogs[i].ok()) << dialogs[i].error().text;
    EXPECT_EQ(*dialogs[i], i % 2 ? DialogAnswer::kExtra : DialogAnswer::kOk);
  }
  ScriptedDesktop::Log log = f.desktop->log();
  EXPECT_EQ(log.broken, std::vector<std::string>{});
  EXPECT_EQ(log.starts, 1);
  EXPECT_EQ(log.shown.size(), 2u * kCallers);
}

TEST(MainThreadUi, ThePanelsEndingsBecomeOutcomes) {
  struct Case {
    const char* name;
    std::optional<std::string> answered;  // what the desktop's panel gave
    PanelOutcome outcome;
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {"confirmed", "/保存先/a.pdf", PanelOutcome::kChosen, "/保存先/a.pdf", ""},
      // A place with no local path is confirmed all the same: never a cancel.
      {"confirmed, no local path", "", PanelOutcome::kChosen, "", ""},
      {"any other ending", std::nullopt, PanelOutcome::kCanceled, "", "DialogCanceled"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({}, [&](const std::string&) { return c.answered; });
    PanelResult got;
    f.run([&] { got = f.ui->selectFileSave("a.pdf"); });
    EXPECT_EQ(got.outcome, c.outcome);
    EXPECT_EQ(got.path, c.path);
    EXPECT_EQ(got.error.text, c.error);
    EXPECT_EQ(got.error.code, 0);
  }
}

// The desktop comes up at the first panel or dialog, not with the host; from
// then on the loop sleeps in the desktop's passes, and each Do wakes it.
TEST(MainThreadUi, TheDesktopStartsAtTheFirstCallAndThenCarriesTheLoop) {
  Fixture f;
  f.run([&] {
    bool ran = false;
    f.loop.Do([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(f.desktop->log().starts, 0);
    EXPECT_EQ(f.desktop->log().passes, 0);

    EXPECT_TRUE(f.ui->showDialog(dialog("x")).ok());
    EXPECT_EQ(f.desktop->log().starts, 1);
    // Each function comes while the loop sleeps in a pass: only the wake
    // that the hand-off passes on can end it, so a lost one hangs here.
    for (int i = 0; i < 3; ++i) {
      f.desktop->waitUntilAsleep();
      EXPECT_EQ(f.ui->selectFileSave("b.pdf").outcome, PanelOutcome::kChosen);
    }
    f.desktop->waitUntilAsleep();
  });
  ScriptedDesktop::Log log = f.desktop->log();
  EXPECT_EQ(log.broken, std::vector<std::string>{});
  EXPECT_EQ(log.starts, 1);
  EXPECT_GE(log.passes, 4);
}

// Without a desktop nothing can be shown, never a cancel that would delete
// the user's file; the desktop is not tried again, and the loop goes on
// without its passes.
TEST(MainThreadUi, ADesktopThatCannotStartMakesEveryCallCannotShow) {
  Fixture f(Error{"no display to show panels and dialogs on"});
  PanelResult first, second;
  Result<DialogAnswer> answer = DialogAnswer::kOk;
  bool active = true;
  f.run([&] {
    first = f.ui->selectFileSave("a.pdf");
    answer = f.ui->showDialog(dialog("x", "キャンセル"));
    second = f.ui->selectFileSave("b.pdf");
    f.loop.Do([&] { active = f.ui->active(); });
  });
  for (const PanelResult* p : {&first, &second}) {
    EXPECT_EQ(p->outcome, PanelOutcome::kCannotShow);
    EXPECT_EQ(p->error.text, "no display to show panels and dialogs on");
  }
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().text, "no display to show panels and dialogs on");
  EXPECT_FALSE(active);
  ScriptedDesktop::Log log = f.desktop->log();
  EXPECT_EQ(log.starts, 1);
  EXPECT_EQ(log.passes, 0);
  EXPECT_EQ(log.shown, std::vector<std::string>{});
}

// A caller still waiting when the loop ends, and every caller after it,
// learns at once that nothing can be shown.
TEST(MainThreadUi, OnceTheLoopHasEndedNoCallerWaits) {
  Fixture f;
  // The first panel stays open until a second panel and the stop are both
  // queued behind it (each wakes the desktop once queued).
  f.desktop->holdPanels();
  PanelResult first, waiting, late;
  Result<DialogAnswer> lateDialog = DialogAnswer::kOk;
  std::thread caller([&] { first = f.ui->selectFileSave("first.pdf"); });
  std::thread others([&] {
    f.desktop->waitUntilPanelOpen();
    std::thread second([&] { waiting = f.ui->selectFileSave("second.pdf"); });
    f.desktop->releasePanelOnceWokenBy({second.get_id(), std::this_thread::get_id()});
    f.loop.Stop();
    second.join();
    late = f.ui->selectFileSave("late.pdf");
    lateDialog = f.ui->showDialog(dialog("late"));
  });
  f.loop.Run();
  caller.join();
  others.join();

  EXPECT_EQ(first.outcome, PanelOutcome::kChosen);
  for (const PanelResult* p : {&waiting, &late}) {
    EXPECT_EQ(p->outcome, PanelOutcome::kCannotShow);
    EXPECT_EQ(p->error.text, "the main-thread loop has ended");
  }
  ASSERT_FALSE(lateDialog.ok());
  EXPECT_EQ(lateDialog.error().text, "the main-thread loop has ended");
  ScriptedDesktop::Log log = f.desktop->log();
  EXPECT_EQ(log.shown, std::vector<std::string>{"panel first.pdf"});
  EXPECT_EQ(log.broken, std::vector<std::string>{});
}

}  // namespace
}  // namespace tandel
