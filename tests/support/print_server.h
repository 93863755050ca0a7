// A private print server for tests and benchmarks: its own configuration in
// a temporary folder, queues on a backend that records each job's arguments
// and document, reached only by programs given clientEnv(). The system's
// printers are never touched. Each platform's tests provide it
// (tests/platform/<os>/support/).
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

class PrintServer {
 public:
  // Starts the server and waits until it answers; throws when it cannot.
  PrintServer();
  // Stops the server (by its pid) and removes the folder.
  ~PrintServer();
  PrintServer(const PrintServer&) = delete;
  PrintServer& operator=(const PrintServer&) = delete;

  // A raw queue named `name` on the capturing backend.
  void addQueue(const std::string& name, bool makeDefault = false);
  // A queue whose PPD's filters run before the capturing backend gets the
  // job (the backend then records what the filters made).
  void addPpdQueue(const std::string& name, const std::string& ppdPath);
  // What a client program needs in its environment to print here.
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
