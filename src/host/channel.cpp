#include "host/channel.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/log.h"
#include "common/write_all.h"

namespace tandel {

template <typename Take>
Channel::Fill Channel::fill(size_t n, size_t& got, int& err, Take&& take) {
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
    size_t part = std::min(n - got, bufLen_ - bufPos_);
    take(buf_.get() + bufPos_, part);
    bufPos_ += part;
    got += part;
  }
  return Fill::kOk;
}

Channel::Fill Channel::readExact(char* dst, size_t n, size_t& got, int& err) {
  return fill(n, got, err, [&](const char* from, size_t part) {
    if (dst) std::memcpy(dst + got, from, part);
  });
}

Channel::Fill Channel::appendExact(std::string& out, size_t n, size_t& got, int& err) {
  return fill(n, got, err, [&](const char* from, size_t part) { out.append(from, part); });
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
      // The declared length is only reserved: its pages are touched as the
      // bytes arrive, so a length that the input does not back costs no
      // memory, and a large body is never moved or zero-filled on its way in.
      body.reserve(length);
      f = appendExact(body, length, got, err);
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
  char prefix[4];
  std::memcpy(prefix, &length, 4);

  std::lock_guard lock(sendMu_);
  // Prefix and body go out in one call, straight from where they lie: a
  // frame is never copied to be written.
  size_t done = 0;
  int err = writeAll(outFd_, std::string_view(prefix, 4), body, &done);
  if (err != 0 && done < 4) {
    // The body is still attempted once, as a separate write.
    printErrorLog("Unable to write message length to Stdout: %v",
                  std::string("write /dev/stdout: ") + std::strerror(err));
    err = writeAll(outFd_, body);
  }
  if (err != 0) {
    printErrorLog("Unable to write message buffer to Stdout: %v",
                  std::string("write /dev/stdout: ") + std::strerror(err));
  }
}

}  // namespace tandel
