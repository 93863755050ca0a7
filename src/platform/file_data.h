// Moving a file's bytes and reading its times: the kernel's own copy where
// the system has one, a read/write loop where it has not.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "common/result.h"

namespace tandel::platform {

// Copies from the current offsets of both descriptors to the end of the
// source, leaving both offsets there. `source` and `target` name the files
// in the error's text only.
Status copyFileData(int in, int out, const std::string& source, const std::string& target);

// Tells the system that `fd` will be read once from start to end (more
// read-ahead). A hint only: nothing happens where the system takes none.
void adviseSequentialRead(int fd);

// The last modification of `path` itself (a link is not followed), to the
// precision of the clock; nothing when it cannot be read.
std::optional<std::chrono::system_clock::time_point> modificationTime(const std::string& path);

}  // namespace tandel::platform
