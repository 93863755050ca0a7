// The interface between the host and its GTK module, a shared object loaded
// with dlopen on the first panel or dialog so that the host starts without
// GTK. Plain C types only; text crosses as NUL-terminated UTF-8.
#pragma once

extern "C" {

inline constexpr int kGtkModuleVersion = 2;

enum TandelDialogKind { kTandelDialogError = 0, kTandelDialogWarning = 1 };
enum TandelDialogAnswer { kTandelAnswerOk = 0, kTandelAnswerExtra = 1, kTandelAnswerClosed = 2 };

struct TandelGtkApi {
  int version;
  // Brings GTK up on the calling thread, which becomes the thread of every
  // other call but wakeup. 1 when GTK is up; 0 when no display can be opened
  // (never exits the process). Later calls answer the first outcome again.
  int (*init)(void);
  // Runs a new save panel with the suggested name (may be empty), overwrite
  // confirmation on. The confirmed full path in a malloc'd buffer that the
  // caller frees ("" when the confirmed place has no local path), or NULL
  // for every other ending.
  char* (*selectFileSave)(const char* suggestedName);
  // Runs a message dialog in front of other windows; extraLabel NULL or ""
  // for none, else that button comes first. A TandelDialogAnswer.
  int (*showDialog)(int kind, const char* title, const char* text, const char* okLabel,
                    const char* extraLabel);
  // One iteration of the default main context; waits until something is
  // ready or wakeup is called.
  void (*iterate)(void);
  // Makes a waiting iterate return. Any thread.
  void (*wakeup)(void);
};

// The module's one exported symbol.
const TandelGtkApi* tandel_gtk_api(void);
typedef const TandelGtkApi* (*TandelGtkApiFn)(void);
}
