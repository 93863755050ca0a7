#include "tests/handoff/scripted_ui.h"

#include <signal.h>
#include <unistd.h>

#include <sstream>
#include <stdexcept>

#include "common/log.h"
#include "common/paths.h"
#include "tests/support/host_process.h"

namespace tandel::test {

PanelAnswer choose(const std::string& path) {
  return [path](const std::string&) { return PanelResult::chosen(path); };
}

PanelAnswer cancel() {
  return [](const std::string&) { return PanelResult::canceled(); };
}

PanelAnswer noDisplay() {
  return [](const std::string&) {
    return PanelResult::cannotShow("no display to show the save panel on");
  };
}

PanelAnswer after(std::function<void()> before, PanelAnswer answer) {
  return [before = std::move(before), answer = std::move(answer)](const std::string& s) {
    before();
    return answer(s);
  };
}

void ScriptedUi::panels(std::vector<PanelAnswer> answers) {
  std::lock_guard lock(mu_);
  for (auto& a : answers) panels_.push_back(std::move(a));
}

void ScriptedUi::dialogs(std::vector<Result<platform::DialogAnswer>> answers) {
  std::lock_guard lock(mu_);
  for (auto& a : answers) dialogs_.push_back(std::move(a));
}

PanelResult ScriptedUi::selectFileSave(const std::string& suggestedName) {
  PanelAnswer answer;
  {
    std::lock_guard lock(mu_);
    suggestions_.push_back(suggestedName);
    if (panels_.empty()) {
      ++unscripted_;
      answer = noDisplay();
    } else {
      answer = std::move(panels_.front());
      panels_.pop_front();
    }
  }
  // Outside the lock: an answer may wait for the test or change folders.
  return answer(suggestedName);
}

Result<platform::DialogAnswer> ScriptedUi::showDialog(const platform::DialogRequest& request) {
  std::lock_guard lock(mu_);
  shown_.push_back(request);
  if (dialogs_.empty()) {
    ++unscripted_;
    return Error{"no display to show the dialog on"};
  }
  Result<platform::DialogAnswer> answer = dialogs_.front();
  dialogs_.pop_front();
  return answer;
}

std::vector<std::string> ScriptedUi::suggestions() const {
  std::lock_guard lock(mu_);
  return suggestions_;
}

std::vector<platform::DialogRequest> ScriptedUi::shown() const {
  std::lock_guard lock(mu_);
  return shown_;
}

int ScriptedUi::unscripted() const {
  std::lock_guard lock(mu_);
  return unscripted_;
}

ErrorLog::ErrorLog(const std::string& path) : path_(path) {
  initLogging(path_);
}

std::vector<std::string> ErrorLog::messages() const {
  std::vector<std::string> out;
  std::istringstream in(readFileOr(path_));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ERROR: ", 0) != 0) continue;
    // "ERROR: date time file.cpp:LINE: message"
    size_t at = 0;
    for (int field = 0; field < 4 && at != std::string::npos; ++field) at = line.find(' ', at + 1);
    out.push_back(at == std::string::npos ? "" : line.substr(at + 1));
  }
  return out;
}

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
  ::getrlimit(RLIMIT_FSIZE, &saved_);
  oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{bytes, saved_.rlim_max};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
  ::setrlimit(RLIMIT_FSIZE, &saved_);
  ::signal(SIGXFSZ, oldHandler_);
}

std::string contentOf(const std::string& path) {
  return readFileOr(path, "<missing>");
}

}  // namespace tandel::test
