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
//
// The source lies in a hand-off folder that others may put entries into:
// only a regular file is copied, opened without following a link at its
// name and without waiting (a FIFO); anything else is an error that says
// "not a regular file".
//
// The target is reached as `how` says: a place the user chose is written
// through a link (the file the link ends at is replaced); a target in a
// folder that others write into (the claim checker's folder) must be a
// regular file with no other name, or missing, and is never followed.
enum class CopyTarget { kChosen, kForeignFolder };
Status _copyFile(const std::string& source, const std::string& target, bool removeSource,
                 CopyTarget how = CopyTarget::kChosen);

// _copyFile with the source deleted after a successful copy.
Status moveFile(const std::string& source, const std::string& target,
                CopyTarget how = CopyTarget::kChosen);

// Deletes one file.
Status removeFile(const std::string& path);

// The failure of a panel or a copy that means "that file or a folder on its
// path does not exist".
bool isNotFound(const Error& error);

}  // namespace tandel
