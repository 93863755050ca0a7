// The interface between the print helper and its print module, a shared
// object loaded with dlopen by the first job, so that a run with nothing to
// print maps none of the print libraries (CUPS with its TLS, Kerberos and
// DNS-SD, qpdf, libplist). Unlike the desktop modules it hands over a C++
// object: it is built in the same tree with the same compiler and standard
// library and is loaded only by its own helper; the version catches a
// module left over from another build.
#pragma once

#include "platform/printing.h"

extern "C" {

inline constexpr int kPrintModuleVersion = 1;

struct TandelPrintApi {
  int version;
  // A new print system of this platform; the caller owns it and deletes it
  // before the module could go (it never goes: the helper keeps it loaded).
  tandel::platform::PrintSystem* (*create)(void);
};

// The module's one exported symbol.
const TandelPrintApi* tandel_print_api(void);
typedef const TandelPrintApi* (*TandelPrintApiFn)(void);
}
