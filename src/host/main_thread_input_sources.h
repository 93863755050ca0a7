// Input sources whose platform serves them on the main thread only, used
// from the thread that runs `ime`: each call is handed to the main-thread
// loop and waited for. Once the loop has ended nothing is found and nothing
// selected, as on a machine without the input method.
#pragma once

#include <memory>

#include "host/desktop/main_thread_ui.h"
#include "platform/input_sources.h"

namespace tandel {

class MainThreadInputSources : public platform::InputSources {
 public:
  MainThreadInputSources(std::unique_ptr<platform::InputSources> sources,
                         MainThreadRunner runOnMainThread);

  // Any thread but the main one, which would wait for itself.
  std::shared_ptr<const platform::InputSource> find(const std::string& inputModeId) override;
  bool select(const platform::InputSource& source) override;

 private:
  const std::unique_ptr<platform::InputSources> sources_;  // used on the main thread only
  const MainThreadRunner runOnMainThread_;
};

// The platform's sources as the host may use them from any thread: handed
// to the main thread where the platform asks for it, else as they are.
std::unique_ptr<platform::InputSources> inputSourcesForHost(
    std::unique_ptr<platform::InputSources> sources, MainThreadRunner runOnMainThread);

}  // namespace tandel
