/*
 * Acts on entries of the shared folder only through a folder descriptor that locate opens element
 * by element, then names the entry relative to that descriptor with the *at calls or helpers given
 * it. Each public function calls locate first and fails with its error when that fails; a rename
 * adds both paths to the text. anchorOf gives the resolved folder that locate starts from.
 */
#include "host/densho/shared_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tandel {
namespace {

// Used for each folder reached from the anchor: with O_NOFOLLOW and O_DIRECTORY the open fails on
// a link or on anything but a folder, so no link along the path is followed.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

struct Located {
  FileDescriptor dir;  // the folder that holds the entry
  std::string name;    // the entry's name in it
};

// Opens the folder that holds `path`, element by element from the shared
// folder, following no link. A path outside the shared folder (one of an
// earlier folder set) is reached with only its last element unfollowed.
Result<Located> locate(const DenshoFolders& f, const std::string& path) {
  // Dropping the placeholder element leaves the root with joinPath's trailing separator: if
  // joinPath gives /s/x for root /s, prefix is /s/, so /s2/a does not count as inside /s.
  std::string prefix = joinPath(f.root, "x");
  prefix.pop_back();
  std::string rel;
  FileDescriptor dir;
  // An empty root, before any folder set was derived, sends every path to the outside branch; the
  // size check needs at least one character after the prefix.
  if (!f.root.empty() && path.size() > prefix.size() &&
      path.compare(0, prefix.size(), prefix) == 0) {
    rel = path.substr(prefix.size());
    const std::string& anchor = f.anchor;
    // The anchor, not the root, is opened, so a link put at the root after the set was derived is
    // not followed.
    dir = FileDescriptor(::open(anchor.c_str(), kFolderFlags));
    if (dir.get() < 0) {
      int err = errno;
      return openFailureAt("open", anchor, AT_FDCWD, anchor, err, true);
    }
  } else {
    rel = baseName(path);
    const std::string parent = dirName(path);
    dir = FileDescriptor(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return systemError("open", parent, errno);
  }
  std::vector<std::string> parts;
  // Splits on slashes, dropping empty and dot elements and refusing dot-dot: res//a.xml gives res
  // and a.xml, and a trailing slash only adds an empty element that is dropped.
  for (size_t start = 0; start <= rel.size();) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(start, end - start);
    if (part == "..") return Error{"open " + path + ": leads out of its folder", EINVAL};
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  if (parts.empty()) return Error{"open " + path + ": names no file", EINVAL};
  // Every element but the last is opened as a folder from the held descriptor; reached is the path
  // as text, for error messages only.
  std::string reached = prefix;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    reached = joinPath(reached, parts[i]);
    FileDescriptor next(::openat(dir.get(), parts[i].c_str(), kFolderFlags));
    if (next.get() < 0) {
      int err = errno;
      return openFailureAt("open", reached, dir.get(), parts[i], err, true);
    }
    dir = std::move(next);
  }
  return Located{std::move(dir), parts.back()};
}

}  // namespace

// Returns root unchanged when it is empty, cannot be stat'ed or is not itself a link; a link is
// resolved fully by realpath, and one that realpath cannot resolve also leaves root as it is.
std::string anchorOf(const std::string& root) {
  struct stat st {};
  if (root.empty() || ::lstat(root.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return root;
  char* resolved = ::realpath(root.c_str(), nullptr);
  if (!resolved) return root;
  std::string out = resolved;
  std::free(resolved);
  return out;
}

Result<SharedFile> openSharedFile(const DenshoFolders& f, const std::string& path) {
  Result<Located> at = locate(f, path);
  if (!at) return at.error();
  Result<UntrustedFile> file = openRegularAt(at->dir.get(), at->name, path);
  if (!file) return file.error();
  // Another name for the same file may be one of the user's files elsewhere
  // (a hard link needs no access to the folder it points into): what is
  // read from here could be relayed to the browser or shown.
  if (file->links > 1) {
    return Error{
        "open " + path + ": has other hard links (" + std::to_string(file->links) + " names)",
        EMLINK};
  }
  return file;
}

Result<std::string> readSharedFile(const SharedFile& file, const std::string& path, size_t limit) {
  return readBounded(file, path, limit);
}

WholeWrite writeSharedFile(const DenshoFolders& f, const std::string& path,
                           std::string_view content) {
  Result<Located> at = locate(f, path);
  if (!at) return {false, at.error()};
  return writeWholeAt(at->dir.get(), at->name, path, content);
}

Status moveSharedFile(const DenshoFolders& f, const std::string& from, const std::string& to) {
  Result<Located> a = locate(f, from);
  if (!a) return Error{"rename " + from + " " + to + ": " + a.error().text, a.error().code};
  Result<Located> b = locate(f, to);
  if (!b) return Error{"rename " + from + " " + to + ": " + b.error().text, b.error().code};
  if (::renameat(a->dir.get(), a->name.c_str(), b->dir.get(), b->name.c_str()) != 0) {
    return systemError("rename", from + " " + to, errno);
  }
  return {};
}

Result<unsigned> sharedEntryMode(const DenshoFolders& f, const std::string& path) {
  Result<Located> at = locate(f, path);
  if (!at) return at.error();
  struct stat st {};
  if (::fstatat(at->dir.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return systemError("stat", path, errno);
  }
  return static_cast<unsigned>(st.st_mode);
}

bool sharedEntryExists(const DenshoFolders& f, const std::string& path) {
  Result<Located> at = locate(f, path);
  if (!at) return false;
  // Any failure other than ENOENT, such as EACCES, counts as present; errno is read only after
  // fstatat has failed, since the || stops at success.
  struct stat st {};
  return ::fstatat(at->dir.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
         errno != ENOENT;
}

Result<std::vector<DirEntry>> listSharedFolder(const DenshoFolders& f, const std::string& path) {
  Result<Located> at = locate(f, path);
  if (!at) return at.error();
  return listFolderAt(at->dir.get(), at->name, path);
}

Status makeSharedFolder(const DenshoFolders& f, const std::string& path) {
  Result<Located> at = locate(f, path);
  if (!at) return at.error();
  // An existing entry passes here and is checked by the stat below, so a file or link of that name
  // fails with EEXIST and its kind instead of passing as a folder.
  if (::mkdirat(at->dir.get(), at->name.c_str(), 0755) != 0 && errno != EEXIST) {
    return systemError("mkdir", path, errno);
  }
  struct stat st {};
  if (::fstatat(at->dir.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return systemError("stat", path, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return Error{"mkdir " + path + ": " + entryKind(st.st_mode) + " stands in its place", EEXIST};
  }
  return {};
}

}  // namespace tandel
