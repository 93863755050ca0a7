#include "common/untrusted_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "common/write_all.h"

namespace tandel {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

void makeBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// The folder of a path whose folders are trusted, and the last element.
struct Split {
  FileDescriptor dir;
  std::string name;
};
Result<Split> splitPath(const std::string& path) {
  const std::string name = baseName(path);
  if (name.empty() || name == "." || name == "..") {
    return Error{"open " + path + ": names no file", EINVAL};
  }
  const std::string parent = dirName(path);
  FileDescriptor dir(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return systemError("open", parent, errno);
  return Split{std::move(dir), name};
}

// A name for a temporary beside `name` that no reader of the folder takes.
std::string temporaryName(const std::string& name, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  const unsigned long tag = static_cast<unsigned long>(now) ^
                            (static_cast<unsigned long>(::getpid()) << 20) ^
                            (static_cast<unsigned long>(counter.fetch_add(1)) << 8) ^ attempt;
  std::string stem = name.substr(0, std::min<size_t>(name.size(), 200));
  return "." + stem + "." + std::to_string(tag % 1000000007UL) + ".tmp";
}

}  // namespace

void FileDescriptor::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::string entryKind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "of an unknown kind";
}

Error notRegularFile(const std::string& op, const std::string& path, mode_t mode) {
  return Error{op + " " + path + ": not a regular file (" + entryKind(mode) + ")", EINVAL};
}

Error openFailureAt(const std::string& op, const std::string& path, int dir,
                    const std::string& name, int err, bool folder) {
  struct stat st {};
  if (err != ENOENT && ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (folder && !S_ISDIR(st.st_mode)) {
      return Error{op + " " + path + ": not a folder (" + entryKind(st.st_mode) + ")", err};
    }
    if (!folder && !S_ISREG(st.st_mode)) return notRegularFile(op, path, st.st_mode);
  }
  return systemError(op, path, err);
}

Result<UntrustedFile> openRegularAt(int dir, const std::string& name, const std::string& path) {
  FileDescriptor fd(::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    int err = errno;
    return openFailureAt("open", path, dir, name, err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegularFile("open", path, st.st_mode);
  makeBlocking(fd.get());
  return UntrustedFile{std::move(fd), static_cast<uint64_t>(st.st_size),
                       static_cast<uint64_t>(st.st_nlink), st.st_dev, st.st_ino};
}

Result<UntrustedFile> openRegularFile(const std::string& path) {
  Result<Split> at = splitPath(path);
  if (!at) return at.error();
  return openRegularAt(at->dir.get(), at->name, path);
}

Result<std::string> readBounded(const UntrustedFile& file, const std::string& path, size_t limit) {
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

Result<FileDescriptor> createRegularAt(int dir, const std::string& name, const std::string& path,
                                       bool truncate) {
  // Non-blocking so that a FIFO in the file's place cannot hold the open.
  FileDescriptor fd(
      ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
  if (fd.get() < 0) {
    int err = errno;
    return openFailureAt("open", path, dir, name, err);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return systemError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return notRegularFile("open", path, st.st_mode);
  if (truncate && st.st_size > 0 && ::ftruncate(fd.get(), 0) != 0) {
    return systemError("truncate", path, errno);
  }
  makeBlocking(fd.get());
  return fd;
}

Result<FileDescriptor> createRegularFile(const std::string& path, bool truncate) {
  Result<Split> at = splitPath(path);
  if (!at) return at.error();
  return createRegularAt(at->dir.get(), at->name, path, truncate);
}

WholeWrite writeWholeAt(int dir, const std::string& name, const std::string& path,
                        std::string_view content) {
  // What already stands there must be a file that a new one may replace: a
  // link, FIFO or folder is another's, and stays.
  struct stat st {};
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
    return {false, notRegularFile("open", path, st.st_mode)};
  }
  std::string tmp;
  FileDescriptor fd;
  for (unsigned attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
    tmp = temporaryName(name, attempt);
    fd = FileDescriptor(
        ::openat(dir, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.get() < 0 && errno != EEXIST) break;
  }
  if (fd.get() < 0) return {false, systemError("open", path, errno)};
  Status s;
  if (int err = writeAll(fd.get(), content)) s = systemError("write", path, err);
  if (::close(fd.release()) != 0 && s) s = systemError("close", path, errno);
  if (s && ::renameat(dir, tmp.c_str(), dir, name.c_str()) != 0) {
    s = systemError("rename", path, errno);
  }
  if (!s) (void)::unlinkat(dir, tmp.c_str(), 0);
  return {true, s};
}

Error skippedEntry(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return systemError("skip", path, errno);
  return notRegularFile("skip", path, st.st_mode);
}

Result<std::vector<DirEntry>> listFolderAt(int dir, const std::string& name,
                                           const std::string& path) {
  int fd = ::openat(dir, name.c_str(), kFolderFlags);
  if (fd < 0) {
    int err = errno;
    return openFailureAt("open", path, dir, name, err, true);
  }
  DIR* d = ::fdopendir(fd);
  if (!d) {
    int err = errno;
    ::close(fd);
    return systemError("open", path, err);
  }
  std::vector<DirEntry> out;
  while (dirent* e = ::readdir(d)) {
    std::string entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    bool isRegular = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        isDir = S_ISDIR(st.st_mode);
        isRegular = S_ISREG(st.st_mode);
      }
    }
    out.push_back({std::move(entry), isDir, isRegular});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Result<std::vector<DirEntry>> listFolder(const std::string& path) {
  Result<Split> at = splitPath(path);
  if (!at) return at.error();
  return listFolderAt(at->dir.get(), at->name, path);
}

}  // namespace tandel
