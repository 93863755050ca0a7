// Files in folders that others put entries into: the browser's hand-off
// folders, the claim checker's folder, the e-prescription shared folder.
// Whatever stands there under an expected name may be a link to a file of
// the user's, a FIFO that blocks an open for ever, a socket, a device or a
// file far larger than anything expected. So: no link is followed, no open
// waits, only regular files are read or written, and a file's size is
// known before it is read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/paths.h"
#include "common/result.h"

namespace tandel {

// Owns one descriptor.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  int get() const { return fd_; }
  // Gives the descriptor up, for a caller that closes it and wants the result.
  int release() { return std::exchange(fd_, -1); }
  void reset();

 private:
  int fd_ = -1;
};

// A regular file opened for reading, as it was when it was opened.
struct UntrustedFile {
  FileDescriptor fd;
  uint64_t size = 0;
  uint64_t links = 1;  // names the file has; more than one may mean a
                       // hard link to a file elsewhere
  dev_t device = 0;
  ino_t inode = 0;
};

// "a symbolic link", "a FIFO", ... for the error texts.
std::string entryKind(mode_t mode);
// "<op> <path>: not a regular file (<kind>)", code EINVAL.
Error notRegularFile(const std::string& op, const std::string& path, mode_t mode);
// The failure of an open at `name` in `dir`: when something of another kind
// than wanted stands there (a link under O_NOFOLLOW gives ELOOP), says what
// it is; otherwise the system's error.
Error openFailureAt(const std::string& op, const std::string& path, int dir,
                    const std::string& name, int err, bool folder = false);

// Opens an existing regular file for reading, without following a link at
// `name` and without waiting, then checks what was opened. The descriptor
// is left blocking.
Result<UntrustedFile> openRegularAt(int dir, const std::string& name, const std::string& path);
// The same for a path whose folders are the user's own: only its last
// element is not followed.
Result<UntrustedFile> openRegularFile(const std::string& path);

// The bytes of an opened file. More than `limit` bytes is an error with
// code EFBIG, found without reading past the limit (also when the file grew
// after it was opened).
Result<std::string> readBounded(const UntrustedFile& file, const std::string& path, size_t limit);

// Opens `name` in `dir` for writing, creating it (0666 before the umask)
// when missing; an entry there that is not a regular file is left as it is
// and is an error. An existing file is truncated only when asked, and only
// once it is known to be a regular file. The descriptor is left blocking.
Result<FileDescriptor> createRegularAt(int dir, const std::string& name, const std::string& path,
                                       bool truncate);
// The same for a path whose folders are the user's own.
Result<FileDescriptor> createRegularFile(const std::string& path, bool truncate);

// Writes the content to `name` in `dir` through a temporary file beside it
// whose name starts with "." (readers that look for their own names pass it
// over), renamed into place once complete: a reader never sees a cut file.
// An entry in the place that is not a regular file is left as it is and is
// an open error, as is a temporary that cannot be made; a write or rename
// that fails is a write error. Either way the temporary is gone. Texts name
// `path`, never the temporary.
struct WholeWrite {
  bool opened = false;  // false: the file could not be made at all
  Status status;
};
WholeWrite writeWholeAt(int dir, const std::string& name, const std::string& path,
                        std::string_view content);

// The folder's entries in byte order, "." and ".." left out; isDir and
// isRegular as the entries are, a link being neither. A link in the
// folder's own place is refused ("not a folder").
Result<std::vector<DirEntry>> listFolder(const std::string& path);
Result<std::vector<DirEntry>> listFolderAt(int dir, const std::string& name,
                                           const std::string& path);

// "skip <path>: not a regular file (<kind>)", for a listed entry that is
// passed over.
Error skippedEntry(const std::string& path);

}  // namespace tandel
