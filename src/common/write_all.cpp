#include "common/write_all.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace tandel {

int writeAll(int fd, std::string_view bytes, size_t* written) {
  size_t done = 0;
  int err = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes nothing would take nothing again: never loop on it.
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (written) *written = done;
  return err;
}

int writeAll(int fd, std::string_view first, std::string_view second, size_t* written) {
  const size_t total = first.size() + second.size();
  size_t done = 0;
  int err = 0;
  while (done < total) {
    iovec parts[2];
    int count = 0;
    if (done < first.size()) {
      parts[count++] = {const_cast<char*>(first.data()) + done, first.size() - done};
    }
    const size_t secondDone = done < first.size() ? 0 : done - first.size();
    if (secondDone < second.size()) {
      parts[count++] = {const_cast<char*>(second.data()) + secondDone, second.size() - secondDone};
    }
    ssize_t n = ::writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (written) *written = done;
  return err;
}

}  // namespace tandel
