#include "tests/support/hostile_entries.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "tests/support/host_process.h"

namespace tandel::test {

std::string hostileName(Hostile kind) {
  switch (kind) {
    case Hostile::kLinkToOutsideFile:
      return "link to a file outside";
    case Hostile::kLinkToOutsideFolder:
      return "link to a folder outside";
    case Hostile::kDanglingLink:
      return "dangling link";
    case Hostile::kFifo:
      return "FIFO";
    case Hostile::kSocket:
      return "socket";
    case Hostile::kUnreadable:
      return "file without read permission";
    case Hostile::kSparse2GiB:
      return "2 GiB sparse file";
    case Hostile::kHardLinkToOutsideFile:
      return "hard link to a file outside";
  }
  return "?";
}

void prepareOutside(const std::string& outside) {
  writeFile(outside + "/secret.txt", "SECRET");
  std::filesystem::create_directories(outside + "/dir");
  writeFile(outside + "/dir/secret.xml", "<SECRET/>");
}

void plant(Hostile kind, const std::string& path, const std::string& outside) {
  auto check = [&](bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string(what) + " " + path + ": " + std::strerror(errno));
  };
  switch (kind) {
    case Hostile::kLinkToOutsideFile:
      check(::symlink((outside + "/secret.txt").c_str(), path.c_str()) == 0, "symlink");
      break;
    case Hostile::kLinkToOutsideFolder:
      check(::symlink((outside + "/dir").c_str(), path.c_str()) == 0, "symlink");
      break;
    case Hostile::kDanglingLink:
      check(::symlink((outside + "/missing").c_str(), path.c_str()) == 0, "symlink");
      break;
    case Hostile::kFifo:
      check(::mkfifo(path.c_str(), 0644) == 0, "mkfifo");
      break;
    case Hostile::kSocket: {
      // Bound under a short name (sun_path is small), then moved into place.
      std::string shortDir = "/tmp/tandel-s-XXXXXX";
      check(::mkdtemp(shortDir.data()) != nullptr, "mkdtemp");
      const std::string shortPath = shortDir + "/s";
      int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      check(s >= 0, "socket");
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      check(shortPath.size() < sizeof addr.sun_path, "socket path too long");
      std::memcpy(addr.sun_path, shortPath.c_str(), shortPath.size() + 1);
      check(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0, "bind");
      ::close(s);
      check(::rename(shortPath.c_str(), path.c_str()) == 0, "rename");
      ::rmdir(shortDir.c_str());
      break;
    }
    case Hostile::kUnreadable:
      writeFile(path, "<unreadable/>");
      check(::chmod(path.c_str(), 0) == 0, "chmod");
      break;
    case Hostile::kHardLinkToOutsideFile:
      check(::link((outside + "/secret.txt").c_str(), path.c_str()) == 0, "link");
      break;
    case Hostile::kSparse2GiB: {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      check(fd >= 0, "open");
      check(::ftruncate(fd, off_t(2) << 30) == 0, "ftruncate");
      ::close(fd);
      break;
    }
  }
}

}  // namespace tandel::test
