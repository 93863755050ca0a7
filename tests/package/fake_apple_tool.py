#!/usr/bin/env python3
"""Stands in for the Apple tools sign-and-package.sh calls, by the name it is
started under (a link per tool): records each call as one JSON line in
$FAKE_LOG and answers as the tool would for a universal build.

FAKE_ARCHS: what lipo -archs answers (default "x86_64 arm64").
FAKE_NOTARY_STATUS: the status notarytool's answer carries (default Accepted).
"""

import json
import os
import sys


def main():
    tool = os.path.basename(sys.argv[0])
    args = sys.argv[1:]
    with open(os.environ["FAKE_LOG"], "a", encoding="utf-8") as log:
        log.write(json.dumps([tool, *args]) + "\n")
    if tool == "uname":
        print("Darwin")
    elif tool == "file":
        with open(args[-1], "rb") as f:
            magic = f.read(4)
        # The built programs (ELF here) play the Mach-O files.
        machine = magic == b"\x7fELF" or magic in (b"\xca\xfe\xba\xbe", b"\xcf\xfa\xed\xfe")
        print("Mach-O universal binary with 2 architectures" if machine else "POSIX shell script")
    elif tool == "lipo":
        print(os.environ.get("FAKE_ARCHS", "x86_64 arm64"))
    elif tool in ("pkgbuild", "productbuild"):
        with open(args[-1], "w") as f:
            f.write(tool)
    elif tool == "plutil":
        return 1  # as before macOS 12's "raw": the script reads the JSON itself
    elif tool == "xcrun" and args[:2] == ["notarytool", "submit"]:
        status = os.environ.get("FAKE_NOTARY_STATUS", "Accepted")
        print(json.dumps({"id": "fake-submission", "status": status, "message": "Processing complete"}))
    elif tool == "xcrun" and args[:2] == ["notarytool", "log"]:
        print('{"issues": [{"message": "The binary is not signed."}]}')
    return 0


if __name__ == "__main__":
    sys.exit(main())
