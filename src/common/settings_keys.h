// The sections and keys of the settings file that the host writes and the
// print helper reads: spelled here once, so that the two programs cannot
// drift apart on a name.
#pragma once

namespace tandel {

// The download folder that the hand-off folders live in.
inline constexpr const char* kDownloadSection = "Download";
inline constexpr const char* kLocationKey = "Location";
// Printer key → printer name, written by the host, read by the helper.
inline constexpr const char* kPrinterSection = "Printer";
// The e-prescription shared folder (the host only).
inline constexpr const char* kDenshoSection = "Densho";
inline constexpr const char* kSharedDirKey = "ExtensionSharedDir";

}  // namespace tandel
