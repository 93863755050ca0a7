#include "platform/posix/read_write_copy.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tandel::platform {
namespace {

// Large enough that a copy of a few megabytes takes few system calls, small
// enough for a thread's heap.
constexpr size_t kBufferSize = size_t{256} << 10;

}  // namespace

Status copyByReadWrite(int in, int out, const std::string& source, const std::string& target) {
  std::unique_ptr<char[]> buffer(new char[kBufferSize]);
  while (true) {
    ssize_t n = ::read(in, buffer.get(), kBufferSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("read", source, errno);
    if (n == 0) return {};
    const char* p = buffer.get();
    size_t left = static_cast<size_t>(n);
    while (left > 0) {
      ssize_t w = ::write(out, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return systemError("write", target, errno);
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
}

}  // namespace tandel::platform
