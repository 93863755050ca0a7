// Arbitrary bytes on the host's input: the frame reader never fails outward,
// and every body that decodes survives an encode/decode round trip.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/log.h"
#include "common/message.h"
#include "host/channel.h"

namespace {

void setUp() {
  static bool done = [] {
    char dir[] = "/tmp/tandel-fuzz-XXXXXX";
    if (!::mkdtemp(dir)) std::abort();
    tandel::initLogging(std::string(dir) + "/fuzz.log");
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUp();
  int fds[2];
  if (::pipe(fds) != 0) std::abort();
  if (size > 65536) ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
  // Inputs longer than the pipe holds are cut: the reader sees their start.
  ssize_t wrote = ::write(fds[1], data, size);
  (void)wrote;
  ::close(fds[1]);
  int out = ::open("/dev/null", O_WRONLY);
  // A small reading buffer: frames cross its edges often.
  tandel::Channel channel(fds[0], out, 64);
  channel.read([&](std::string body) {
    tandel::Message m = tandel::decodeMessage(body);
    std::string encoded = tandel::dataToBytes(m);
    if (encoded.size() != tandel::encodedSize(m)) std::abort();
    if (tandel::decodeMessage(encoded) != m) std::abort();
    channel.send(m);
  });
  ::close(fds[0]);
  ::close(out);
  return 0;
}
