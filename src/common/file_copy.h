// Copying and moving the files that the browser hands over.
#pragma once

#include <string>

#include "common/result.h"

namespace tandel {

// Copies source to target: the target is created (0666 less the umask) and
// filled in the kernel where the system can, else by reading and writing. A target that already
// holds bytes is replaced by a complete copy renamed over it, keeping its mode (or, when its folder
// takes no new file, truncated and filled in place). After a complete copy, and when removeSource
// is set, the source is deleted; a failed delete is not an error. A failed copy leaves a new target
// partly written, and an existing one as it was (unless it had to be filled in place).
//
// A target that is the source itself (same device and inode, through a link
// or another path) is refused before anything is truncated: moving a file
// onto itself would otherwise empty it and then delete the only copy.
Status _copyFile(const std::string& source, const std::string& target, bool removeSource);

// _copyFile with the source deleted after a successful copy.
Status moveFile(const std::string& source, const std::string& target);

// Deletes one file.
Status removeFile(const std::string& path);

// The failure of a panel or a copy that means "that file or a folder on its
// path does not exist".
bool isNotFound(const Error& error);

}  // namespace tandel
