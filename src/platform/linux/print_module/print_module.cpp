// The print module: the print system of this platform, made in here so that
// CUPS, qpdf and libplist are mapped only once the module is loaded.
#include "platform/linux/print_module/print_module_api.h"

namespace {

tandel::platform::PrintSystem* create() {
  return tandel::platform::makePrintSystem().release();
}

constexpr TandelPrintApi kApi{kPrintModuleVersion, &create};

}  // namespace

extern "C" __attribute__((visibility("default"))) const TandelPrintApi* tandel_print_api(void) {
  return &kApi;
}
