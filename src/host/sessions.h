// Which tab announced which e-prescription session, and back. Written by the
// reader thread, read by response handling on other threads.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace tandel {

class Sessions {
 public:
  // tabToSession[tab] = session and sessionToTab[session] = tab.
  void record(const std::string& tabId, const std::string& sessionId);
  std::optional<std::string> sessionOfTab(const std::string& tabId) const;
  std::optional<std::string> tabOfSession(const std::string& sessionId) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> tabToSession_;  // guarded by mu_
  std::map<std::string, std::string> sessionToTab_;  // guarded by mu_
};

}  // namespace tandel
