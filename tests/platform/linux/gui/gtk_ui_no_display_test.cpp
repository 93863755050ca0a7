// Without a display the desktop layer reports "cannot show" — never the
// cancel outcome — and the process carries on; the loop keeps running
// without GTK.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "host/desktop/main_thread_ui.h"
#include "host/eventloop.h"
#include "platform/desktop.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

TEST(GtkUiNoDisplay, CannotShowIsReportedAndTheLoopGoesOn) {
  struct Case {
    const char* name;
    std::string module;
    std::string why;  // how the logged reason begins
  };
  for (const Case& c : {Case{"no display", test::binDir() + "/TandelCloudExtensionGtk.so",
                             "no display to show panels and dialogs on"},
                        Case{"no module", test::binDir() + "/missing/TandelCloudExtensionGtk.so",
                             "cannot load the desktop module: "}}) {
    SCOPED_TRACE(c.name);
    EventLoop loop;
    MainThreadUi ui(platform::makeDesktop(c.module),
                    [&](std::function<void()> f) { loop.Do(std::move(f)); });
    loop.setPlatform(&ui);
    PanelResult path = PanelResult::chosen("not run");
    Result<platform::DialogAnswer> answer = platform::DialogAnswer::kOk;
    bool active = true;
    std::thread t([&] {
      path = ui.selectFileSave("a.pdf");
      answer = ui.showDialog(platform::DialogRequest{platform::DialogKind::kWarning, "エラー",
                                                     "text", "再試行", "キャンセル"});
      loop.Do([&] { active = ui.active(); });
      loop.Stop();
    });
    loop.Run();
    t.join();
    EXPECT_EQ(path.outcome, PanelOutcome::kCannotShow) << path.error.text;
    EXPECT_EQ(path.error.text.rfind(c.why, 0), 0u) << path.error.text;
    // The desktop was tried once; the dialog gets the same reason.
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().text, path.error.text);
    EXPECT_FALSE(active);
  }
}

}  // namespace
}  // namespace tandel

int main(int argc, char** argv) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("GDK_BACKEND", "x11", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
