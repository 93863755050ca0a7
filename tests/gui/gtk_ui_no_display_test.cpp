// Without a display the desktop layer reports "cannot show" — never the
// cancel outcome — and the process carries on; the loop keeps running
// without GTK.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "host/eventloop.h"
#include "platform/ui.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

TEST(GtkUiNoDisplay, CannotShowIsReportedAndTheLoopGoesOn) {
  struct Case {
    const char* name;
    std::string module;
  };
  for (const Case& c :
       {Case{"no display", test::binDir() + "/TandelCloudExtensionGtk.so"},
        Case{"no module", test::binDir() + "/missing/TandelCloudExtensionGtk.so"}}) {
    SCOPED_TRACE(c.name);
    EventLoop loop;
    auto ui =
        platform::makeDesktopUi([&](std::function<void()> f) { loop.Do(std::move(f)); }, c.module);
    loop.setPlatform(&ui->runLoop());
    Result<std::string> path = std::string("not run");
    Result<platform::DialogAnswer> answer = platform::DialogAnswer::kOk;
    bool active = true;
    std::thread t([&] {
      path = ui->selectFileSave("a.pdf");
      answer = ui->showDialog(platform::DialogRequest{platform::DialogKind::kWarning, "エラー",
                                                      "text", "再試行", "キャンセル"});
      loop.Do([&] { active = ui->runLoop().active(); });
      loop.Stop();
    });
    loop.Run();
    t.join();
    ASSERT_FALSE(path.ok());
    EXPECT_TRUE(platform::cannotShow(path.error())) << path.error().text;
    EXPECT_FALSE(platform::isCanceled(path.error()));
    EXPECT_NE(path.error().text, "DialogCanceled");
    ASSERT_FALSE(answer.ok());
    EXPECT_TRUE(platform::cannotShow(answer.error())) << answer.error().text;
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
