// The desktop a desktop test needs, brought up by the platform's test
// support (tests/platform/<os>/support/): on Linux a private X server with a
// session bus of its own and private HOME/XDG folders.
#pragma once

namespace tandel::test {

// The main of a desktop test program: runs its tests with one desktop
// session around all of them.
int runDesktopTests(int argc, char** argv);

}  // namespace tandel::test
