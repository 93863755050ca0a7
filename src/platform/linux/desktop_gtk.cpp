// The desktop on Linux: GTK panels and dialogs from a module of ours that is
// loaded with dlopen when the desktop starts (at the first panel or dialog),
// so that the host starts and idles without GTK.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "common/paths.h"
#include "platform/desktop.h"
#include "platform/linux/gtk_module/gtk_module_api.h"
#include "platform/process.h"

namespace tandel::platform {
namespace {

constexpr const char* kModuleName = "TandelCloudExtensionGtk.so";

class GtkDesktop : public Desktop {
 public:
  explicit GtkDesktop(std::string modulePath) : modulePath_(std::move(modulePath)) {}

  Status start() override {
    Result<const TandelGtkApi*> api = load();
    if (!api) return api.error();
    api_ = *api;
    wakeup_.store(api_->wakeup, std::memory_order_release);
    return {};
  }

  std::optional<std::string> showSavePanel(const std::string& suggestedName) override {
    char* path = api_->selectFileSave(suggestedName.c_str());
    if (!path) return std::nullopt;
    std::string chosen(path);
    std::free(path);
    return chosen;
  }

  DialogAnswer showDialog(const DialogRequest& request) override {
    int kind = request.kind == DialogKind::kWarning ? kTandelDialogWarning : kTandelDialogError;
    switch (api_->showDialog(kind, request.title.c_str(), request.text.c_str(),
                             request.okLabel.c_str(), request.extraLabel.c_str())) {
      case kTandelAnswerOk:
        return DialogAnswer::kOk;
      case kTandelAnswerExtra:
        return DialogAnswer::kExtra;
      default:
        return DialogAnswer::kClosed;
    }
  }

  // GLib's wake-up is an event descriptor that its next poll sees, so a
  // wake before the pass sleeps is not lost.
  void pass() override { api_->iterate(); }
  void wake() override {
    if (auto* wakeup = wakeup_.load(std::memory_order_acquire)) wakeup();
  }

 private:
  Result<const TandelGtkApi*> load() {
    std::string path = modulePath_;
    if (path.empty()) path = joinPath(dirName(selfExecutablePath()), kModuleName);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return Error{"cannot load the desktop module: " + std::string(why ? why : path)};
    }
    // The module stays loaded for the life of the process: GTK cannot be
    // unloaded.
    auto entry = reinterpret_cast<TandelGtkApiFn>(::dlsym(handle, "tandel_gtk_api"));
    const TandelGtkApi* api = entry ? entry() : nullptr;
    if (!api || api->version != kGtkModuleVersion) {
      return Error{"the desktop module " + path + " does not fit this program"};
    }
    if (!api->init()) return Error{"no display to show panels and dialogs on"};
    return api;
  }

  const std::string modulePath_;
  const TandelGtkApi* api_ = nullptr;     // main thread only, set by start
  std::atomic<void (*)(void)> wakeup_{};  // written once on the main thread
};

}  // namespace

std::unique_ptr<Desktop> makeDesktop(const std::string& modulePath) {
  return std::make_unique<GtkDesktop>(modulePath);
}

}  // namespace tandel::platform
