// Core Foundation texts as UTF-8, for the glue files (Apple builds only).
#pragma once

#include <CoreFoundation/CoreFoundation.h>

#include <optional>
#include <string>

namespace tandel::platform::macos {

// The text of a CFString as UTF-8; nothing for null or what cannot be
// converted.
std::optional<std::string> utf8Of(CFStringRef text);

// A new CFString (the caller releases it) from UTF-8 bytes; null when the
// bytes are no UTF-8.
CFStringRef createCfString(const std::string& utf8);

}  // namespace tandel::platform::macos
