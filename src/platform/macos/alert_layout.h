// How a message dialog request becomes an AppKit alert and how the alert's
// answer maps back. An alert has no title bar to carry the title, so the
// title is its message text and the request's text its informative text;
// its buttons are added right to left, the first being the default (Return),
// so the OK button is added before the extra one, which then sits on its
// left.
#pragma once

#include <string>
#include <vector>

#include "platform/desktop.h"

namespace tandel::platform::macos {

// NSAlertStyle values, spelled out so that this file builds without Apple's
// headers; the glue checks them against the header at compile time.
inline constexpr unsigned kAlertStyleWarning = 0;   // NSAlertStyleWarning
inline constexpr unsigned kAlertStyleCritical = 2;  // NSAlertStyleCritical
// NSAlertFirstButtonReturn; the n-th button added answers this + n - 1.
inline constexpr long kAlertFirstButtonReturn = 1000;

// Both kinds of dialog show the system's stop icon, set explicitly.
inline constexpr const char* kStopIconFile =
    "/System/Library/CoreServices/CoreTypes.bundle/Contents/Resources/AlertStopIcon.icns";

struct AlertLayout {
  unsigned style = kAlertStyleCritical;
  std::string messageText;
  std::string informativeText;
  std::string windowTitle;
  std::vector<std::string> buttons;  // in the order they are added
  bool operator==(const AlertLayout&) const = default;
};

AlertLayout alertLayout(const DialogRequest& request);

// The button that ended the alert, from what its modal run returned.
DialogAnswer alertAnswer(const DialogRequest& request, long response);

}  // namespace tandel::platform::macos
