// The call stack of a crash, read inside a fatal signal's handler: the
// layer walks the calling thread's stack and names each frame's source
// file and line where the build's line tables tell, else its binary.
#pragma once

namespace tandel::platform {

// Sets up the stack reader (it may allocate). Call once at start, before any
// handler that calls forEachCrashFrame can run.
void prepareCrashFrames();

// Called once per frame, innermost first; `file` is never null ("?" when
// unknown), `line` is 0 when unknown.
using CrashFrameSink = void (*)(void* context, const char* file, int line);

// Walks the calling thread's stack. Async-signal-safe once prepared: no
// allocation and no lock; does nothing when the reader could not be set up.
void forEachCrashFrame(CrashFrameSink sink, void* context);

}  // namespace tandel::platform
