// writeAll against real descriptors: a pipe's reader that takes small bites
// while signals interrupt the writer, outputs that refuse, and a pipe that
// fills up part way through.
#include "common/write_all.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "tests/support/host_process.h"

namespace tandel {
namespace {

// A byte pattern in which a lost, doubled or reordered piece shows.
std::string pattern(size_t size) {
  std::string s(size, '\0');
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + i / 4093) & 0xff);
  return s;
}

std::string readUntilEnd(int fd, size_t bite) {
  std::string out;
  std::string buf(bite, '\0');
  ssize_t n;
  while ((n = ::read(fd, buf.data(), bite)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  return out;
}

void setSignalAction(int sig, void (*handler)(int), struct sigaction* old = nullptr) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: an interrupted write returns early
  ::sigaction(sig, &sa, old);
}

void onSignal(int) {}

// A pipe holds far less than is written, so the writer waits on a full pipe
// again and again; a signal arriving then cuts the write short (or, before
// any byte went, fails it with EINTR). The reader must still get every
// byte once, in order.
TEST(WriteAll, EveryByteArrivesThroughShortAndInterruptedWrites) {
  // Left installed afterwards: a signal still on its way must find it.
  setSignalAction(SIGUSR1, onSignal);
  const std::string data = pattern(size_t{2} << 20);
  struct Case {
    const char* what;
    size_t split;  // where the second piece starts; npos for one piece
  };
  const Case cases[] = {{"one piece", std::string::npos}, {"a length prefix and its body", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int fds[2];
    test::openPipe(fds);

    std::string received;
    std::thread reader([&] { received = readUntilEnd(fds[0], 1000); });
    std::atomic<bool> writing{true};
    const pthread_t writer = ::pthread_self();
    std::thread interrupter([&] {
      while (writing.load()) {
        ::pthread_kill(writer, SIGUSR1);
        std::this_thread::yield();
      }
    });

    size_t written = 0;
    const std::string_view whole(data);
    int err = c.split == std::string::npos
                  ? writeAll(fds[1], whole, &written)
                  : writeAll(fds[1], whole.substr(0, c.split), whole.substr(c.split), &written);
    writing.store(false);
    interrupter.join();
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);

    EXPECT_EQ(err, 0) << std::strerror(err);
    EXPECT_EQ(written, data.size());
    ASSERT_EQ(received.size(), data.size());
    EXPECT_TRUE(received == data) << "the bytes arrived changed";
  }
}

TEST(WriteAll, AnOutputThatRefusesGivesItsErrorAndNothingWritten) {
  struct sigaction oldPipe {};
  setSignalAction(SIGPIPE, SIG_IGN, &oldPipe);
  int gone[2];
  test::openPipe(gone);
  ::close(gone[0]);
  const int readOnly = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(readOnly, 0);
  struct Case {
    const char* what;
    int fd;
    std::string bytes;
    int err;
  } cases[] = {
      {"a pipe whose reader has gone", gone[1], "frame", EPIPE},
      {"no descriptor", -1, "frame", EBADF},
      {"a descriptor opened for reading", readOnly, "frame", EBADF},
      // Nothing to write is no write at all, so not even a bad descriptor fails it.
      {"nothing to write", -1, "", 0},
  };
  for (const Case& c : cases) {
    size_t written = 99;
    EXPECT_EQ(writeAll(c.fd, c.bytes, &written), c.err) << c.what;
    EXPECT_EQ(written, 0u) << c.what;
  }
  ::close(gone[1]);
  ::close(readOnly);
  ::sigaction(SIGPIPE, &oldPipe, nullptr);
}

// A pipe that nobody reads takes what fits and then refuses (non-blocking):
// the count says exactly how much went out, and that much is in the pipe.
TEST(WriteAll, AFailurePartWayThroughTellsHowMuchWentOut) {
  int fds[2];
  test::openPipe(fds);
  ASSERT_EQ(::fcntl(fds[1], F_SETFL, ::fcntl(fds[1], F_GETFL) | O_NONBLOCK), 0);
  const std::string data = pattern(size_t{4} << 20);  // more than any pipe holds

  size_t written = 0;
  int err = writeAll(fds[1], data, &written);
  ::close(fds[1]);
  std::string received = readUntilEnd(fds[0], 65536);
  ::close(fds[0]);

  EXPECT_EQ(err, EAGAIN) << std::strerror(err);
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, data.size());
  ASSERT_EQ(received.size(), written);
  EXPECT_TRUE(received == data.substr(0, written));
}

}  // namespace
}  // namespace tandel
