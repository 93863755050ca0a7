// Makes one named step of setting up a child's start fail with ENOMEM, the
// way it fails when memory runs out; the others run as usual.
#pragma once

#include <string>

namespace tandel::test {

// The name of the libc call to fail ("" for none). Set and read on the
// test's thread only.
void failSpawnStep(const std::string& name);

}  // namespace tandel::test
