// How a print job that the print engine decided becomes the settings of an
// AppKit print: the values each setter of the print info and the print
// operation gets, in the order they are set. The decisions themselves
// (printer fallback, paper, orientation, duplex, fit) are the engine's
// (helper/print_engine.h); this is only their spelling in AppKit's and the
// print system's values, kept here so that a Linux test checks it.
#pragma once

#include <optional>
#include <string>

#include "platform/printing.h"

namespace tandel::platform::macos {

// The values of AppKit's and PDFKit's enumerations that the job uses,
// spelled out so that this file builds without Apple's headers; the glue
// checks each against the header at compile time.
inline constexpr int kPaginationFit = 1;        // NSPrintingPaginationModeFit
inline constexpr int kOrientationPortrait = 0;  // NSPaperOrientationPortrait
inline constexpr int kOrientationLandscape = 1;
inline constexpr int kScaleNone = 0;   // kPDFPrintPageScaleNone
inline constexpr int kScaleToFit = 1;  // kPDFPrintPageScaleToFit
// The print system's duplex modes (PMDuplexMode).
inline constexpr unsigned kPMDuplexNone = 1;
inline constexpr unsigned kPMDuplexNoTumble = 2;
inline constexpr unsigned kPMDuplexTumble = 3;

struct PaperPoints {
  double width = 0;
  double height = 0;
  bool operator==(const PaperPoints&) const = default;
};

struct AppKitPrintSettings {
  // Looked up by name; when no printer has it, the print info keeps its
  // own (the engine has already fallen back to the default printer).
  std::string printer;
  int copies = 1;  // NSPrintCopies of the dictionary the print info is made from
  int horizontalPagination = kPaginationFit;
  int verticalPagination = kPaginationFit;
  // Set through PMSetDuplex; the print info takes the print system's
  // settings over only when that succeeded. Nothing: duplex untouched.
  std::optional<unsigned> duplex;
  int orientation = kOrientationPortrait;  // always set
  // Set exactly as read from the preset (sides not turned); nothing: the
  // print info keeps its default paper.
  std::optional<PaperPoints> paper;
  int scaling = kScaleNone;  // of the print operation
  bool autoRotate = true;    // of the print operation
  bool operator==(const AppKitPrintSettings&) const = default;
};

// The print system's duplex mode for the engine's choice.
unsigned pmDuplexMode(DuplexMode mode);

AppKitPrintSettings appKitPrintSettings(const PrintJob& job);

// The folder of the per-printer preset files: the user's preferences
// folder, "~/Library/Preferences" expanded.
std::string presetsFolderIn(const std::string& home);

}  // namespace tandel::platform::macos
