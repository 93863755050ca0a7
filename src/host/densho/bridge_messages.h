// The two kinds of message that the bridge sends besides its answers: the
// log notice ("電処: " + text, only while the bridge is enabled) and the
// bridge error reply ("densho_error" with all four members).
#pragma once

#include <string>

#include "common/format.h"
#include "host/densho/shared_folder.h"
#include "host/sender.h"

namespace tandel {

class BridgeMessages {
 public:
  BridgeMessages(Sender& sender, const SharedFolder& folder) : sender_(sender), folder_(folder) {}

  // A log notice to the tab (no tabId member when tabId is empty). The text
  // is the format itself when no values are given.
  void printTabDenshoLog(const std::string& tabId, std::string_view text) {
    _printTabDenshoLog(tabId, std::string(text));
  }
  template <typename... Args>
  void printTabDenshoLog(const std::string& tabId, std::string_view format, const FormatArg& first,
                         const Args&... rest) {
    _printTabDenshoLog(tabId, formatText(format, {first, FormatArg(rest)...}));
  }
  void printDenshoLog(std::string_view text) { _printTabDenshoLog("", std::string(text)); }

  void sendDenshoExtensionDetailError(const std::string& request, const std::string& content,
                                      const std::string& filePath);
  void sendDenshoExtensionError(const std::string& request, const std::string& content) {
    sendDenshoExtensionDetailError(request, content, "");
  }

  Sender& sender() { return sender_; }

 private:
  void _printTabDenshoLog(const std::string& tabId, const std::string& text);

  Sender& sender_;
  const SharedFolder& folder_;
};

}  // namespace tandel
