// Writing a whole buffer to a descriptor: write(2) may take fewer bytes than
// offered (a pipe or socket that is full when a signal arrives) or be
// interrupted before it takes any, and each caller that loops by hand must
// get both right.
#pragma once

#include <cstddef>
#include <string_view>

namespace tandel {

// Writes every byte of `bytes` to `fd`, going on after short and interrupted
// writes. Returns 0 when all went out, else the errno of the write that
// failed (EIO for a write that took nothing without an error). `written`,
// when given, receives how many bytes went out either way. Calls nothing but
// write(2), so the crash path may use it inside a signal handler.
int writeAll(int fd, std::string_view bytes, size_t* written = nullptr);

// The same for two pieces that go out as one, first then second, each
// write(2) replaced by one writev(2) of what is left of both: a length
// prefix and the body it counts, without copying them together. `written`
// counts bytes of both together.
int writeAll(int fd, std::string_view first, std::string_view second, size_t* written = nullptr);

}  // namespace tandel
