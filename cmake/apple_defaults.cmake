# Apple builds, before project(): what the compiler checks and CMake's own
# Apple set-up read when the languages are enabled, so it cannot wait until
# after project(). Each is a cache default: -D on the command line wins.

# The oldest macOS that current Chrome runs on; the standard library's
# availability markings (threads' waits, float to_chars) are checked against it.
set(CMAKE_OSX_DEPLOYMENT_TARGET "12.0" CACHE STRING "Oldest macOS the programs run on")

# One binary for Apple silicon and Intel Macs: the browser execs the host
# directly, so there is no launcher that could pick a per-architecture file.
set(CMAKE_OSX_ARCHITECTURES "arm64;x86_64" CACHE STRING "Architectures of the universal binaries")

# CMake 4 passes no SDK by default, and then Xcode's compiler searches
# /usr/local/include (Homebrew on Intel Macs) before the SDK's own headers.
if(NOT DEFINED CMAKE_OSX_SYSROOT AND NOT DEFINED ENV{SDKROOT})
  set(CMAKE_OSX_SYSROOT "macosx" CACHE STRING "SDK the programs are built against")
endif()
