// The browser channel: frames of a 32-bit native-order length and a JSON
// body, read from one fd and written to another.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/message.h"

namespace tandel {

class Channel {
 public:
  static constexpr uint32_t kBufferSize = 1048576;       // reading buffer; larger is reported
  static constexpr uint32_t kMaxBodyKept = 64u << 20;    // larger bodies are skipped
  static constexpr uint32_t kMaxOutgoingBody = 1048576;  // the browser drops larger frames

  // readBufferSize is the buffer's size; tests may make it small to cross
  // its edges often.
  Channel(int inFd, int outFd, size_t readBufferSize = kBufferSize)
      : inFd_(inFd), outFd_(outFd), bufSize_(readBufferSize), buf_(new char[readBufferSize]) {}
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  enum class ReadEnd { kEndOfInput, kBodyReadFailed };
  // Reads frames until the input ends, handing each body to `dispatch`,
  // one at a time, in order. Returns why it stopped; a failed body read has
  // already logged the failure's text.
  // The body is handed over so that it can be freed as soon as it is decoded.
  ReadEnd read(const std::function<void(std::string body)>& dispatch);

  // Writes one message as one whole frame; safe from any thread.
  void send(const Message& message);
  // The same for an already encoded body.
  void sendBytes(std::string_view body);

 private:
  // Buffered reads from inFd_; reader thread only.
  enum class Fill { kOk, kEnd, kError };
  template <typename Take>
  Fill fill(size_t n, size_t& got, int& err, Take&& take);
  Fill readExact(char* dst, size_t n, size_t& got, int& err);
  Fill appendExact(std::string& out, size_t n, size_t& got, int& err);
  Fill skipExact(uint64_t n, size_t& got, int& err);
  void logOversize(size_t size);

  const int inFd_;
  const int outFd_;
  // Reader thread only; left uninitialised so that pages are touched only as
  // input arrives.
  const size_t bufSize_;
  std::unique_ptr<char[]> buf_;
  size_t bufPos_ = 0, bufLen_ = 0;  // reader thread only
  std::mutex sendMu_;               // held for each whole frame written to outFd_
};

}  // namespace tandel
