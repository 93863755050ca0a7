// The fallback streams (log file unusable): lines of many threads, each
// longer than a pipe takes at once, arrive whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "tests/support/host_process.h"

namespace tandel {
namespace {

TEST(LogFallback, LongLinesOfManyThreadsArriveWhole) {
  int fds[2];
  test::openPipe(fds);
  initLoggingToFds({fds[1], fds[1]});
  std::string received;
  std::thread reader([&] {
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  });
  constexpr int kThreads = 4, kLines = 16;
  constexpr size_t kLength = 200 * 1024;  // several times a pipe's capacity
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      const std::string text(kLength, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) printErrorLog(text);
    });
  }
  for (std::thread& w : writers) w.join();
  initLoggingToFds({STDOUT_FILENO, STDERR_FILENO});
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  int lines = 0;
  size_t start = 0;
  while (start < received.size()) {
    size_t end = received.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string line = received.substr(start, end - start);
    start = end + 1;
    ++lines;
    ASSERT_EQ(line.rfind("ERROR: ", 0), 0u) << line.substr(0, 80);
    size_t body = line.find(": ", line.find(".cpp:"));
    ASSERT_NE(body, std::string::npos);
    const std::string message = line.substr(body + 2);
    ASSERT_EQ(message.size(), kLength) << "line " << lines << " was cut or mixed";
    ASSERT_EQ(message.find_first_not_of(message[0]), std::string::npos)
        << "line " << lines << " holds bytes of another line";
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

}  // namespace
}  // namespace tandel
