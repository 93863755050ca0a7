// The notifier on inotify. close() wakes the reader through an eventfd; the
// descriptors themselves are closed only when the object dies, after its
// reader has gone.
//
// inotify says nothing to a folder's watch when the folder's parent is moved
// or when the folder is renamed inside its parent under another name, so
// each watched folder's parent is watched too (a guard) for the entry of
// that name going or being replaced, and for the parent itself going.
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
#include <set>

#include "common/paths.h"
#include "platform/file_watch.h"

namespace tandel::platform {
namespace {

constexpr uint32_t kGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED;
constexpr uint32_t kFolderMask = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_DELETE | IN_MOVED_FROM |
                                 IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                 IN_DONT_FOLLOW;
constexpr uint32_t kGuardMask =
    IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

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
  using FileWatcher::next;
  ~InotifyWatcher() override {
    ::close(fd_);
    ::close(wake_);
  }

  Status add(const std::string& folder) override {
    int wd = ::inotify_add_watch(fd_, folder.c_str(), kFolderMask);
    if (wd < 0) return systemError("inotify_add_watch", folder, errno);
    const std::string parent = dirName(folder);
    // Added to whatever else the parent's watch reports.
    int guard = ::inotify_add_watch(fd_, parent.c_str(), kGuardMask | IN_MASK_ADD);
    std::lock_guard lock(mu_);
    folders_[wd] = folder;
    if (guard >= 0 && guard != wd) {
      Guard& g = guards_[guard];
      g.parent = parent;
      g.children.insert(baseName(folder));
    }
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

  FileWatchItem next(std::optional<std::chrono::milliseconds> timeout) override {
    const auto deadline =
        std::chrono::steady_clock::now() + timeout.value_or(std::chrono::hours(1));
    while (true) {
      if (closed_.load()) return {};
      if (!pending_.empty()) {
        FileWatchItem item = std::move(pending_.front());
        pending_.pop_front();
        return item;
      }
      int wait = -1;
      if (timeout) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return kindOnly(FileWatchItem::Kind::kTimeout);
        wait = static_cast<int>(left.count()) + 1;
      }
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(p, 2, wait) < 0) {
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
  struct Guard {
    std::string parent;
    std::set<std::string> children;  // names of watched folders in it
  };

  static FileWatchItem kindOnly(FileWatchItem::Kind kind) {
    FileWatchItem e;
    e.kind = kind;
    return e;
  }
  static FileWatchItem errorItem(std::string text) {
    FileWatchItem e = kindOnly(FileWatchItem::Kind::kError);
    e.error = std::move(text);
    return e;
  }

  // The folder leaves the watch list and its loss is reported. Its own
  // watch is ended unless the kernel ended it already.
  void lose(const std::string& folder, bool watchEnded) {
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
      if (it->second != folder) continue;
      if (!watchEnded) ::inotify_rm_watch(fd_, it->first);
      folders_.erase(it);
      FileWatchItem item = kindOnly(FileWatchItem::Kind::kLost);
      item.path = folder;
      pending_.push_back(std::move(item));
      break;
    }
    const std::string parent = dirName(folder);
    for (auto it = guards_.begin(); it != guards_.end(); ++it) {
      if (it->second.parent != parent) continue;
      it->second.children.erase(baseName(folder));
      if (it->second.children.empty()) {
        if (!folders_.count(it->first)) ::inotify_rm_watch(fd_, it->first);
        guards_.erase(it);
      }
      break;
    }
  }

  void onGuard(const inotify_event& ev) {
    auto g = guards_.find(ev.wd);
    if (g == guards_.end()) return;
    const std::string parent = g->second.parent;
    if (ev.mask & kGone) {
      // The parent itself went: every folder under it went with it.
      std::set<std::string> children = g->second.children;
      for (const std::string& name : children) lose(joinPath(parent, name), false);
      return;
    }
    if (ev.len == 0 || !(ev.mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))) return;
    const std::string name(ev.name);
    if (g->second.children.count(name)) lose(joinPath(parent, name), false);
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
      if (auto folder = folders_.find(ev->wd); folder != folders_.end()) {
        if (ev->mask & kGone) {
          lose(std::string(folder->second), (ev->mask & IN_IGNORED) != 0);
        } else if (ev->len != 0) {
          FileWatchItem item = kindOnly(FileWatchItem::Kind::kEvent);
          item.path = joinPath(folder->second, std::string(ev->name));
          item.changes = changesOf(ev->mask);
          pending_.push_back(std::move(item));
        }
      }
      onGuard(*ev);
    }
    return true;
  }

  const int fd_;
  const int wake_;
  std::atomic<bool> closed_{false};
  mutable std::mutex mu_;
  std::map<int, std::string> folders_;  // guarded by mu_; watch descriptor to folder
  std::map<int, Guard> guards_;         // guarded by mu_; watch descriptor to parent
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
