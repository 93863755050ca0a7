#include "common/paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "common/write_all.h"

namespace tandel {

std::string homeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "";
}

std::string inHome(const std::string& home, std::string_view name) {
  // An empty home still gives "/name", never a path below the working folder.
  if (home.empty()) return "/" + std::string(name);
  return joinPath(home, name);
}

std::string settingsDir(const std::string& home) {
  return inHome(home, kSettingsFolderName);
}
std::string settingsFilePath(const std::string& home) {
  return joinPath(settingsDir(home), kSettingsFileName);
}

bool dirExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return true;
  return errno != ENOENT;
}

std::string joinPath(std::string_view a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out(a);
  if (out.back() != '/') out += '/';
  while (!b.empty() && b.front() == '/') b.remove_prefix(1);
  out += b;
  return out;
}

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // nothing
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k) out += '/';
    out += parts[k];
  }
  return out.empty() ? "." : out;
}

std::string dirName(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  return cleanPath(path.substr(0, slash + 1));
}

std::string_view extensionOf(std::string_view name) {
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string baseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {

// mkdir of the leaf, and of its parents only when the leaf says they are
// missing: a path whose head exists costs one call per missing folder, with
// no failing calls for the folders above that are already there.
Status makeLeafAndMissingParents(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), mode) == 0) return {};
  int err = errno;
  if (err == ENOENT) {
    size_t end = path.find_last_not_of('/');
    size_t slash = end == std::string::npos ? std::string::npos : path.rfind('/', end);
    if (slash != std::string::npos) {
      std::string parent = path.substr(0, slash == 0 ? 1 : slash);
      if (Status s = makeLeafAndMissingParents(parent, mode); !s) return s;
      if (::mkdir(path.c_str(), mode) == 0) return {};
      err = errno;
    }
  }
  // Made meanwhile by someone else, or there before as a folder.
  if (err == EEXIST && dirExists(path)) return {};
  return systemError("mkdir", path, err == EEXIST ? ENOTDIR : err);
}

}  // namespace

Status makeDirs(const std::string& path, unsigned mode) {
  if (path.empty()) return systemError("mkdir", path, ENOENT);
  // Every start asks for folders that are nearly always there already.
  if (dirExists(path)) return {};
  return makeLeafAndMissingParents(path, mode);
}

Status touchFile(const std::string& path, unsigned mode) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  if (fd < 0) return systemError("open", path, errno);
  ::close(fd);
  return {};
}

Result<std::vector<DirEntry>> listDirSorted(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return systemError("open", path, errno);
  std::vector<DirEntry> out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool isDir = e->d_type == DT_DIR;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) isDir = dirExists(joinPath(path, name));
    out.push_back({std::move(name), isDir, e->d_type == DT_REG});
  }
  ::closedir(d);
  std::sort(out.begin(), out.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return out;
}

Result<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return systemError("open", path, errno);
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      return systemError("read", path, err);
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

// Follows the links a path names, one after the other, to the entry that a
// write through the path would change; that entry may not exist yet.
Result<std::string> resolveLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0) {
      if (errno == ENOENT) return current;
      return systemError("lstat", current, errno);
    }
    if (!S_ISLNK(st.st_mode)) return current;
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
    ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n < 0) return systemError("readlink", current, errno);
    if (static_cast<size_t>(n) >= target.size())
      return systemError("readlink", current, ENAMETOOLONG);
    target.resize(static_cast<size_t>(n));
    current = target.front() == '/' ? target : joinPath(dirName(current), target);
  }
  return systemError("open", path, ELOOP);
}

}  // namespace

Status writeFileAtomic(const std::string& path, std::string_view content, unsigned newMode) {
  // A link keeps pointing where it pointed: the new content replaces the
  // file at the end of the links.
  Result<std::string> resolved = resolveLinks(path);
  if (!resolved) return resolved.error();
  const std::string& target = *resolved;
  unsigned mode = newMode;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return systemError("open", target, EISDIR);
    mode = st.st_mode & 07777;
    // A file made read-only stays as it is, as it would for a write in
    // place; the write bits are looked at too, since root passes access().
    if ((mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) {
      return systemError("open", target, EACCES);
    }
  }
  std::string tmp = joinPath(dirName(target), "." + baseName(target) + ".XXXXXX");
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return systemError("create", tmp, errno);
  auto fail = [&](const char* op, int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return Status(systemError(op, tmp, err));
  };
  if (int err = writeAll(fd, content)) return fail("write", err);
  if (::fchmod(fd, mode) != 0) return fail("chmod", errno);
  if (::fsync(fd) != 0) return fail("sync", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return systemError("close", tmp, err);
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return systemError("rename", tmp, err);
  }
  return {};
}

}  // namespace tandel
