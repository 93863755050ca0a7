#include "common/write_all.h"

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

}  // namespace tandel
