#include "common/file_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>

#include "common/paths.h"
#include "common/untrusted_file.h"
#include "platform/file_data.h"

namespace tandel {
namespace {

// A target that holds something is replaced in one step: the bytes go to a
// new file beside it, renamed over it once complete and on disk, so a copy
// that fails half-way (a full disk) leaves the earlier content whole. A
// linked target is replaced where the link points. Nothing when no file can
// be made beside it (a folder without write permission): the caller then
// copies in place.
std::optional<Status> replaceWhole(int in, const std::string& source, const std::string& target,
                                   mode_t mode) {
  char* real = ::realpath(target.c_str(), nullptr);
  if (!real) return std::nullopt;
  const std::string path = real;
  std::free(real);
  std::string tmp = joinPath(dirName(path), "." + baseName(path) + ".XXXXXX");
  int out = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (out < 0) return std::nullopt;
  Status copied = platform::copyFileData(in, out, source, target);
  if (copied.ok() && ::fchmod(out, mode) != 0) copied = systemError("chmod", target, errno);
  if (copied.ok() && ::fsync(out) != 0) copied = systemError("sync", target, errno);
  if (::close(out) != 0 && copied.ok()) copied = systemError("close", target, errno);
  if (copied.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) {
    copied = systemError("rename", target, errno);
  }
  if (!copied.ok()) ::unlink(tmp.c_str());
  return copied;
}

}  // namespace

Status _copyFile(const std::string& source, const std::string& target, bool removeSource,
                 CopyTarget how) {
  Result<UntrustedFile> opened = openRegularFile(source);
  if (!opened) return opened.error();
  const int in = opened->fd.release();
  struct stat sourceStat {};
  sourceStat.st_dev = opened->device;
  sourceStat.st_ino = opened->inode;

  // Opened without O_TRUNC: the target is truncated only once it is known
  // not to be the source itself.
  int out = -1;
  if (how == CopyTarget::kForeignFolder) {
    Result<FileDescriptor> made = createRegularFile(target, false);
    if (!made) {
      ::close(in);
      return made.error();
    }
    out = made->release();
  } else {
    // The user's choice is followed through a link, but a FIFO there
    // neither holds the open nor takes the bytes (see below).
    out = ::open(target.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (out < 0) {
      int err = errno;
      ::close(in);
      return systemError("open", target, err);
    }
    int flags = ::fcntl(out, F_GETFL);
    if (flags >= 0) (void)::fcntl(out, F_SETFL, flags & ~O_NONBLOCK);
  }
  Status copied;
  struct stat targetStat {};
  if (::fstat(out, &targetStat) != 0) {
    copied = systemError("stat", target, errno);
  } else if (targetStat.st_dev == sourceStat.st_dev && targetStat.st_ino == sourceStat.st_ino) {
    copied = Error{"open " + target + ": the target is the source file itself", 0};
  } else if (!S_ISREG(targetStat.st_mode)) {
    copied = notRegularFile("open", target, targetStat.st_mode);
  } else if (how == CopyTarget::kForeignFolder && targetStat.st_nlink > 1) {
    // Filled in place it would write into a file elsewhere of the user's.
    copied = Error{"open " + target + ": has other hard links", EMLINK};
  } else if (std::optional<Status> replaced =
                 S_ISREG(targetStat.st_mode) && targetStat.st_size > 0
                     ? replaceWhole(in, source, target, targetStat.st_mode & 07777)
                     : std::nullopt) {
    copied = *replaced;
  } else if (S_ISREG(targetStat.st_mode) && targetStat.st_size > 0 && ::ftruncate(out, 0) != 0) {
    copied = systemError("truncate", target, errno);
  } else {
    // Read-ahead as for any whole-file read; a hint only.
    platform::adviseSequentialRead(in);
    copied = platform::copyFileData(in, out, source, target);
  }
  ::close(in);

  // The target is closed before the source goes: a write error that only
  // shows at close (network file systems) must keep the source.
  if (::close(out) != 0 && copied.ok()) copied = systemError("close", target, errno);
  if (copied.ok() && removeSource) (void)::unlink(source.c_str());
  return copied;
}

Status moveFile(const std::string& source, const std::string& target, CopyTarget how) {
  return _copyFile(source, target, true, how);
}

Status removeFile(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return systemError("remove", path, errno);
  return {};
}

bool isNotFound(const Error& error) {
  return error.code == ENOENT;
}

}  // namespace tandel
