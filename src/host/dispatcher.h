// parseMessage: one table, one row per command. Runs on the reader thread,
// one message at a time.
#pragma once

#include <string>

#include "common/message.h"
#include "host/handlers.h"
#include "host/sender.h"

namespace tandel {

class DownloadDir;
class Sessions;
class Settings;
class SharedFolder;

struct DispatcherDeps {
  Sender& sender;
  Sessions& sessions;
  Settings& settings;
  DownloadDir& downloadDir;
  SharedFolder& sharedFolder;
  HandoffService& handoff;
  PrintService& print;
  DenshoService& densho;
  InputModeService& inputMode;
};

class Dispatcher {
 public:
  explicit Dispatcher(DispatcherDeps deps) : d_(deps) {}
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

  DispatcherDeps d_;
};

}  // namespace tandel
