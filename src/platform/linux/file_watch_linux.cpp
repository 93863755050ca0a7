// The notifier on inotify: one descriptor read by one thread of its own,
// which maps each batch of kernel events to items and hands them to the
// sink. close() wakes that thread through an eventfd and joins it; the
// descriptors are closed only when the object dies.
//
// inotify says nothing to a folder's watch when the folder's parent is moved
// or when the folder is renamed inside its parent under another name, so
// each watched folder's parent is watched too (a guard) for the entry of
// that name going or being replaced, and for the parent itself going.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/crash.h"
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

FileWatchItem errorItem(std::string text) {
  FileWatchItem e;
  e.kind = FileWatchItem::Kind::kError;
  e.error = std::move(text);
  return e;
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(int fd, int wake, FileWatchSink sink)
      : fd_(fd), wake_(wake), sink_(std::move(sink)) {}
  ~InotifyWatcher() override {
    close();
    ::close(fd_);
    ::close(wake_);
  }
  InotifyWatcher(const InotifyWatcher&) = delete;
  InotifyWatcher& operator=(const InotifyWatcher&) = delete;

  // Before start() only.
  Status watch(const std::string& folder) {
    int wd = ::inotify_add_watch(fd_, folder.c_str(), kFolderMask);
    if (wd < 0) return systemError("inotify_add_watch", folder, errno);
    const std::string parent = dirName(folder);
    // Added to whatever else the parent's watch reports.
    int guard = ::inotify_add_watch(fd_, parent.c_str(), kGuardMask | IN_MASK_ADD);
    std::lock_guard lock(mu_);
    // The same folder given twice is watched (and reported) once.
    if (folders_.emplace(wd, folder).second) order_.push_back(folder);
    if (guard >= 0 && guard != wd) {
      Guard& g = guards_[guard];
      g.parent = parent;
      g.children.insert(baseName(folder));
    }
    return {};
  }

  void start() {
    thread_ = std::thread([this] {
      CrashStack crashStack;
      run();
    });
  }

  std::vector<std::string> watchList() const override {
    std::lock_guard lock(mu_);
    return order_;
  }

  void close() override {
    std::lock_guard lock(closeMu_);
    if (!thread_.joinable()) return;
    uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }

 private:
  struct Guard {
    std::string parent;
    std::set<std::string> children;  // names of watched folders in it
  };

  void run() {
    std::vector<FileWatchItem> items;
    while (true) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) {
        if (errno == EINTR) continue;
        sink_(errorItem(std::string("poll: ") + std::strerror(errno)));
        continue;
      }
      if (p[1].revents) return;
      if (!p[0].revents) continue;
      readEvents(items);
      for (FileWatchItem& item : items) sink_(std::move(item));
      items.clear();
    }
  }

  // The folder leaves the watch list and its loss is reported. Its own
  // watch is ended unless the kernel ended it already.
  void lose(const std::string& folder, bool watchEnded, std::vector<FileWatchItem>& out) {
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
      if (it->second != folder) continue;
      if (!watchEnded) ::inotify_rm_watch(fd_, it->first);
      folders_.erase(it);
      order_.erase(std::find(order_.begin(), order_.end(), folder));
      FileWatchItem item;
      item.kind = FileWatchItem::Kind::kLost;
      item.path = folder;
      out.push_back(std::move(item));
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

  void onGuard(const inotify_event& ev, std::vector<FileWatchItem>& out) {
    auto g = guards_.find(ev.wd);
    if (g == guards_.end()) return;
    const std::string parent = g->second.parent;
    if (ev.mask & kGone) {
      // The parent itself went: every folder under it went with it.
      std::set<std::string> children = g->second.children;
      for (const std::string& name : children) lose(joinPath(parent, name), false, out);
      return;
    }
    if (ev.len == 0 || !(ev.mask & (IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO))) return;
    const std::string name(ev.name);
    if (g->second.children.count(name)) lose(joinPath(parent, name), false, out);
  }

  // Reads one batch and appends what it says to `out`.
  void readEvents(std::vector<FileWatchItem>& out) {
    alignas(inotify_event) char buf[64 * 1024];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) return;
      out.push_back(errorItem(std::string("read inotify: ") + std::strerror(errno)));
      return;
    }
    std::lock_guard lock(mu_);
    for (ssize_t off = 0; off < n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        out.push_back(errorItem("inotify: event queue overflowed, events were lost"));
        continue;
      }
      if (auto folder = folders_.find(ev->wd); folder != folders_.end()) {
        if (ev->mask & kGone) {
          lose(std::string(folder->second), (ev->mask & IN_IGNORED) != 0, out);
        } else if (ev->len != 0) {
          FileWatchItem item;
          item.path = joinPath(folder->second, std::string(ev->name));
          item.changes = changesOf(ev->mask);
          out.push_back(std::move(item));
        }
      }
      onGuard(*ev, out);
    }
  }

  const int fd_;
  const int wake_;
  const FileWatchSink sink_;
  mutable std::mutex mu_;
  std::map<int, std::string> folders_;  // guarded by mu_; watch descriptor to folder
  std::vector<std::string> order_;      // guarded by mu_; the watched folders as given
  std::map<int, Guard> guards_;         // guarded by mu_; watch descriptor to parent
  std::mutex closeMu_;
  std::thread thread_;  // guarded by closeMu_ once started; runs run()
};

}  // namespace

Result<FileWatchStart> createFileWatcher(const std::vector<std::string>& folders,
                                         FileWatchSink sink) {
  int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return systemError("inotify_init1", "", errno);
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0) {
    int err = errno;
    ::close(fd);
    return systemError("eventfd", "", err);
  }
  auto watcher = std::make_unique<InotifyWatcher>(fd, wake, std::move(sink));
  FileWatchStart start;
  for (const std::string& folder : folders) start.folders.push_back(watcher->watch(folder));
  watcher->start();
  start.watcher = std::move(watcher);
  return start;
}

}  // namespace tandel::platform
