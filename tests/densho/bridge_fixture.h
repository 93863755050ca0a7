// The real host with a temporary HOME, its shared folder, and a simulated
// e-prescription module that writes response files into real folders.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/message.h"
#include "host/sender.h"
#include "tests/support/host_process.h"
#include "tests/support/hostile_entries.h"

namespace tandel::test {

// "MMDDhhmmss" of now + offset, in Japan time (UTC+9).
std::string japanStamp(std::chrono::seconds offset = std::chrono::seconds(0));

// Writes the file the way the module does: create, write, close.
void moduleWrites(const std::string& path, const std::string& content);

class BridgeHost {
 public:
  // Starts the host; `binDir` (if given) is put first on PATH.
  explicit BridgeHost(const std::string& pathDirs = "");

  std::string home() const { return home_.path(); }
  std::string shared() const { return home_ / "VadideRededUdoviroraDivode"; }
  std::string sub(const std::string& name) const { return shared() + "/" + name; }
  HostProcess& host() { return *host_; }
  TempDir& dir() { return home_; }

  // sw_port_init for the tab and session with the bridge enabled on the
  // current shared folder; returns every frame up to and including the
  // watcher's notices (or the reply when no watcher starts).
  std::vector<Message> swPortInit(const std::string& tab, const std::string& session,
                                  const std::string& path = "");
  // A densho request; extra members are added.
  void densho(const std::string& tab, const std::string& session, const std::string& appKey,
              const std::string& request, const Message& extra = {});

  // Frames until one satisfies `last` (included) or the time is up.
  std::vector<Message> readUntil(const std::function<bool(const Message&)>& last,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Frames until the host stays silent for `quiet`.
  std::vector<Message> readAll(std::chrono::milliseconds quiet = std::chrono::milliseconds(700));
  // The next frame that is not a log notice.
  std::optional<Message> nextReply(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::string errorLog() const { return readFileOr(hostLog(home())); }

 private:
  TempDir home_;
  std::unique_ptr<HostProcess> host_;
};

// Peak resident memory of a process in KiB (VmHWM), or -1.
long peakRssKiB(pid_t pid);

// Replies and error lines that several bridge tests look for.
constexpr const char* kCsvFailed = "電処モジュール用のCSVデータファイルを保存できませんでした";
constexpr const char* kCannotMake = "電処モジュールへのコマンドを生成できませんでした";
constexpr const char* kTooLarge =
    "レスポンスファイルが大きすぎるためChrome拡張に送信できませんでした";

// Sends a densho request for tab T1, session S1, app key K, waits until its
// request file is in req/ and reads the notices; the request file's stem.
std::string requestInReq(BridgeHost& b, const std::string& req);

bool isNotice(const Message& m);
// The notice texts (content without "電処: ") in order.
std::vector<std::string> noticeTexts(const std::vector<Message>& frames);
// Messages that are not notices.
std::vector<Message> replies(const std::vector<Message>& frames);

// A sender that keeps what the bridge sends, from any thread.
class RecordingSender : public Sender {
 public:
  void send(const Message& m) override {
    std::lock_guard l(mu_);
    sent_.push_back(m);
  }
  // The notice texts sent since the last call.
  std::vector<std::string> notices() {
    std::lock_guard l(mu_);
    std::vector<std::string> out = noticeTexts(sent_);
    sent_.clear();
    return out;
  }
  // Everything sent so far that is not a notice.
  std::vector<Message> replies() {
    std::lock_guard l(mu_);
    return tandel::test::replies(sent_);
  }

 private:
  std::mutex mu_;
  std::vector<Message> sent_;  // guarded by mu_
};

}  // namespace tandel::test
