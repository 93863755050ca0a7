#include "host/dispatcher.h"

#include <map>
#include <string>

#include "common/log.h"
#include "common/paths.h"
#include "common/settings_keys.h"
#include "host/version.h"

namespace tandel {
namespace {

const std::map<std::string, int>& inputModes() {
  static const std::map<std::string, int> modes = {{"ASCII", 0}, {"HIRA", 1}, {"KATA", 2}};
  return modes;
}

void setVersion(Message& m) {
  m["version"] = kVersion;
  m["build"] = kBuild;
}

}  // namespace

void Dispatcher::parseMessage(std::string body) {
  // A large body is not kept while the command runs, nor copied into the
  // value that makes it large.
  Message m = decodeMessageTakingBody(std::move(body));
  const std::string command = member(m, "command");

  // The download folder is noted for every message, before anything else.
  if (has(m, "filename")) {
    host_.downloadDir.updateDownloadDir(m["filename"]);
  } else if ((command == "save" || command == "print") && has(m, "value")) {
    host_.downloadDir.updateDownloadDir(m["value"]);
  }

  using Handler = void (Dispatcher::*)(Message&);
  static const std::map<std::string_view, Handler> table = {
      {"ime", &Dispatcher::onIme},
      {"print", &Dispatcher::onPrint},
      {"save", &Dispatcher::onSave},
      {"init", &Dispatcher::onInit},
      {"sw_port_init", &Dispatcher::onSwPortInit},
      {"receipt", &Dispatcher::onReceipt},
      {"densho", &Dispatcher::onDensho},
      {"dir_exists", &Dispatcher::onDirExists},
      {"save_option", &Dispatcher::onSaveOption},
      {"extension_version_check", &Dispatcher::onExtensionVersionCheck},
      {"setup_option", &Dispatcher::onSetupOption},
  };

  auto row = table.find(command);
  if (row != table.end()) {
    (this->*row->second)(m);
    return;
  }
  TRACE_LOG(command);
  if (has(m, "args")) TRACE_LOG(m["args"]);
}

void Dispatcher::onIme(Message& m) {
  auto it = inputModes().find(member(m, "value"));
  if (it != inputModes().end()) services_.inputMode.setInputMode(it->second);
}

void Dispatcher::onPrint(Message& m) {
  services_.print.execPrint(isTrue(member(m, "use_printer_hash")));
}

void Dispatcher::onSave(Message&) {
  services_.handoff.checkSaveFile();
}

void Dispatcher::onInit(Message& m) {
  setVersion(m);
  m["useTmpDir"] = "true";
  m["handle"] = "0";
  if (host_.settings.loaded() && !host_.settings.hasSection(kPrinterSection) &&
      has(m, "printers")) {
    host_.settings.savePrinterData(m["printers"]);
  }
  services_.densho.stopResponseWatcher();
  host_.sender.send(m);
}

void Dispatcher::onSwPortInit(Message& m) {
  m["os"] = "darwin";  // the extension knows this host's protocol by this value
  host_.sender.send(m);
  services_.print.execPrint(isTrue(member(m, "use_printer_hash")));
  if (isTrue(member(m, "receipt_check_enabled")) && has(m, "receipt_check_path")) {
    services_.handoff.moveReceiptFile(m["receipt_check_path"]);
  }
  host_.sessions.record(member(m, "tabId"), member(m, "sessionId"));
  if (services_.densho.setupDenshoDirs(m)) services_.densho.startResponseWatcher();
  if (!has(m, "check_save_file") || isTrue(m["check_save_file"])) {
    services_.handoff.checkSaveFile();
  }
  services_.densho.checkDenshoResponse();
}

void Dispatcher::onReceipt(Message& m) {
  services_.handoff.moveReceiptFile(member(m, "receipt_check_path"));
}

void Dispatcher::onDensho(Message& m) {
  host_.sessions.record(member(m, "tabId"), member(m, "sessionId"));
  services_.densho.densho(m);
}

void Dispatcher::onDirExists(Message& m) {
  m["result"] = dirExists(member(m, "value")) ? "true" : "false";
  host_.sender.send(m);
}

void Dispatcher::onSaveOption(Message& m) {
  host_.settings.savePrinterData(member(m, "printers"));
  if (services_.densho.setupDenshoDirs(m)) {
    services_.densho.stopResponseWatcher();
    services_.densho.startResponseWatcher();
  }
}

void Dispatcher::onExtensionVersionCheck(Message& m) {
  setVersion(m);
  host_.sender.send(m);
}

void Dispatcher::onSetupOption(Message& m) {
  setVersion(m);
  m["densho_dir_path"] = host_.sharedFolder.sharedFolder();
  if (std::optional<std::string> printers = services_.print.printerInfo())
    m["printers"] = *printers;
  host_.sender.send(m);
}

}  // namespace tandel
