#pragma once

namespace tandel {
inline constexpr const char* kVersion = "1.0.8";
inline constexpr const char* kBuild = "1";
}  // namespace tandel
