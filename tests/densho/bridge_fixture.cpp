#include "tests/densho/bridge_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

namespace tandel::test {

std::string japanStamp(std::chrono::seconds offset) {
  time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + offset);
  t += 9 * 3600;
  struct tm tm {};
  ::gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d%02d%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return buf;
}

void moduleWrites(const std::string& path, const std::string& content) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path);
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) throw std::runtime_error("cannot write " + path);
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

BridgeHost::BridgeHost(const std::string& pathDirs) {
  std::map<std::string, std::string> env;
  if (!pathDirs.empty()) env["PATH"] = pathDirs;
  host_ = std::make_unique<HostProcess>(home_.path(), env);
}

std::vector<Message> BridgeHost::swPortInit(const std::string& tab, const std::string& session,
                                            const std::string& path) {
  Message m{{"command", "sw_port_init"},
            {"tabId", tab},
            {"sessionId", session},
            {"densho_enabled", "true"},
            {"densho_dir_path", path.empty() ? shared() : path},
            {"check_save_file", "false"}};
  host_->send(m);
  // The watcher's list ends with the pdf folder; a running one says so.
  const std::string pdf = (path.empty() ? shared() : path) + "/pdf";
  return readUntil([&](const Message& f) {
    const std::string& c = member(f, "content");
    return c == "電処: " + pdf || c == "電処: 既にレスポンスを監視中...";
  });
}

void BridgeHost::densho(const std::string& tab, const std::string& session,
                        const std::string& appKey, const std::string& request,
                        const Message& extra) {
  Message m{{"command", "densho"},
            {"tabId", tab},
            {"sessionId", session},
            {"appKey", appKey},
            {"request", request}};
  for (const auto& [k, v] : extra) m[k] = v;
  host_->send(m);
}

std::vector<Message> BridgeHost::readUntil(const std::function<bool(const Message&)>& last,
                                           std::chrono::milliseconds timeout) {
  std::vector<Message> out;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    std::optional<Message> m = host_->read(left);
    if (!m) break;
    out.push_back(*m);
    if (last(*m)) break;
  }
  return out;
}

std::vector<Message> BridgeHost::readAll(std::chrono::milliseconds quiet) {
  std::vector<Message> out;
  while (std::optional<Message> m = host_->read(quiet)) out.push_back(*m);
  return out;
}

std::optional<Message> BridgeHost::nextReply(std::chrono::milliseconds timeout) {
  auto frames = readUntil([](const Message& m) { return !isNotice(m); }, timeout);
  if (frames.empty() || isNotice(frames.back())) return std::nullopt;
  return frames.back();
}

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
    case Hostile::kSparse2GiB: {
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      check(fd >= 0, "open");
      check(::ftruncate(fd, off_t(2) << 30) == 0, "ftruncate");
      ::close(fd);
      break;
    }
  }
}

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

long peakRssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::string requestInReq(BridgeHost& b, const std::string& req) {
  b.densho("T1", "S1", "K", req);
  const std::string base = "S1_K_" + req;
  EXPECT_TRUE(waitForText(b.sub("req/" + base + ".json"), "densho")) << base;
  b.readAll(std::chrono::milliseconds(100));
  return base;
}

bool isNotice(const Message& m) {
  return member(m, "command") == "log";
}

std::vector<std::string> noticeTexts(const std::vector<Message>& frames) {
  std::vector<std::string> out;
  const std::string prefix = "電処: ";
  for (const Message& m : frames) {
    if (!isNotice(m)) continue;
    const std::string& c = member(m, "content");
    out.push_back(c.rfind(prefix, 0) == 0 ? c.substr(prefix.size()) : "?" + c);
  }
  return out;
}

std::vector<Message> replies(const std::vector<Message>& frames) {
  std::vector<Message> out;
  for (const Message& m : frames) {
    if (!isNotice(m)) out.push_back(m);
  }
  return out;
}

}  // namespace tandel::test
