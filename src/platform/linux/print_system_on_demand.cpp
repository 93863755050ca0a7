// The print helper's print system: the real one lives in a module beside the
// executable and is loaded by the first call that needs it. Most starts of
// the helper find nothing to print (the host starts it for every `print`),
// and those must not pay for mapping CUPS, TLS, qpdf and libplist.
#include <dlfcn.h>
#include <syslog.h>

#include "common/paths.h"
#include "platform/linux/print_module/print_module_api.h"
#include "platform/printing.h"
#include "platform/process.h"

namespace tandel::platform {
namespace {

constexpr const char* kModuleName = "TandelCloudExtensionPrint.so";

class PrintSystemOnDemand : public PrintSystem {
 public:
  explicit PrintSystemOnDemand(std::string modulePath) : modulePath_(std::move(modulePath)) {}

  std::optional<std::vector<PrinterEntry>> printers() override {
    PrintSystem* s = real();
    return s ? s->printers() : std::nullopt;
  }
  std::optional<std::string> printerNamed(const std::string& name) override {
    PrintSystem* s = real();
    return s ? s->printerNamed(name) : std::nullopt;
  }
  std::optional<std::string> defaultPrinter() override {
    PrintSystem* s = real();
    return s ? s->defaultPrinter() : std::nullopt;
  }
  std::string presetsFolder() override {
    PrintSystem* s = real();
    return s ? s->presetsFolder() : std::string();
  }
  std::optional<PlistValue> readPresetFile(const std::string& path) override {
    PrintSystem* s = real();
    return s ? s->readPresetFile(path) : std::nullopt;
  }
  Result<PaperSize> firstPageSize(const std::string& path) override {
    PrintSystem* s = real();
    if (!s) return loadError_;
    return s->firstPageSize(path);
  }
  Result<int> submit(const std::string& path, const PrintJob& job) override {
    PrintSystem* s = real();
    if (!s) return loadError_;
    return s->submit(path, job);
  }
  void systemLog(const std::string& line) override {
    if (PrintSystem* s = real()) {
      s->systemLog(line);
    } else {
      ::syslog(LOG_NOTICE, "%s", line.c_str());
    }
  }

 private:
  // The module is tried once; without it every job fails as unprintable and
  // the reason is in the system log.
  PrintSystem* real() {
    if (!tried_) {
      tried_ = true;
      load();
      if (!real_) ::syslog(LOG_ERR, "%s", loadError_.text.c_str());
    }
    return real_.get();
  }

  void load() {
    std::string path = modulePath_;
    if (path.empty()) path = joinPath(dirName(selfExecutablePath()), kModuleName);
    // Kept loaded for the life of the process: the print system and the
    // libraries under it hold state (connections, atexit handlers).
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      loadError_ = Error{"cannot load the print module: " + std::string(why ? why : path)};
      return;
    }
    auto entry = reinterpret_cast<TandelPrintApiFn>(::dlsym(handle, "tandel_print_api"));
    const TandelPrintApi* api = entry ? entry() : nullptr;
    if (!api || api->version != kPrintModuleVersion || !api->create) {
      loadError_ = Error{"the print module " + path + " does not fit this program"};
      return;
    }
    real_.reset(api->create());
    if (!real_) loadError_ = Error{"the print module " + path + " made no print system"};
  }

  const std::string modulePath_;
  // One thread only, as every print system.
  bool tried_ = false;
  std::unique_ptr<PrintSystem> real_;
  Error loadError_;
};

}  // namespace

std::unique_ptr<PrintSystem> makePrintSystemOnDemand(const std::string& modulePath) {
  return std::make_unique<PrintSystemOnDemand>(modulePath);
}

}  // namespace tandel::platform
