// parseMessage: one table, one row per command. Runs on the reader thread,
// one message at a time. A row replies through the host's shared state
// (host/context.h) or hands the command to a service (host/handlers.h).
#pragma once

#include <string>

#include "common/message.h"
#include "host/context.h"
#include "host/handlers.h"

namespace tandel {

class Dispatcher {
 public:
  Dispatcher(const HostContext& host, const Handlers& handlers)
      : host_(host), services_(handlers) {}
  // Takes the body over and frees it once decoded.
  void parseMessage(std::string body);

 private:
  void onIme(Message& m);
  void onPrint(Message& m);
  void onSave(Message& m);
  void onInit(Message& m);
  void onSwPortInit(Message& m);
  void onReceipt(Message& m);
  void onDensho(Message& m);
  void onDirExists(Message& m);
  void onSaveOption(Message& m);
  void onExtensionVersionCheck(Message& m);
  void onSetupOption(Message& m);

  HostContext host_;
  Handlers services_;
};

}  // namespace tandel
