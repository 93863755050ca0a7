#include "host/densho/bridge_messages.h"

namespace tandel {

void BridgeMessages::_printTabDenshoLog(const std::string& tabId, const std::string& text) {
  if (!folder_.bridgeEnabled()) return;
  Message m;
  if (!tabId.empty()) m["tabId"] = tabId;
  m["command"] = "log";
  m["content"] = "電処: " + text;
  sender_.send(m);
}

void BridgeMessages::sendDenshoExtensionDetailError(const std::string& request,
                                                    const std::string& content,
                                                    const std::string& filePath) {
  Message m;
  m["command"] = "densho_error";
  m["request"] = request;
  m["content"] = content;
  m["filePath"] = filePath;
  sender_.send(m);
}

}  // namespace tandel
