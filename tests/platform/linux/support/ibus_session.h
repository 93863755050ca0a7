// Test support: a private IBus daemon with mozc, its clients and the real
// host started as a user of their own. mozc refuses to run as root, so as
// root the daemon, the host and the tools run as nobody.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/platform/linux/support/desktop.h"
#include "tests/support/host_process.h"

namespace tandel::test {

class IBusSession {
 public:
  // display: the X display its clients use; empty for none. Sets HOME,
  // XDG_*, IBUS_ADDRESS and DISPLAY in this process's environment, so
  // create it before any thread starts.
  explicit IBusSession(const std::string& display = "");
  // Ends every process that carries its HOME (daemon, engines, mozc_server,
  // programs started with start()).
  ~IBusSession();
  IBusSession(const IBusSession&) = delete;
  IBusSession& operator=(const IBusSession&) = delete;

  std::string home() const { return dir_ / "home"; }
  // The host, started as the session's user.
  std::string hostProgram() const { return bin() + "/host"; }
  const std::map<std::string, std::string>& env() const { return env_; }

  // tandel_ibus_probe as the session's user (see ibus_probe.cpp).
  ToolRun probe(std::vector<std::string> args) const;
  std::string engine() const { return trimmed(probe({"engine"}).out); }
  std::string typed() const { return trimmed(probe({"type"}).out); }

  // Starts one of the test programs of the build folder as the session's
  // user, without waiting; its output goes to the log file.
  pid_t start(const std::string& program, const std::vector<std::string>& args,
              const std::string& log) const;
  // The ibus-daemon process; -1 when none runs.
  pid_t daemonPid() const;

 private:
  std::string bin() const { return dir_ / "bin"; }
  static std::string trimmed(std::string s);

  TempDir dir_;
  std::vector<std::string> runAs_;
  std::map<std::string, std::string> env_;
  pid_t daemon_ = -1;
};

}  // namespace tandel::test
