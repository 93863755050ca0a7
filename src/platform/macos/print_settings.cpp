#include "platform/macos/print_settings.h"

#include "common/paths.h"

namespace tandel::platform::macos {

unsigned pmDuplexMode(DuplexMode mode) {
  switch (mode) {
    case DuplexMode::kNoTumble:
      return kPMDuplexNoTumble;
    case DuplexMode::kTumble:
      return kPMDuplexTumble;
    case DuplexMode::kOneSided:
      break;
  }
  return kPMDuplexNone;
}

AppKitPrintSettings appKitPrintSettings(const PrintJob& job) {
  AppKitPrintSettings s;
  s.printer = job.printer;
  // The engine never asks for fewer than one; a print info with none would
  // print nothing and still report success.
  s.copies = job.copies < 1 ? 1 : job.copies;
  if (job.duplex) s.duplex = pmDuplexMode(*job.duplex);
  // Set on every job, portrait when there is no preset: a print info made
  // fresh would otherwise take the orientation of the printer's last use.
  s.orientation = job.orientation == 1 ? kOrientationLandscape : kOrientationPortrait;
  if (job.paper && !job.paper->isZero()) s.paper = PaperPoints{job.paper->width, job.paper->height};
  s.scaling = job.fit ? kScaleToFit : kScaleNone;
  return s;
}

std::string presetsFolderIn(const std::string& home) {
  return inHome(home, "Library/Preferences");
}

}  // namespace tandel::platform::macos
