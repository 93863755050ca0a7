#include "host/main_thread_input_sources.h"

#include <utility>

namespace tandel {

MainThreadInputSources::MainThreadInputSources(std::unique_ptr<platform::InputSources> sources,
                                               MainThreadRunner runOnMainThread)
    : sources_(std::move(sources)), runOnMainThread_(std::move(runOnMainThread)) {}

std::shared_ptr<const platform::InputSource> MainThreadInputSources::find(
    const std::string& inputModeId) {
  std::shared_ptr<const platform::InputSource> found;
  runOnMainThread_([&] { found = sources_->find(inputModeId); });
  return found;
}

bool MainThreadInputSources::select(const platform::InputSource& source) {
  bool inForce = false;
  runOnMainThread_([&] { inForce = sources_->select(source); });
  return inForce;
}

std::unique_ptr<platform::InputSources> inputSourcesForHost(
    std::unique_ptr<platform::InputSources> sources, MainThreadRunner runOnMainThread) {
  if (!sources->mainThreadOnly()) return sources;
  return std::make_unique<MainThreadInputSources>(std::move(sources), std::move(runOnMainThread));
}

}  // namespace tandel
