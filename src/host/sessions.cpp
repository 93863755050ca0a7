#include "host/sessions.h"

namespace tandel {

void Sessions::record(const std::string& tabId, const std::string& sessionId) {
  std::lock_guard lock(mu_);
  tabToSession_[tabId] = sessionId;
  sessionToTab_[sessionId] = tabId;
}

std::optional<std::string> Sessions::sessionOfTab(const std::string& tabId) const {
  std::lock_guard lock(mu_);
  auto it = tabToSession_.find(tabId);
  if (it == tabToSession_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Sessions::tabOfSession(const std::string& sessionId) const {
  std::lock_guard lock(mu_);
  auto it = sessionToTab_.find(sessionId);
  if (it == sessionToTab_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tandel
