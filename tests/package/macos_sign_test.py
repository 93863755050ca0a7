#!/usr/bin/env python3
"""scripts/macos/sign-and-package.sh with stand-ins for Apple's tools: what it
signs, with which options, what it says when it cannot sign or notarize, and
that only an Accepted notarization counts.

    macos_sign_test.py --build BUILD_DIR --source SOURCE_DIR

The tools themselves (codesign, pkgbuild, productbuild, notarytool, stapler)
only run on a Mac; this checks the script's decisions around them.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ARGS = None  # set in main()
ID = "joanpfdppafadkmgaldfglkafcdijbcd"
TOOLS = ("uname", "file", "lipo", "codesign", "pkgbuild", "productbuild", "pkgutil", "spctl",
         "plutil", "xcrun")
APP_ID = "Developer ID Application: Clinic Co (TEAM123456)"
INSTALLER_ID = "Developer ID Installer: Clinic Co (TEAM123456)"


class SignAndPackage(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="tandel-macos-sign-"))
        self.bin = os.path.join(self.dir, "bin")
        os.makedirs(self.bin)
        fake = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_apple_tool.py")
        for tool in TOOLS:
            os.symlink(fake, os.path.join(self.bin, tool))
        self.log = os.path.join(self.dir, "calls.jsonl")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_script(self, env):
        out = os.path.join(self.dir, "out")
        shutil.rmtree(out, ignore_errors=True)
        open(self.log, "w").close()
        full = {"PATH": self.bin + os.pathsep + os.environ["PATH"], "HOME": self.dir,
                "FAKE_LOG": self.log, **env}
        done = subprocess.run(
            [os.path.join(ARGS.source, "scripts", "macos", "sign-and-package.sh"),
             "--build-dir", ARGS.build, "--out", out, "--extension-id", ID],
            env=full, capture_output=True, text=True)
        with open(self.log, encoding="utf-8") as f:
            calls = [json.loads(line) for line in f]
        return done, calls, out

    def test_each_set_of_credentials(self):
        signed = {"TANDEL_SIGN_IDENTITY": APP_ID}
        notarized = {**signed, "TANDEL_NOTARY_PROFILE": "clinic-notary"}
        # (case, environment, status, stderr holds, signs programs, notarizes, staples)
        cases = [
            ("nothing", {}, 0, "UNSIGNED", False, False, False),
            ("profile without identity", {"TANDEL_NOTARY_PROFILE": "clinic-notary"}, 0,
             "only a signed package can be notarized", False, False, False),
            ("identity only", signed, 0, "NOT notarized", True, False, False),
            ("identity and profile", notarized, 0, "", True, True, True),
            ("notarization found it invalid", {**notarized, "FAKE_NOTARY_STATUS": "Invalid"}, 1,
             "status 'Invalid'", True, True, False),
            ("notarization rejected", {**notarized, "FAKE_NOTARY_STATUS": "Rejected"}, 1,
             "status 'Rejected'", True, True, False),
        ]
        for name, env, status, says, signs, notarizes, staples in cases:
            with self.subTest(name):
                done, calls, out = self.run_script(env)
                self.assertEqual(done.returncode, status, done.stdout + done.stderr)
                self.assertIn(says, done.stderr)
                tools = [c[0] for c in calls]
                codesigns = [c for c in calls if c[0] == "codesign" and "--sign" in c]
                self.assertEqual(bool(codesigns), signs)
                productbuild = [c for c in calls if c[0] == "productbuild"]
                self.assertEqual(len(productbuild), 1)
                if signs:
                    self.check_signatures(codesigns, out)
                    self.assertEqual(productbuild[0][productbuild[0].index("--sign") + 1], INSTALLER_ID)
                    self.assertIn("--timestamp", productbuild[0])
                else:
                    self.assertNotIn("--sign", productbuild[0])
                submits = [c for c in calls if c[:3] == ["xcrun", "notarytool", "submit"]]
                self.assertEqual(bool(submits), notarizes)
                if notarizes:
                    self.assertEqual(submits[0][submits[0].index("--keychain-profile") + 1], "clinic-notary")
                    self.assertIn("--wait", submits[0])
                staple = [c for c in calls if c[:3] == ["xcrun", "stapler", "staple"]]
                self.assertEqual(bool(staple), staples)
                if status != 0 and notarizes:
                    # The service's reasons, for whoever reads the failed run.
                    self.assertIn(["xcrun", "notarytool", "log", "fake-submission",
                                   "--keychain-profile", "clinic-notary"], calls)
                # The package comes last: nothing builds it before every
                # program is signed.
                if signs:
                    self.assertLess(max(i for i, t in enumerate(tools) if t == "codesign"),
                                    tools.index("pkgbuild"))

    @staticmethod
    def magic(path):
        with open(path, "rb") as f:
            return f.read(4)

    def check_signatures(self, codesigns, out):
        programs = os.path.join(out, "macos-package", "payload", "programs")
        signed = sorted(os.path.basename(c[-1]) for c in codesigns)
        # Every Mach-O file and nothing else (not register.sh, not the template).
        machos = sorted(n for n in os.listdir(programs) if self.magic(os.path.join(programs, n))
                        in (b"\x7fELF", b"\xca\xfe\xba\xbe", b"\xcf\xfa\xed\xfe"))
        self.assertEqual(signed, machos)
        self.assertIn("TandelCloudExtension", signed)
        self.assertIn("TandelCloudExtensionPrintHelper", signed)
        for c in codesigns:
            # Notarization refuses a program without the hardened runtime or
            # a secure timestamp.
            self.assertEqual(c[c.index("--options") + 1], "runtime")
            self.assertIn("--timestamp", c)
            self.assertEqual(c[c.index("--sign") + 1], APP_ID)

    def test_refusals_build_no_package(self):
        cases = [
            ("identity that names no installer identity", {"TANDEL_SIGN_IDENTITY": "Apple Development: X"},
             "TANDEL_INSTALLER_IDENTITY"),
            ("programs not universal", {"FAKE_ARCHS": "arm64"}, "not universal"),
        ]
        for name, env, says in cases:
            with self.subTest(name):
                done, calls, out = self.run_script(env)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(says, done.stderr)
                self.assertFalse([c for c in calls if c[0] in ("codesign", "pkgbuild", "productbuild")])

    def test_one_keychain_for_every_tool(self):
        done, calls, _ = self.run_script({"TANDEL_SIGN_IDENTITY": APP_ID,
                                          "TANDEL_NOTARY_PROFILE": "clinic-notary",
                                          "TANDEL_KEYCHAIN": "/k/signing.keychain-db"})
        self.assertEqual(done.returncode, 0, done.stderr)
        users = [c for c in calls if (c[0] == "codesign" and "--sign" in c) or c[0] == "productbuild"
                 or c[:3] == ["xcrun", "notarytool", "submit"]]
        self.assertTrue(users)
        for c in users:
            self.assertEqual(c[c.index("--keychain") + 1], "/k/signing.keychain-db", c)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    ARGS, rest = parser.parse_known_args()
    ARGS.build = os.path.abspath(ARGS.build)
    ARGS.source = os.path.abspath(ARGS.source)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
