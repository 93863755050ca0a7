// The notifier on inotify. close() wakes the reader through an eventfd; the
// descriptors themselves are closed only when the object dies, after its
// reader has gone.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "common/paths.h"
#include "platform/file_watch.h"

namespace tandel::platform {
namespace {

constexpr uint32_t kMask =
    IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_ATTRIB | IN_ONLYDIR;

unsigned changesOf(uint32_t mask) {
  unsigned c = 0;
  if (mask & (IN_CREATE | IN_MOVED_TO)) c |= kFileCreate;
  if (mask & IN_MODIFY) c |= kFileWrite;
  if (mask & IN_DELETE) c |= kFileRemove;
  if (mask & IN_MOVED_FROM) c |= kFileRename;
  if (mask & IN_ATTRIB) c |= kFileChmod;
  return c;
}

class InotifyWatcher : public FileWatcher {
 public:
  InotifyWatcher(int fd, int wake) : fd_(fd), wake_(wake) {}
  ~InotifyWatcher() override {
    ::close(fd_);
    ::close(wake_);
  }

  Status add(const std::string& folder) override {
    int wd = ::inotify_add_watch(fd_, folder.c_str(), kMask);
    if (wd < 0) return systemError("inotify_add_watch", folder, errno);
    std::lock_guard lock(mu_);
    folders_[wd] = folder;
    return {};
  }

  std::vector<std::string> watchList() const override {
    std::lock_guard lock(mu_);
    std::vector<std::string> out;
    for (const auto& [wd, folder] : folders_) out.push_back(folder);
    return out;
  }

  void close() override {
    closed_.store(true);
    uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  FileWatchItem next() override {
    while (true) {
      if (closed_.load()) return {};
      if (!pending_.empty()) {
        FileWatchItem item = std::move(pending_.front());
        pending_.pop_front();
        return item;
      }
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return errorItem(std::string("poll: ") + std::strerror(errno));
      }
      if (p[1].revents) return {};
      if (p[0].revents) {
        if (FileWatchItem e; !readEvents(e)) return e;
      }
    }
  }

 private:
  static FileWatchItem errorItem(std::string text) {
    FileWatchItem e;
    e.kind = FileWatchItem::Kind::kError;
    e.error = std::move(text);
    return e;
  }

  // Reads one batch into pending_; false with `error` set on failure.
  bool readEvents(FileWatchItem& error) {
    alignas(inotify_event) char buf[64 * 1024];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return true;
      error = errorItem(std::string("read inotify: ") + std::strerror(errno));
      return false;
    }
    std::lock_guard lock(mu_);
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        pending_.push_back(errorItem("inotify: event queue overflowed, events were lost"));
        continue;
      }
      if (ev->mask & IN_IGNORED) {
        folders_.erase(ev->wd);
        continue;
      }
      auto folder = folders_.find(ev->wd);
      if (folder == folders_.end() || ev->len == 0) continue;
      FileWatchItem item;
      item.kind = FileWatchItem::Kind::kEvent;
      item.path = joinPath(folder->second, std::string(ev->name));
      item.changes = changesOf(ev->mask);
      pending_.push_back(std::move(item));
    }
    return true;
  }

  const int fd_;
  const int wake_;
  std::atomic<bool> closed_{false};
  mutable std::mutex mu_;
  std::map<int, std::string> folders_;  // guarded by mu_; watch descriptor to folder
  std::deque<FileWatchItem> pending_;   // reader thread only
};

}  // namespace

Result<std::unique_ptr<FileWatcher>> createFileWatcher() {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return systemError("inotify_init1", "", errno);
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    int err = errno;
    ::close(fd);
    return systemError("eventfd", "", err);
  }
  return std::unique_ptr<FileWatcher>(std::make_unique<InotifyWatcher>(fd, wake));
}

}  // namespace tandel::platform
