// Files of the shared folder, which the module (and any account that may
// write there) puts in place. Every path is reached from the shared folder
// one element at a time without following a link (a link that the user
// chose as the shared folder itself is resolved once, when the folder set
// is made), no open waits (FIFOs), and only regular files are read or
// written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/result.h"
#include "common/untrusted_file.h"
#include "host/densho/shared_folder.h"

namespace tandel {

// A file of the shared folder opened for reading.
using SharedFile = UntrustedFile;

// The folder that the six subfolders live in, as the file system should be
// asked for it: the configured path, or what it linked to when configured.
std::string anchorOf(const std::string& root);

// Opens an existing regular file for reading. A link, FIFO, socket, device
// or folder in its place is an error whose text says "not a regular file";
// a file with other hard links (which may be a file of the user's elsewhere)
// is an error that says so.
Result<SharedFile> openSharedFile(const DenshoFolders& f, const std::string& path);

// The bytes of an opened file. More than `limit` bytes is an error with
// code EFBIG, found without reading past the limit.
Result<std::string> readSharedFile(const SharedFile& file, const std::string& path, size_t limit);

// Writes the whole file through a temporary beside it (see writeWholeAt):
// the module never finds a cut file under the name. `opened` false: the
// file could not be made (an entry that is not a regular file stands in
// its place, or the folder takes no file).
WholeWrite writeSharedFile(const DenshoFolders& f, const std::string& path,
                           std::string_view content);

// Renames within the shared folder, replacing an existing target.
Status moveSharedFile(const DenshoFolders& f, const std::string& from, const std::string& to);

// The entry's mode bits as lstat gives them, reached like every other path.
Result<unsigned> sharedEntryMode(const DenshoFolders& f, const std::string& path);

// False only when the file system says nothing is there, or when the folder
// that would hold it cannot be reached without following a link.
bool sharedEntryExists(const DenshoFolders& f, const std::string& path);

// The folder's entries in byte order; isDir only for real folders (a link
// to a folder is not one).
Result<std::vector<DirEntry>> listSharedFolder(const DenshoFolders& f, const std::string& path);

// Creates the folder inside its parent, which must already be there (the
// shared folder itself is never created here); an existing folder is fine.
Status makeSharedFolder(const DenshoFolders& f, const std::string& path);

}  // namespace tandel
