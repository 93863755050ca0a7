// Turns one response file of the module into one message to the tab of its
// request, shows PDF answers in the browser and files response and request
// away into complete/ (handled) or error/ (failed or too late).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "common/message.h"
#include "common/result.h"
#include "host/densho/bridge_messages.h"
#include "host/densho/shared_folder.h"
#include "host/densho/timer_thread.h"
#include "host/densho/work_pool.h"
#include "host/sessions.h"

namespace tandel {

class ResponseProcessor {
 public:
  static constexpr std::chrono::milliseconds kLookInterval{200};
  static constexpr std::chrono::seconds kLookLimit{5};
  // The browser drops frames whose body is larger.
  static constexpr size_t kMaxReplyBytes = 1048576;
  // A request file is a message that the browser sent, which it keeps below
  // 64 MiB.
  static constexpr size_t kMaxRequestBytes = 64u << 20;
  // How long checkDenshoResponse waits for one file before it goes on: the
  // look for the file and ample time for its handling.
  static constexpr std::chrono::milliseconds kHandleLimit{kLookLimit + std::chrono::seconds(10)};

  struct Deps {
    const SharedFolder& folder;
    const Sessions& sessions;
    BridgeMessages& messages;
    TimerThread& timers;
    WorkPool& pool;
    std::function<void(const std::string&)> openFile;  // shows a PDF
  };
  explicit ResponseProcessor(Deps deps) : d_(std::move(deps)) {}

  // Handles the file at `path` (in res/ or pdf/); the waits are timers and
  // the file work runs on the pool. `done` runs once all is said and filed.
  void processResponse(const std::string& path, std::function<void()> done = {});
  // Every file already in res/, then in pdf/, one after the other, on the
  // calling thread; none is waited for longer than the handle limit.
  void checkDenshoResponse();
  void setHandleLimit(std::chrono::milliseconds limit) { handleLimit_ = limit; }

  // The request file in req/ that the response answers, or "".
  std::string getRequestFile(const std::string& path) const;
  // One search for the response file: path itself when it is found, "" when
  // not, or the error that ended the walk.
  Result<std::string> _getResponseFile(const std::string& path) const;

 private:
  using Found = std::function<void(Result<std::string>)>;
  void getResponseFile(const std::string& path, Found found);
  void lookAgain(std::string path, std::chrono::steady_clock::time_point start, int round,
                 Found found);
  Result<Message> readRequest(const DenshoFolders& f, const std::string& q) const;
  void handle(const std::string& path, const std::string& q, const std::string& tab,
              Result<std::string> r);

  Deps d_;
  std::chrono::milliseconds handleLimit_ = kHandleLimit;  // set before use
};

}  // namespace tandel
