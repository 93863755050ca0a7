// The processor in-process, for what the real host cannot be made to show
// on demand: a pool whose every thread is held up.
#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <mutex>

#include "host/densho/response_processor.h"
#include "tests/densho/bridge_fixture.h"

namespace tandel::test {
namespace {

using namespace std::chrono_literals;

TEST(ResponseProcessor, CheckDenshoResponseGoesOnWhenThePoolIsHeldUp) {
  TempDir dir;
  SharedFolder folder(dir / "shared");
  folder.createDenshoDirs(dir / "shared");
  Sessions sessions;
  sessions.record("T1", "S1");
  RecordingSender sender;
  BridgeMessages messages(sender, folder);
  TimerThread timers;
  WorkPool pool(1);
  ResponseProcessor processor(
      {folder, sessions, messages, timers, pool, [](const std::string&) {}});
  processor.setHandleLimit(300ms);

  std::latch release(1);
  pool.post([&release] { release.wait(); });
  for (const std::string r : {"a", "b"}) {
    writeFile(dir / ("shared/req/S1_K_" + r + ".json"),
              R"({"tabId":"T1","request":")" + r + R"("})");
    writeFile(dir / ("shared/res/S1_K_" + r + japanStamp() + ".xml"), "<" + r + "/>");
  }

  auto checked = std::async(std::launch::async, [&] { processor.checkDenshoResponse(); });
  EXPECT_EQ(checked.wait_for(10s), std::future_status::ready) << "waited without bound";
  EXPECT_TRUE(sender.replies().empty());

  // Once the pool is free again the files are handled after all.
  release.count_down();
  checked.wait();
  for (int i = 0; i < 100 && sender.replies().size() < 2; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(sender.replies().size(), 2u);
  timers.shutdown();
  pool.shutdown();
}

}  // namespace
}  // namespace tandel::test
