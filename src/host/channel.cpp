#include "host/channel.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/write_all.h"

namespace tandel {

Channel::Fill Channel::readExact(char* dst, size_t n, size_t& got, int& err) {
  got = 0;
  while (got < n) {
    if (bufPos_ == bufLen_) {
      ssize_t r = ::read(inFd_, buf_.get(), bufSize_);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        err = errno;
        return Fill::kError;
      }
      if (r == 0) return Fill::kEnd;
      bufPos_ = 0;
      bufLen_ = static_cast<size_t>(r);
    }
    size_t take = std::min(n - got, bufLen_ - bufPos_);
    if (dst) std::memcpy(dst + got, buf_.get() + bufPos_, take);
    bufPos_ += take;
    got += take;
  }
  return Fill::kOk;
}

Channel::Fill Channel::skipExact(uint64_t n, size_t& got, int& err) {
  uint64_t done = 0;
  while (done < n) {
    size_t step = static_cast<size_t>(std::min<uint64_t>(n - done, kBufferSize));
    size_t part = 0;
    Fill f = readExact(nullptr, step, part, err);
    done += part;
    if (f != Fill::kOk) {
      got = static_cast<size_t>(done);
      return f;
    }
  }
  got = static_cast<size_t>(done);
  return Fill::kOk;
}

Channel::ReadEnd Channel::read(const std::function<void(std::string body)>& dispatch) {
  bool ended = false;
  while (!ended) {
    unsigned char prefix[4];
    size_t got = 0;
    int err = 0;
    if (readExact(reinterpret_cast<char*>(prefix), 4, got, err) != Fill::kOk) break;
    uint32_t length;
    std::memcpy(&length, prefix, 4);  // native byte order
    if (length > kBufferSize) {
      printErrorLog(
          "Message size of %d exceeds buffer size of %d. Message will be truncated and is "
          "unlikely to unmarshal to JSON.",
          length, kBufferSize);
    }
    std::string body;
    Fill f;
    if (length > kMaxBodyKept) {
      // Not kept: the body is consumed so that the next frame is read from
      // its own prefix, and an empty message is dispatched.
      f = skipExact(length, got, err);
    } else {
      // The body grows as it arrives (doubling, capped at the declared length),
      // so a length that the input does not back costs no memory.
      size_t have = 0;
      f = Fill::kOk;
      while (have < length && f == Fill::kOk) {
        size_t target = std::min<size_t>(length, std::max<size_t>(have * 2, 65536));
        body.resize(target);
        size_t part = 0;
        f = readExact(body.data() + have, target - have, part, err);
        have += part;
      }
      body.resize(have);
    }
    if (f == Fill::kError) {
      printErrorLog(std::string(std::strerror(err)));
      return ReadEnd::kBodyReadFailed;
    }
    if (f == Fill::kEnd) ended = true;
    // A skipped body goes on as an empty message; its size was logged above.
    dispatch(length > kMaxBodyKept ? std::string("null") : std::move(body));
  }
  return ReadEnd::kEndOfInput;
}

void Channel::send(const Message& message) {
  // The body's least size: braces, and per member two quoted texts, a colon
  // and a comma (one fewer); escapes only add. A reply whose least size
  // passes the browser's limit is refused before it is built.
  size_t least = message.empty() ? 2 : 1;
  for (const auto& [key, value] : message) least += key.size() + value.size() + 6;
  if (least > kMaxOutgoingBody) {
    logOversize(encodedSize(message));
    return;
  }
  sendBytes(dataToBytes(message));
}

void Channel::logOversize(size_t size) {
  printErrorLog("Message of %d bytes exceeds the browser's limit of %d bytes and was not sent",
                size, kMaxOutgoingBody);
}

void Channel::sendBytes(std::string_view body) {
  if (body.size() > kMaxOutgoingBody) {
    logOversize(body.size());
    return;
  }
  uint32_t length = static_cast<uint32_t>(body.size());
  std::string frame(4 + body.size(), '\0');
  std::memcpy(frame.data(), &length, 4);
  std::memcpy(frame.data() + 4, body.data(), body.size());

  std::lock_guard lock(sendMu_);
  size_t done = 0;
  int err = writeAll(outFd_, frame, &done);
  if (err != 0 && done < 4) {
    // The body is still attempted once, as a separate write.
    printErrorLog("Unable to write message length to Stdout: %v",
                  std::string("write /dev/stdout: ") + std::strerror(err));
    err = writeAll(outFd_, std::string_view(frame).substr(4));
  }
  if (err != 0) {
    printErrorLog("Unable to write message buffer to Stdout: %v",
                  std::string("write /dev/stdout: ") + std::strerror(err));
  }
}

}  // namespace tandel
