// The claim-file transfer: claim files (".UKE") in the receipt hand-off
// folder move into the claim checker's folder, or, while that folder is
// missing, to targets the user picks one file at a time. One transfer runs
// at a time, on a thread of its own.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "common/joining_thread.h"

#include "host/desktop/ui.h"

namespace tandel {

class DownloadDir;

class ReceiptTransfer {
 public:
  ReceiptTransfer(const DownloadDir& downloadDir, Ui& ui) : downloadDir_(downloadDir), ui_(ui) {}
  // Asks a running transfer to stop after its current file and waits for it.
  ~ReceiptTransfer();
  ReceiptTransfer(const ReceiptTransfer&) = delete;
  ReceiptTransfer& operator=(const ReceiptTransfer&) = delete;

  // Starts a transfer to the destination folder on the transfer thread and
  // returns at once. While a transfer runs the request is dropped, its
  // destination included.
  void moveReceiptFile(const std::string& destination);

  // Whether a transfer runs.
  bool running() const { return running_.load(); }

 private:
  void transfer(const std::string& destination);

  const DownloadDir& downloadDir_;
  Ui& ui_;
  // Set by the request that starts a transfer, in one step with the test;
  // cleared by that transfer on every way out.
  std::atomic<bool> running_{false};
  // Set by the destructor; the transfer stops after its current file.
  std::atomic<bool> stopRequested_{false};
  std::mutex mu_;
  JoiningThread thread_;  // guarded by mu_
};

}  // namespace tandel
