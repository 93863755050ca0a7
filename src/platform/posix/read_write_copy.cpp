#include "platform/posix/read_write_copy.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/write_all.h"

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
    if (int err = writeAll(out, std::string_view(buffer.get(), static_cast<size_t>(n)))) {
      return systemError("write", target, err);
    }
  }
}

}  // namespace tandel::platform
