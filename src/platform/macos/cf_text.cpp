#include "platform/macos/cf_text.h"

#include <cstring>
#include <vector>

namespace tandel::platform::macos {

std::optional<std::string> utf8Of(CFStringRef text) {
  if (!text) return std::nullopt;
  // Most texts are stored as UTF-8 or ASCII already and need no copy.
  if (const char* direct = CFStringGetCStringPtr(text, kCFStringEncodingUTF8)) return direct;
  CFIndex max = CFStringGetMaximumSizeForEncoding(CFStringGetLength(text), kCFStringEncodingUTF8);
  if (max == kCFNotFound) return std::nullopt;
  std::vector<char> buffer(static_cast<size_t>(max) + 1);
  if (!CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()),
                          kCFStringEncodingUTF8)) {
    return std::nullopt;
  }
  return std::string(buffer.data(), std::strlen(buffer.data()));
}

CFStringRef createCfString(const std::string& utf8) {
  return CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(utf8.data()),
                                 static_cast<CFIndex>(utf8.size()), kCFStringEncodingUTF8, false);
}

}  // namespace tandel::platform::macos
