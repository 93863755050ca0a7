#include "platform/macos/fsevents_folders.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "common/watch_root.h"

namespace tandel::platform::macos {
namespace {

constexpr uint32_t kDropped = kFsMustScanSubDirs | kFsUserDropped | kFsKernelDropped;
constexpr uint32_t kAttributes =
    kFsItemInodeMetaMod | kFsItemFinderInfoMod | kFsItemChangeOwner | kFsItemXattrMod;

std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

FileWatchItem errorItem(std::string text) {
  FileWatchItem item;
  item.kind = FileWatchItem::Kind::kError;
  item.error = std::move(text);
  return item;
}

// The changes an entry's flags stand for, given whether the entry is there
// now: the flags of a path pile up over a short while, so only the disk
// tells whether "created" or "renamed" ended with the entry in the folder.
unsigned changesOf(uint32_t flags, bool present) {
  unsigned c = 0;
  if (present) {
    if (flags & (kFsItemCreated | kFsItemRenamed)) c |= kFileCreate;
    if (flags & kFsItemModified) c |= kFileWrite;
    if (flags & kAttributes) c |= kFileChmod;
  } else {
    if (flags & kFsItemRemoved) c |= kFileRemove;
    if (flags & kFsItemRenamed) c |= kFileRename;
  }
  return c;
}

}  // namespace

FsEventsFolders FsEventsFolders::open(const std::vector<std::string>& folders,
                                      std::vector<Status>& statuses) {
  FsEventsFolders out;
  statuses.clear();
  for (const std::string& folder : folders) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
      statuses.push_back(systemError("lstat", folder, errno));
      continue;
    }
    // A link in the folder's place is never followed: the watcher would
    // report another folder's files under this name.
    if (!S_ISDIR(st.st_mode)) {
      statuses.push_back(systemError("watch", folder, ENOTDIR));
      continue;
    }
    std::unique_ptr<char, void (*)(void*)> resolved(::realpath(folder.c_str(), nullptr), std::free);
    if (!resolved) {
      statuses.push_back(systemError("realpath", folder, errno));
      continue;
    }
    statuses.emplace_back();
    bool seen = false;
    for (const Root& r : out.roots_) seen = seen || (r.device == st.st_dev && r.inode == st.st_ino);
    if (seen) continue;
    out.roots_.push_back(Root{folder, resolved.get(), st.st_dev, st.st_ino, false});
  }
  return out;
}

FsEventsFolders::FsEventsFolders(FsEventsFolders&& other) noexcept {
  std::lock_guard lock(other.mu_);
  roots_ = std::move(other.roots_);
}

std::vector<std::string> FsEventsFolders::streamPaths() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> paths;
  for (const Root& r : roots_) paths.push_back(r.resolved);
  return paths;
}

std::vector<std::string> FsEventsFolders::watchList() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> list;
  for (const Root& r : roots_) {
    if (!r.lost) list.push_back(r.given);
  }
  return list;
}

FsEventsFolders::Root* FsEventsFolders::rootAt(const std::string& path) {
  for (Root& r : roots_) {
    if (r.resolved == path) return &r;
  }
  return nullptr;
}

bool FsEventsFolders::stillThere(const Root& root) {
  struct stat st {};
  return ::lstat(root.given.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_dev == root.device &&
         st.st_ino == root.inode;
}

void FsEventsFolders::lose(Root& root, std::vector<FileWatchItem>& out) {
  if (root.lost) return;
  root.lost = true;
  FileWatchItem item;
  item.kind = FileWatchItem::Kind::kLost;
  item.path = root.given;
  out.push_back(std::move(item));
}

std::optional<FileWatchItem> FsEventsFolders::entryItem(const FsEvent& event) const {
  std::vector<WatchRoot> watched;
  for (const Root& r : roots_) {
    if (!r.lost) watched.push_back(WatchRoot{r.given, r.resolved});
  }
  std::optional<std::string> entry = directEntryAsGiven(event.path, watched);
  if (!entry) return std::nullopt;
  // Asked under the reported name: the name as given may pass through a
  // link that has changed since.
  struct stat st {};
  bool present = ::lstat(event.path.c_str(), &st) == 0;
  unsigned changes = changesOf(event.flags, present);
  if (changes == 0) return std::nullopt;
  FileWatchItem item;
  item.path = std::move(*entry);
  item.changes = changes;
  return item;
}

std::vector<FileWatchItem> FsEventsFolders::map(const std::vector<FsEvent>& batch) {
  std::lock_guard lock(mu_);
  std::vector<FileWatchItem> out;
  for (const FsEvent& event : batch) {
    if (event.flags & kDropped) {
      out.push_back(errorItem("FSEvents: changes under " + event.path +
                              " were not reported (events dropped)"));
      continue;
    }
    const std::string path = withoutTrailingSlash(event.path);
    if (Root* root = rootAt(path)) {
      // The folder's own entry: gone, moved away or replaced means lost; a
      // change of its attributes or times means nothing here.
      bool gone = (event.flags & kFsRootChanged) ||
                  ((event.flags & (kFsItemRemoved | kFsItemRenamed)) && !stillThere(*root));
      if (gone) lose(*root, out);
      continue;
    }
    if (std::optional<FileWatchItem> item = entryItem(event)) out.push_back(std::move(*item));
  }
  return out;
}

}  // namespace tandel::platform::macos
