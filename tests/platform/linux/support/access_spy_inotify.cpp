// The access spy on Linux: inotify on each folder, every event.
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "tests/support/hostile_entries.h"

namespace tandel::test {

AccessSpy::AccessSpy(const std::vector<std::string>& folders) {
  fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("inotify_init1");
  for (const std::string& f : folders) {
    int wd = ::inotify_add_watch(fd_, f.c_str(), IN_ALL_EVENTS | IN_ONLYDIR);
    if (wd < 0) throw std::runtime_error("inotify_add_watch " + f);
    folders_[wd] = f;
  }
}

AccessSpy::~AccessSpy() {
  ::close(fd_);
}

std::vector<std::string> AccessSpy::seen() {
  std::vector<std::string> out;
  alignas(inotify_event) char buf[16384];
  ssize_t n;
  while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_IGNORED) continue;
      char mask[16];
      std::snprintf(mask, sizeof mask, "%#x", ev->mask);
      out.push_back(folders_[ev->wd] + ": " + (ev->len ? ev->name : "") + " " + mask);
    }
  }
  return out;
}

}  // namespace tandel::test
