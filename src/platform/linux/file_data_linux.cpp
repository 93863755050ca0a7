// File data on Linux: copy_file_range copies in the kernel (and shares
// blocks on file systems that can), read-ahead is asked with posix_fadvise,
// and times carry nanoseconds in st_mtim.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_data.h"
#include "platform/posix/read_write_copy.h"

namespace tandel::platform {
namespace {

// Bytes asked of one copy_file_range call; the kernel caps it further.
constexpr size_t kKernelChunk = size_t{1} << 30;

// Errors of copy_file_range that mean "not between these two files": the
// same bytes can still be moved by reading and writing.
bool kernelCopyUnsupported(int err) {
  return err == EXDEV || err == ENOSYS || err == EOPNOTSUPP || err == EINVAL || err == EBADF ||
         err == ETXTBSY || err == EPERM;
}

}  // namespace

// copy_file_range advances both offsets, so the fallback carries on where
// the kernel copy stopped.
Status copyFileData(int in, int out, const std::string& source, const std::string& target) {
  bool copiedAny = false;
  while (true) {
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, kKernelChunk, 0);
    if (n > 0) {
      copiedAny = true;
      continue;
    }
    if (n == 0) {
      // Some file systems (proc, sys, some network ones) report an empty
      // file to copy_file_range: read it to be sure.
      if (copiedAny) return {};
      break;
    }
    if (errno == EINTR) continue;
    if (kernelCopyUnsupported(errno)) break;
    return systemError("copy", source + " to " + target, errno);
  }
  return copyByReadWrite(in, out, source, target);
}

void adviseSequentialRead(int fd) {
  (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

std::optional<std::chrono::system_clock::time_point> modificationTime(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  // The system clock's tick differs between standard libraries (libc++
  // counts microseconds): convert, never construct from nanoseconds.
  auto sinceEpoch =
      std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(sinceEpoch));
}

}  // namespace tandel::platform
