// The Ui on Linux: GTK panels and dialogs from a module of ours that is
// loaded with dlopen on the main thread at the first panel or dialog, so
// that the host starts and idles without GTK.
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <optional>

#include "common/paths.h"
#include "platform/linux/gtk_module/gtk_module_api.h"
#include "platform/process.h"
#include "platform/ui.h"

namespace tandel::platform {
namespace {

constexpr const char* kModuleName = "TandelCloudExtensionGtk.so";

// GLib's main context, once GTK is up. The loop calls active() and pass()
// on the main thread; wake() comes from any thread.
class GtkRunLoop : public RunLoop {
 public:
  bool active() const override { return api_ != nullptr; }
  void pass() override { api_->iterate(); }
  void wake() override {
    if (auto* wakeup = wakeup_.load(std::memory_order_acquire)) wakeup();
  }
  // Main thread, once GTK is up.
  void start(const TandelGtkApi* api) {
    api_ = api;
    wakeup_.store(api->wakeup, std::memory_order_release);
  }

 private:
  const TandelGtkApi* api_ = nullptr;     // main thread only
  std::atomic<void (*)(void)> wakeup_{};  // written once on the main thread
};

class GtkDesktopUi : public DesktopUi {
 public:
  GtkDesktopUi(MainThreadRunner runOnMainThread, std::string modulePath)
      : runOnMainThread_(std::move(runOnMainThread)), modulePath_(std::move(modulePath)) {}

  RunLoop& runLoop() override { return runLoop_; }

  Result<std::string> selectFileSave(const std::string& suggestedName) override {
    std::optional<Result<std::string>> out;
    runOnMainThread_([&] {
      Result<const TandelGtkApi*> api = bringUp();
      if (!api) {
        out.emplace(api.error());
        return;
      }
      char* path = (*api)->selectFileSave(suggestedName.c_str());
      if (!path) {
        out.emplace(Error{kDialogCanceled});
        return;
      }
      out.emplace(std::string(path));
      std::free(path);
    });
    // The function ran on the main thread and Do's hand-over orders its
    // write before this read.
    if (!out) return Error{"the main-thread loop has ended", kCannotShow};
    return std::move(*out);
  }

  Result<DialogAnswer> showDialog(const DialogRequest& request) override {
    std::optional<Result<DialogAnswer>> out;
    runOnMainThread_([&] {
      Result<const TandelGtkApi*> api = bringUp();
      if (!api) {
        out.emplace(api.error());
        return;
      }
      int kind = request.kind == DialogKind::kWarning ? kTandelDialogWarning : kTandelDialogError;
      int answer = (*api)->showDialog(kind, request.title.c_str(), request.text.c_str(),
                                      request.okLabel.c_str(), request.extraLabel.c_str());
      switch (answer) {
        case kTandelAnswerOk:
          out.emplace(DialogAnswer::kOk);
          break;
        case kTandelAnswerExtra:
          out.emplace(DialogAnswer::kExtra);
          break;
        default:
          out.emplace(DialogAnswer::kClosed);
          break;
      }
    });
    if (!out) return Error{"the main-thread loop has ended", kCannotShow};
    return std::move(*out);
  }

 private:
  // Main thread: loads the module and brings GTK up, once; later calls give
  // the first outcome again.
  Result<const TandelGtkApi*> bringUp() {
    if (!tried_) {
      tried_ = true;
      upResult_ = load();
      if (upResult_) runLoop_.start(*upResult_);
    }
    return upResult_;
  }

  Result<const TandelGtkApi*> load() {
    std::string path = modulePath_;
    if (path.empty()) path = joinPath(dirName(selfExecutablePath()), kModuleName);
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return Error{"cannot load the desktop module: " + std::string(why ? why : path), kCannotShow};
    }
    // The module stays loaded for the life of the process: GTK cannot be
    // unloaded.
    auto entry = reinterpret_cast<TandelGtkApiFn>(::dlsym(handle, "tandel_gtk_api"));
    const TandelGtkApi* api = entry ? entry() : nullptr;
    if (!api || api->version != kGtkModuleVersion) {
      return Error{"the desktop module " + path + " does not fit this program", kCannotShow};
    }
    if (!api->init()) return Error{"no display to show panels and dialogs on", kCannotShow};
    return api;
  }

  MainThreadRunner runOnMainThread_;
  std::string modulePath_;
  GtkRunLoop runLoop_;
  bool tried_ = false;                                         // main thread only
  Result<const TandelGtkApi*> upResult_{Error{"not loaded"}};  // main thread only
};

}  // namespace

std::unique_ptr<DesktopUi> makeDesktopUi(MainThreadRunner runOnMainThread,
                                         const std::string& modulePath) {
  return std::make_unique<GtkDesktopUi>(std::move(runOnMainThread), modulePath);
}

}  // namespace tandel::platform
