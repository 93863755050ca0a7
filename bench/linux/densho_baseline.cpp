// The baseline of the bridge's reply path: the least a program must do to
// answer a response file. It watches $DENSHO_BASELINE_DIR/res with inotify,
// and for every file closed after writing (or moved in) reads it, moves it
// into complete/ and writes one frame with the path and the content. No
// quiet period, no request lookup, no notices. A "ready" frame says the watch
// is in place; the end of stdin ends it.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/message.h"

namespace {

bool writeAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(1, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    done += static_cast<size_t>(w);
  }
  return true;
}

bool send(const tandel::Message& m) {
  std::string body = tandel::dataToBytes(m);
  uint32_t n = static_cast<uint32_t>(body.size());
  return writeAll(std::string(reinterpret_cast<const char*>(&n), 4) + body);
}

// The whole file, read without following a link or blocking on a FIFO.
bool readRegular(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    out.resize(static_cast<size_t>(st.st_size));
    size_t got = 0;
    while (got < out.size()) {
      ssize_t r = ::read(fd, out.data() + got, out.size() - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    out.resize(got);
  }
  ::close(fd);
  return ok;
}

}  // namespace

int main() {
  const char* base = std::getenv("DENSHO_BASELINE_DIR");
  if (!base) return 2;
  const std::string res = std::string(base) + "/res", complete = std::string(base) + "/complete";
  int ifd = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (ifd < 0 || ::inotify_add_watch(ifd, res.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0) return 2;
  if (!send({{"command", "ready"}})) return 1;

  alignas(inotify_event) char buf[64 * 1024];
  while (true) {
    pollfd fds[2] = {{0, POLLIN, 0}, {ifd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents) {
      char c;
      ssize_t r = ::read(0, &c, 1);
      if (r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN)) return 0;
    }
    if (!(fds[1].revents & POLLIN)) continue;
    ssize_t n = ::read(ifd, buf, sizeof buf);
    if (n <= 0) continue;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      if (e->len == 0) continue;
      const std::string name = e->name;
      std::string content;
      if (!readRegular(res + "/" + name, content)) continue;
      const std::string to = complete + "/" + name;
      if (::rename((res + "/" + name).c_str(), to.c_str()) != 0) continue;
      if (!send({{"command", "densho_response"}, {"filePath", to}, {"content", content}})) return 1;
    }
  }
}
