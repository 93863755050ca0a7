// A private CUPS scheduler for tests and benchmarks: its own ServerRoot in a
// temporary folder, a unix socket, raw or PPD queues on a backend that
// records each job's arguments and document. No system CUPS is touched.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tandel::test {

struct CapturedJob {
  std::string queue;  // from the device URI capture:/QUEUE
  std::string title;
  int copies = 0;
  std::string options;  // the options argument as the backend got it
  std::string document;
  // One option's value ("" when absent, "true" for a bare name).
  std::string option(const std::string& name) const;
  bool hasOption(const std::string& name) const;
};

class PrivateCups {
 public:
  // Starts cupsd and waits until it answers; throws when it cannot.
  PrivateCups();
  // Stops cupsd (by its pid) and removes the folder.
  ~PrivateCups();
  PrivateCups(const PrivateCups&) = delete;
  PrivateCups& operator=(const PrivateCups&) = delete;

  // A raw queue named `name` on the capturing backend.
  void addQueue(const std::string& name, bool makeDefault = false);
  // A queue whose PPD's filters run before the capturing backend gets the
  // job (the backend then records what the filters made).
  void addPpdQueue(const std::string& name, const std::string& ppdPath);
  // What clients need: CUPS_SERVER and CUPS_SERVERROOT.
  std::map<std::string, std::string> clientEnv() const;
  const std::string& socketPath() const { return socket_; }

  // The jobs the backend finished, in job-id order.
  std::vector<CapturedJob> captured() const;
  // Waits until at least n jobs were captured; the captured jobs.
  std::vector<CapturedJob> waitForJobs(
      size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until the scheduler holds no job that is not completed (each job
  // sent so far has been printed or has failed); the captured jobs. Throws
  // when it does not settle in time.
  std::vector<CapturedJob> waitUntilIdle(
      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  void runClient(const std::vector<std::string>& argv) const;

  std::string root_, socket_, captureDir_;
  pid_t pid_ = -1;
};

// Runs a program to its end with the environment (on top of ours, with the
// client printer variables cleared); its exit code, or -1.
int runProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               std::string* output = nullptr);

}  // namespace tandel::test
