// A save panel and message dialogs that answer from a script, recording
// what was asked; and the small helpers the hand-off tests share.
#pragma once

#include <sys/resource.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"
#include "host/desktop/ui.h"
#include "tests/support/permissions.h"

namespace tandel::test {

using PanelAnswer = std::function<PanelResult(const std::string& suggested)>;

// Answers for the save panel.
PanelAnswer choose(const std::string& path);
PanelAnswer cancel();
PanelAnswer noDisplay();
// Runs `before` (for instance: changes the folders) and then answers.
PanelAnswer after(std::function<void()> before, PanelAnswer answer);

// Answers queued per panel and per dialog; once a queue is empty every
// further panel or dialog cannot be shown, which ends any pass without
// touching a file. Safe to use from the transfer thread.
class ScriptedUi : public Ui {
 public:
  void panels(std::vector<PanelAnswer> answers);
  void dialogs(std::vector<Result<platform::DialogAnswer>> answers);

  PanelResult selectFileSave(const std::string& suggestedName) override;
  Result<platform::DialogAnswer> showDialog(const platform::DialogRequest& request) override;

  std::vector<std::string> suggestions() const;
  std::vector<platform::DialogRequest> shown() const;
  // Panels and dialogs asked for after their script ran out.
  int unscripted() const;

 private:
  mutable std::mutex mu_;
  std::deque<PanelAnswer> panels_;                      // guarded by mu_
  std::deque<Result<platform::DialogAnswer>> dialogs_;  // guarded by mu_
  std::vector<std::string> suggestions_;                // guarded by mu_
  std::vector<platform::DialogRequest> shown_;          // guarded by mu_
  int unscripted_ = 0;                                  // guarded by mu_
};

// Routes the error log into a file of the test and reads its messages back
// (without prefix, time and source location).
class ErrorLog {
 public:
  explicit ErrorLog(const std::string& path);
  std::vector<std::string> messages() const;

 private:
  std::string path_;
};

// A file-size limit for this process while it lives (root is bound by it
// too): the tests' stand-in for a full disk. SIGXFSZ is ignored meanwhile.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*oldHandler_)(int) = nullptr;
};

// The file's content, or "<missing>".
std::string contentOf(const std::string& path);

}  // namespace tandel::test
