// A `densho` request: answered by the host itself for the folder and
// connection checks, otherwise written into the shared folder as CSV files
// in csv/ and one request file in req/ for the module to pick up.
#pragma once

#include <string>

#include "common/message.h"
#include "common/result.h"
#include "host/densho/bridge_messages.h"
#include "host/densho/response_watcher.h"
#include "host/densho/shared_folder.h"

namespace tandel {

class RequestWriter {
 public:
  RequestWriter(const SharedFolder& folder, BridgeMessages& messages, ResponseWatcher& watcher)
      : folder_(folder), messages_(messages), watcher_(watcher) {}

  // Runs on the reader thread; the sessions are recorded already.
  void densho(Message message);

  // Writes content to csv/name (created 0666 before the umask, truncated).
  // The path is given back also on failure.
  std::pair<std::string, Status> saveCsvFile(const std::string& name, const std::string& content);

 private:
  Status csvFromFileContent(Message& m, const std::string& base, const std::string& tabId);
  Status csvFromArgs(Message& m, const std::string& base, const std::string& tabId,
                     const std::string& request);
  void writeRequestFile(const Message& m, const std::string& base, const std::string& request);

  const SharedFolder& folder_;
  BridgeMessages& messages_;
  ResponseWatcher& watcher_;
};

}  // namespace tandel
