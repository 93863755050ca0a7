// A stand-in started by the executable-path contract test: moves to "/"
// first, then writes what the layer names as its own executable to the file
// given as its argument.
#include <unistd.h>

#include <fstream>

#include "platform/process.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string out = argv[1];
  if (::chdir("/") != 0) return 3;
  std::ofstream(out) << tandel::platform::selfExecutablePath();
  return 0;
}
