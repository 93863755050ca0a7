#include "tests/densho/bridge_fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include <cstdio>
#include <ctime>
#include <map>
#include <stdexcept>

#include "tests/support/process_inspect.h"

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

long peakRssKiB(pid_t pid) {
  std::optional<ProcessUsage> u = processUsage(pid);
  return u ? u->peakResidentKiB : -1;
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
