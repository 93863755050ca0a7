// The services that the dispatcher hands commands to. Each subsystem
// implements its interface.
#pragma once

#include <optional>
#include <string>

#include "common/message.h"

namespace tandel {

// Save queue and claim-file transfer.
class HandoffService {
 public:
  virtual ~HandoffService() = default;
  // Runs the save pass on the calling thread until it is done.
  virtual void checkSaveFile() = 0;
  // Starts the claim-file transfer on a thread of its own and returns.
  virtual void moveReceiptFile(const std::string& destination) = 0;
};

// Printer list and print launch.
class PrintService {
 public:
  virtual ~PrintService() = default;
  // Starts the print helper without waiting.
  virtual void execPrint(bool usePrinterHash) = 0;
  // The printer names as a compact JSON array, or nothing when listing failed.
  virtual std::optional<std::string> printerInfo() = 0;
};

// The e-prescription bridge.
class DenshoService {
 public:
  virtual ~DenshoService() = default;
  // Reads densho_enabled / densho_dir_path; true: (re)start the watcher.
  virtual bool setupDenshoDirs(const Message& message) = 0;
  virtual void startResponseWatcher() = 0;
  virtual void stopResponseWatcher() = 0;
  // Handles the responses already waiting, on the calling thread.
  virtual void checkDenshoResponse() = 0;
  // A densho request; the dispatcher has recorded tab and session already.
  virtual void densho(const Message& message) = 0;
};

// Keyboard input mode.
class InputModeService {
 public:
  virtual ~InputModeService() = default;
  virtual void setInputMode(int mode) = 0;
};

// The services above, as the dispatcher reaches them.
struct Handlers {
  HandoffService& handoff;
  PrintService& print;
  DenshoService& densho;
  InputModeService& inputMode;
};

}  // namespace tandel
