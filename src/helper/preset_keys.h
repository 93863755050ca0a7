// The names in the print system's preset files that the print helper reads:
// the preset reader finds the last used settings with them and the print
// engine reads paper and duplex out of those settings. Spelled once here, so
// that a key the reader returns is the key the engine looks for.
#pragma once

namespace tandel::helper {

// File name: kPresetFilePrefix + ".forprinter." + printer ID + ".plist".
inline constexpr const char* kPresetFilePrefix = "com.apple.print.custompresets";

// The top level of a preset file.
inline constexpr const char* kLastUsed = "com.apple.print.v2.lastUsedSettingsPref";
inline constexpr const char* kLastUsedOld = "com.apple.print.lastUsedSettingsPref";

// Inside a settings dictionary.
inline constexpr const char* kPresetUsed = "com.apple.print.PMPresetUsed";
inline constexpr const char* kPresetSettings = "com.apple.print.preset.settings";
inline constexpr const char* kPaperTicket = "com.apple.print.subTicket.paper_info_ticket";
inline constexpr const char* kPresetPaperInfo = "com.apple.print.preset.PaperInfo";
inline constexpr const char* kPaperInfo = "paperInfo";
inline constexpr const char* kDuplex = "OKDuplex";

// Inside a paper-information dictionary.
inline constexpr const char* kPaperRect = "com.apple.print.PaperInfo.PMUnadjustedPaperRect";
inline constexpr const char* kOrientation = "com.apple.print.preset.Orientation";

}  // namespace tandel::helper
