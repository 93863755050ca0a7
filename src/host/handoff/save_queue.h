// The save pass: every finished download in the downloads hand-off folder
// is offered in the save panel, copied where the user chooses and deleted.
#pragma once

#include <deque>
#include <set>
#include <string>

#include "host/desktop/ui.h"

namespace tandel {

class DownloadDir;

class SaveQueue {
 public:
  SaveQueue(const DownloadDir& downloadDir, Ui& ui) : downloadDir_(downloadDir), ui_(ui) {}

  // Scans the downloads folder and works off what it finds, rescanning until
  // a scan finds nothing. Blocks the calling thread for the whole pass,
  // panels and dialogs included.
  void checkSaveFile();

 private:
  enum class Step { kNext, kEndPass };

  void processSaveQueue();
  Step offerFront();
  // Appends the waiting downloads in byte order of their names.
  void scan();
  // The download stays although it was saved or cancelled: skip it for the
  // rest of the pass instead of offering it again and again.
  void removeOrKeep(const std::string& path);

  const DownloadDir& downloadDir_;
  Ui& ui_;
  // Both touched only by the thread that runs the pass (the reader thread),
  // never by two passes at once.
  std::deque<std::string> queue_;
  std::set<std::string> kept_;
};

}  // namespace tandel
