// The hand-off service of the host: the save pass on the reader thread and
// the claim-file transfer on its own thread.
#pragma once

#include <string>

#include "host/desktop/ui.h"
#include "host/handlers.h"
#include "host/handoff/receipt_transfer.h"
#include "host/handoff/save_queue.h"

namespace tandel {

class DownloadDir;

class FileHandoff : public HandoffService {
 public:
  FileHandoff(const DownloadDir& downloadDir, Ui& ui)
      : saveQueue_(downloadDir, ui), receipt_(downloadDir, ui) {}

  void checkSaveFile() override { saveQueue_.checkSaveFile(); }
  void moveReceiptFile(const std::string& destination) override {
    receipt_.moveReceiptFile(destination);
  }

 private:
  SaveQueue saveQueue_;
  ReceiptTransfer receipt_;
};

}  // namespace tandel
