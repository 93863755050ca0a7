// Input sources on Linux: IBus engines, reached through a module of ours
// that is loaded with dlopen on the first use, so that the host starts and
// idles without GLib.
#include <dlfcn.h>

#include <cstdlib>
#include <sstream>

#include "common/paths.h"
#include "platform/input_sources.h"
#include "platform/linux/ibus_mapping.h"
#include "platform/linux/ibus_module/ibus_module_api.h"
#include "platform/process.h"

namespace tandel::platform {
namespace {

constexpr const char* kModuleName = "TandelCloudExtensionIBus.so";

class IBusInputSource : public InputSource {
 public:
  explicit IBusInputSource(IBusSource s) : source(std::move(s)) {}
  IBusSource source;
};

// Called by one thread only (the host's input-mode worker runs every
// switch), so the connection state needs no lock.
class IBusInputSources : public InputSources {
 public:
  explicit IBusInputSources(std::string modulePath) : modulePath_(std::move(modulePath)) {}

  std::shared_ptr<const InputSource> find(const std::string& inputModeId) override {
    if (!connect()) return nullptr;
    std::optional<IBusSource> s = ibusSourceFor(inputModeId, enabledEngines());
    if (!s) return nullptr;
    return std::make_shared<IBusInputSource>(*s);
  }

  bool select(const InputSource& source) override {
    if (!connect()) return false;
    const IBusSource& s = static_cast<const IBusInputSource&>(source).source;
    return api_->select(connection_, s.engine.c_str(),
                        s.property.empty() ? nullptr : s.property.c_str()) == 1;
  }

 private:
  // Loads the module and connects once; later calls give the first outcome.
  bool connect() {
    if (!tried_) {
      tried_ = true;
      api_ = load();
      if (api_) connection_ = api_->connect();
    }
    return connection_ != nullptr;
  }

  const TandelIBusApi* load() {
    std::string path = modulePath_;
    if (path.empty()) path = joinPath(dirName(selfExecutablePath()), kModuleName);
    // Stays loaded for the life of the process, as GLib's types do.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    auto entry = reinterpret_cast<TandelIBusApiFn>(::dlsym(handle, "tandel_ibus_api"));
    const TandelIBusApi* api = entry ? entry() : nullptr;
    return api && api->version == kIBusModuleVersion ? api : nullptr;
  }

  std::vector<std::string> enabledEngines() {
    std::vector<std::string> names;
    char* list = api_->enabledEngines(connection_);
    if (!list) return names;
    std::istringstream in(list);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) names.push_back(line);
    }
    std::free(list);
    return names;
  }

  std::string modulePath_;
  bool tried_ = false;
  const TandelIBusApi* api_ = nullptr;
  void* connection_ = nullptr;
};

}  // namespace

std::unique_ptr<InputSources> makeInputSources(const std::string& modulePath) {
  return std::make_unique<IBusInputSources>(modulePath);
}

}  // namespace tandel::platform
