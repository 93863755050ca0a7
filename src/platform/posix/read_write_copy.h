// The plain copy every layer falls back to: read a block, write it whole.
#pragma once

#include <string>

#include "common/result.h"

namespace tandel::platform {

// Copies from the current offsets of both descriptors to the end of `in`.
Status copyByReadWrite(int in, int out, const std::string& source, const std::string& target);

}  // namespace tandel::platform
