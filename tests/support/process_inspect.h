// What the system shows of a running program, for the tests and benchmarks
// that check what a program holds or whether its children were collected.
// Each platform's tests provide it (tests/platform/<os>/support/).
#pragma once

#include <sys/types.h>

#include <optional>

namespace tandel::test {

struct ProcessUsage {
  long residentKiB = -1;      // resident memory now
  long peakResidentKiB = -1;  // the most it was resident
  long threads = -1;
};

// Nothing when the process has ended (a zombie included).
std::optional<ProcessUsage> processUsage(pid_t pid);

// Whether the process has ended and been collected by its parent; a zombie
// is still there.
bool processGone(pid_t pid);

// Children of `parent` that have ended but were not collected.
int uncollectedChildren(pid_t parent);

}  // namespace tandel::test
