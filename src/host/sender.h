// Where messages to the extension go: the channel in the host, a recorder in
// tests. send is safe from any thread and writes each message whole.
#pragma once

#include "common/message.h"

namespace tandel {

class Sender {
 public:
  virtual ~Sender() = default;
  virtual void send(const Message& message) = 0;
};

}  // namespace tandel
