#include "host/densho/shared_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tandel {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

std::string kindOf(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "of an unknown kind";
}

Error notRegular(const std::string& op, const std::string& path, mode_t mode) {
  return Error{op + " " + path + ": not a regular file (" + kindOf(mode) + ")", EINVAL};
}

// The open failed: when something of another kind than wanted stands there,
// say so; otherwise the system's error.
Error openFailure(const std::string& op, const std::string& path, int dir, const std::string& name,
                  int err, bool folder = false) {
  struct stat st {};
  if (err != ENOENT && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (folder && !S_ISDIR(st.st_mode)) {
      return Error{op + " " + path + ": not a folder (" + kindOf(st.st_mode) + ")", err};
    }
    if (!folder && !S_ISREG(st.st_mode)) return notRegular(op, path, st.st_mode);
  }
  return systemError(op, path, err);
}

struct Located {
  FileDescriptor dir;  // the folder that holds the entry
  std::string name;    // the entry's name in it
};

// Opens the folder that holds `path`, element by element from the shared
// folder, following no link. A path outside the shared folder (one of an
// earlier folder set) is reached with only its last element unfollowed.
Result<Located> locate(const DenshoFolders& f, const std::string& path) {
  std::string prefix = joinPath(f.root, "x");
  prefix.pop_back();
  std::string rel;
  FileDescriptor dir;
  if (!f.root.empty() && path.size() > prefix.size() &&
      path.compare(0, prefix.size(), prefix) == 0) {
    rel = path.substr(prefix.size());
    const std::string& anchor = f.anchor;
    dir = FileDescriptor(::open(anchor.c_str(), kFolderFlags));
    if (dir.get() < 0) {
      int err = errno;
      return openFailure("open", anchor, AT_FDCWD, anchor, err, true);
    }
  } else {
    rel = baseName(path);
    const std::string parent = dirName(path);
    dir = FileDescriptor(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return systemError("open", parent, errno);
  }
  std::vector<std::string> parts;
  for (size_t start = 0; start <= rel.size();) {
    size_t end = rel.find('/', start);
    if (end == std::string::npos) end = rel.size();
    std::string part = rel.substr(start, end - start);
    if (part == "..") return Error{"open " + path + ": leads out of its folder", EINVAL};
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    start = end + 1;
  }
  if (parts.empty()) return Error{"open " + path + ": names no file", EINVAL};
  std::string reached = prefix;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    reached = joinPath(reached, parts[i]);
    FileDescriptor next(::openat(dir.get(), parts[i].c_str(), kFolderFlags));
    if (next.get() < 0) {
      int err = errno;
      return openFailure("open", reached, dir.get(), parts[i], err, true);
    }
    dir = std::move(next);
  }
  return Located{std::move(dir), parts.back()};
}

}  // namespace

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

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
  FileDescriptor fd(
      ::openat(at->dir.get(), at->name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    int err = errno;
    return openFailure("open", path, at->dir.get(), at->name, err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular("open", path, st.st_mode);
  return SharedFile{std::move(fd), static_cast<uint64_t>(st.st_size)};
}

Result<std::string> readSharedFile(const SharedFile& file, const std::string& path, size_t limit) {
  if (file.size > limit)
    return Error{"read " + path + ": larger than " + std::to_string(limit) + " bytes", EFBIG};
  std::string out;
  out.resize(static_cast<size_t>(file.size));
  size_t have = 0;
  while (true) {
    // One byte more than the limit shows a file that grew meanwhile.
    if (have == out.size()) out.resize(std::min(limit + 1, std::max<size_t>(have * 2, 4096)));
    ssize_t n = ::read(file.fd.get(), out.data() + have, out.size() - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return systemError("read", path, errno);
    if (n == 0) break;
    have += static_cast<size_t>(n);
    if (have > limit) {
      return Error{"read " + path + ": larger than " + std::to_string(limit) + " bytes", EFBIG};
    }
  }
  out.resize(have);
  return out;
}

Result<FileDescriptor> createSharedFile(const DenshoFolders& f, const std::string& path) {
  Result<Located> at = locate(f, path);
  if (!at) return at.error();
  // Non-blocking so that a FIFO in the file's place cannot hold the open.
  FileDescriptor fd(::openat(at->dir.get(), at->name.c_str(),
                             O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    int err = errno;
    return openFailure("open", path, at->dir.get(), at->name, err);
  }
  // Truncated only once it is known to be a regular file.
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegular("open", path, st.st_mode);
  if (::ftruncate(fd.get(), 0) != 0) return systemError("truncate", path, errno);
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) (void)::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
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
  struct stat st {};
  return ::fstatat(at->dir.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
         errno != ENOENT;
}

Result<std::vector<DirEntry>> listSharedFolder(const DenshoFolders& f, const std::string& path) {
  Result<Located> at = locate(f, path);
  if (!at) return at.error();
  int fd = ::openat(at->dir.get(), at->name.c_str(), kFolderFlags);
  if (fd < 0) {
    int err = errno;
    return openFailure("open", path, at->dir.get(), at->name, err, true);
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return systemError("open", path, err);
  }
  std::vector<DirEntry> out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      isDir =
          ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
    }
    out.push_back({std::move(name), isDir});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Status makeSharedFolder(const DenshoFolders& f, const std::string& path) {
  Result<Located> at = locate(f, path);
  if (!at) return at.error();
  if (::mkdirat(at->dir.get(), at->name.c_str(), 0755) != 0 && errno != EEXIST) {
    return systemError("mkdir", path, errno);
  }
  struct stat st {};
  if (::fstatat(at->dir.get(), at->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return systemError("stat", path, errno);
  }
  if (!S_ISDIR(st.st_mode)) {
    return Error{"mkdir " + path + ": " + kindOf(st.st_mode) + " stands in its place", EEXIST};
  }
  return {};
}

}  // namespace tandel
