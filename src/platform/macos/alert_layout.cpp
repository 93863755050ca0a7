#include "platform/macos/alert_layout.h"

namespace tandel::platform::macos {

AlertLayout alertLayout(const DialogRequest& request) {
  AlertLayout a;
  a.style = request.kind == DialogKind::kWarning ? kAlertStyleWarning : kAlertStyleCritical;
  a.messageText = request.title;
  a.informativeText = request.text;
  a.windowTitle = request.title;
  a.buttons.push_back(request.okLabel);
  if (!request.extraLabel.empty()) a.buttons.push_back(request.extraLabel);
  return a;
}

DialogAnswer alertAnswer(const DialogRequest& request, long response) {
  if (response == kAlertFirstButtonReturn) return DialogAnswer::kOk;
  if (response == kAlertFirstButtonReturn + 1 && !request.extraLabel.empty()) {
    return DialogAnswer::kExtra;
  }
  return DialogAnswer::kClosed;
}

}  // namespace tandel::platform::macos
