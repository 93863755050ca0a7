// send: from many threads at once every frame reaches the output whole; a
// body over the browser's limit is never written; an output that refuses
// writes is logged.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "common/joining_thread.h"
#include "common/log.h"
#include "host/channel.h"

namespace tandel {
namespace {

TEST(ChannelSend, SixteenThreadsOfTenThousandFramesArriveWhole) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  Channel channel(-1, fds[1]);
  constexpr int kThreads = 16, kFrames = 10000;

  std::string received;
  std::thread reader([&] {
    char buf[1 << 16];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  });
  {
    std::vector<JoiningThread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&, t] {
        // Bodies of varying size so that a torn frame could not line up by chance.
        for (int i = 0; i < kFrames; ++i) {
          channel.send({{"t", std::to_string(t)},
                        {"i", std::to_string(i)},
                        {"pad", std::string(static_cast<size_t>((i * 7 + t) % 300), 'p')}});
        }
      });
    }
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);

  std::vector<int> next(kThreads, 0);
  size_t at = 0, frames = 0;
  while (at + 4 <= received.size()) {
    uint32_t n;
    std::memcpy(&n, received.data() + at, 4);
    ASSERT_LE(at + 4 + n, received.size());
    Message m = decodeMessage(std::string_view(received).substr(at + 4, n));
    ASSERT_EQ(m.size(), 3u) << "frame " << frames;
    int t = std::stoi(m["t"]);
    ASSERT_EQ(std::stoi(m["i"]), next[t]++);  // each thread's frames in its order
    at += 4 + n;
    ++frames;
  }
  EXPECT_EQ(at, received.size());
  EXPECT_EQ(frames, static_cast<size_t>(kThreads) * kFrames);
}

TEST(ChannelSend, ABodyOfExactlyTheBrowsersLimitIsWrittenOneMoreIsNot) {
  char path[] = "/tmp/tandel-send-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::unlink(path);
  Channel channel(-1, fd);
  // {"a":"…","b":"<&>"}: 33 bytes of framing and escapes around the padding.
  Message m = {{"a", std::string(1048576 - 33, 'x')}, {"b", "<&>"}};
  ASSERT_EQ(dataToBytes(m).size(), 1048576u);
  channel.send(m);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1048580);
  m["a"] += "x";
  channel.send(m);
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1048580);
  ::close(fd);
}

TEST(ChannelSend, ABodyOverTheBrowsersLimitIsNeverWritten) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  Channel channel(-1, fds[1]);
  channel.sendBytes(std::string(1048577, 'x'));
  char c;
  EXPECT_EQ(::read(fds[0], &c, 1), -1);  // nothing arrived
  ::close(fds[0]);
  ::close(fds[1]);
}

// An output that refuses every write: the length fails, the body is still
// tried on its own and fails too; each failure has its line, in that order,
// and nothing else is logged.
TEST(ChannelSend, AnOutputThatRefusesLogsTheLengthThenTheBuffer) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &ignore, &old), 0);
  int gone[2];
  ASSERT_EQ(::pipe(gone), 0);
  ::close(gone[0]);
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  struct Case {
    const char* what;
    int fd;
    int err;
  } cases[] = {
      {"a pipe whose reader has gone", gone[1], EPIPE},
      {"no descriptor", -1, EBADF},
      {"a descriptor opened for reading", readOnly, EBADF},
  };
  for (const Case& c : cases) {
    char path[] = "/tmp/tandel-send-log-XXXXXX";
    int log = ::mkstemp(path);
    ASSERT_GE(log, 0);
    ::unlink(path);
    initLoggingToFds({log, log});
    Channel(-1, c.fd).send({{"command", "init"}});
    initLoggingToFds({STDOUT_FILENO, STDERR_FILENO});

    std::string text(4096, '\0');
    text.resize(
        static_cast<size_t>(std::max<ssize_t>(0, ::pread(log, text.data(), text.size(), 0))));
    ::close(log);
    const std::string why = std::string(": write /dev/stdout: ") + std::strerror(c.err) + "\n";
    const std::string lengthLine = "Unable to write message length to Stdout" + why;
    const std::string bufferLine = "Unable to write message buffer to Stdout" + why;
    size_t length = text.find(lengthLine);
    size_t buffer = text.find(bufferLine);
    EXPECT_NE(length, std::string::npos) << c.what << "\n" << text;
    EXPECT_NE(buffer, std::string::npos) << c.what << "\n" << text;
    EXPECT_LT(length, buffer) << c.what;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << c.what << "\n" << text;
  }
  ::close(gone[1]);
  ::close(readOnly);
  ::sigaction(SIGPIPE, &old, nullptr);
}

}  // namespace
}  // namespace tandel
