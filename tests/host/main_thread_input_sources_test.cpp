// Input sources that a platform serves on the main thread only: the host's
// wiring hands every call to the main-thread loop, through `ime` and the
// mode cache, and gets nothing once the loop has ended; sources usable from
// any thread are used as they are.
#include "host/main_thread_input_sources.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "host/eventloop.h"
#include "host/input_mode.h"

namespace tandel {
namespace {

// Records the thread of every call; finds every identifier but one.
class RecordingSources : public platform::InputSources {
 public:
  explicit RecordingSources(bool mainOnly) : mainOnly_(mainOnly) {}
  struct Source : platform::InputSource {
    explicit Source(std::string i) : id(std::move(i)) {}
    std::string id;
  };
  std::shared_ptr<const platform::InputSource> find(const std::string& id) override {
    note("find " + id);
    if (id == "com.apple.inputmethod.Japanese.Katakana") return nullptr;
    return std::make_shared<Source>(id);
  }
  bool select(const platform::InputSource& s) override {
    note("select " + static_cast<const Source&>(s).id);
    return true;
  }
  bool mainThreadOnly() const override { return mainOnly_; }

  std::vector<std::pair<std::string, std::thread::id>> calls() {
    std::lock_guard l(mu_);
    return calls_;
  }

 private:
  void note(std::string what) {
    std::lock_guard l(mu_);
    calls_.emplace_back(std::move(what), std::this_thread::get_id());
  }
  const bool mainOnly_;
  std::mutex mu_;
  std::vector<std::pair<std::string, std::thread::id>> calls_;  // guarded by mu_
};

TEST(MainThreadInputSources, EveryCallOfImeRunsOnTheMainThreadLoop) {
  EventLoop loop;
  auto owned = std::make_unique<RecordingSources>(true);
  RecordingSources* recorder = owned.get();
  std::unique_ptr<platform::InputSources> sources = inputSourcesForHost(
      std::move(owned), [&loop](std::function<void()> f) { loop.Do(std::move(f)); });
  ASSERT_NE(sources.get(), recorder) << "a main-thread-only platform is handed over";

  std::thread reader([&] {
    InputMode mode(*sources);
    mode.setInputMode(1);  // builds the cache, then selects hiragana
    mode.setInputMode(2);  // katakana has no source: nothing
    mode.setInputMode(0);
    loop.Stop();
  });
  const std::thread::id mainThread = std::this_thread::get_id();
  loop.Run();
  reader.join();

  std::vector<std::string> order;
  for (const auto& [what, thread] : recorder->calls()) {
    order.push_back(what);
    EXPECT_EQ(thread, mainThread) << what;
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{
                "find com.apple.inputmethod.Roman", "find com.apple.inputmethod.Japanese",
                "find com.apple.inputmethod.Japanese.Katakana",
                "select com.apple.inputmethod.Japanese", "select com.apple.inputmethod.Roman"}));
}

TEST(MainThreadInputSources, OnceTheLoopHasEndedNothingIsFoundOrSelected) {
  EventLoop loop;
  auto owned = std::make_unique<RecordingSources>(true);
  RecordingSources* recorder = owned.get();
  std::unique_ptr<platform::InputSources> sources = inputSourcesForHost(
      std::move(owned), [&loop](std::function<void()> f) { loop.Do(std::move(f)); });
  std::thread stopper([&] { loop.Stop(); });
  loop.Run();
  stopper.join();
  EXPECT_EQ(sources->find("com.apple.inputmethod.Roman"), nullptr);
  RecordingSources::Source any("com.apple.inputmethod.Roman");
  sources->select(any);
  EXPECT_TRUE(recorder->calls().empty());
}

TEST(MainThreadInputSources, SourcesUsableFromAnyThreadAreUsedAsTheyAre) {
  auto owned = std::make_unique<RecordingSources>(false);
  RecordingSources* recorder = owned.get();
  bool handedOver = false;
  std::unique_ptr<platform::InputSources> sources =
      inputSourcesForHost(std::move(owned), [&](std::function<void()> f) {
        handedOver = true;
        f();
      });
  EXPECT_EQ(sources.get(), recorder);
  EXPECT_NE(sources->find("com.apple.inputmethod.Roman"), nullptr);
  EXPECT_FALSE(handedOver);
}

}  // namespace
}  // namespace tandel
