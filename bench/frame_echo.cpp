// The baseline host: reads stdin through a 1 MiB buffer and answers every
// frame with the same body, written as one frame in one call. Nothing else.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

char buf[1 << 20];
size_t pos = 0, len = 0;

bool readExact(char* dst, size_t n) {
  while (n > 0) {
    if (pos == len) {
      ssize_t r = ::read(0, buf, sizeof buf);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      pos = 0;
      len = static_cast<size_t>(r);
    }
    size_t take = n < len - pos ? n : len - pos;
    std::memcpy(dst, buf + pos, take);
    pos += take;
    dst += take;
    n -= take;
  }
  return true;
}

}  // namespace

int main() {
  std::string frame;
  while (true) {
    uint32_t n;
    if (!readExact(reinterpret_cast<char*>(&n), 4)) return 0;
    frame.resize(4 + static_cast<size_t>(n));
    std::memcpy(frame.data(), &n, 4);
    if (!readExact(frame.data() + 4, n)) return 0;
    if (n > 1048576) continue;  // the browser would drop a larger frame
    size_t done = 0;
    while (done < frame.size()) {
      ssize_t w = ::write(1, frame.data() + done, frame.size() - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) return 1;
      done += static_cast<size_t>(w);
    }
  }
}
