#!/usr/bin/env python3
"""The Debian package as CPack builds it from this build folder.

    package_test.py --build BUILD_DIR --program NAME [--program NAME ...]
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
LIB = "usr/lib/tandel-cloud-extension"
ID = "joanpfdppafadkmgaldfglkafcdijbcd"


def run(*command, **kw):
    return subprocess.run(command, check=True, capture_output=True, text=True, **kw).stdout


class DebianPackage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="tandel-package-")
        try:
            run("cpack", "-G", "DEB", "--config", os.path.join(ARGS.build, "CPackConfig.cmake"),
                "-B", cls.dir)
            debs = [f for f in os.listdir(cls.dir) if f.endswith(".deb")]
            assert len(debs) == 1, debs
        except BaseException:
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise
        cls.deb = os.path.join(cls.dir, debs[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def field(self, name):
        return run("dpkg-deb", "--field", self.deb, name).strip()

    def test_control(self):
        self.assertEqual(os.path.basename(self.deb), "tandel-cloud-extension_1.0.8_amd64.deb")
        self.assertEqual(self.field("Package"), "tandel-cloud-extension")
        self.assertEqual(self.field("Version"), "1.0.8")
        depends = self.field("Depends")
        # The print libraries come from the print module, which the helper
        # loads on its first job: they must be found there too.
        for library in ("libc6", "libstdc++6", "libcups2", "libqpdf", "libplist"):
            self.assertIn(library, depends)
        self.assertEqual(self.field("Recommends"), "fonts-noto-cjk")
        self.assertIn("prerm", run("dpkg-deb", "--info", self.deb))

    def test_contents(self):
        listing = run("dpkg-deb", "--contents", self.deb)
        files = {}
        for line in listing.splitlines():
            mode, *_, path = line.split()
            files[path.lstrip("./")] = mode
        expected = {f"{LIB}/{p}": "-rwxr-xr-x" for p in ARGS.program}
        expected[f"{LIB}/register.sh"] = "-rwxr-xr-x"
        expected[f"{LIB}/register_check.py"] = "-rwxr-xr-x"
        expected["usr/share/tandel-cloud-extension/native-messaging-host.json.in"] = "-rw-r--r--"
        regular = {p: m for p, m in files.items() if not m.startswith("d")}
        for path, mode in expected.items():
            self.assertEqual(regular.get(path), mode, path)
        if "TandelCloudExtensionPrintHelper" in ARGS.program:
            # Without its module the helper prints nothing.
            self.assertIn(f"{LIB}/TandelCloudExtensionPrint.so", regular)
        # Everything (the desktop modules the host loads too) lies in the
        # project's own folders; the system manifests are the registration's.
        for path in regular:
            self.assertTrue(path.startswith(("usr/lib/tandel-cloud-extension/",
                                             "usr/share/tandel-cloud-extension/")), path)

    def test_unpacked_registration(self):
        root = os.path.join(self.dir, "root")
        run("dpkg-deb", "--extract", self.deb, root)
        profile = os.path.join(self.dir, "profile")
        os.makedirs(profile)
        run(os.path.join(root, LIB, "register.sh"), "--extension-id", ID, "--browser-dir", profile)
        with open(os.path.join(profile, "NativeMessagingHosts", "jp.tandel.cloud_extension.json")) as f:
            manifest = json.load(f)
        self.assertEqual(manifest["path"], os.path.join(root, LIB, "TandelCloudExtension"))
        self.assertEqual(manifest["allowed_origins"], [f"chrome-extension://{ID}/"])

    def test_removal_script_keeps_manifests_on_upgrade(self):
        root = os.path.join(self.dir, "prerm-root")
        control = os.path.join(self.dir, "control")
        run("dpkg-deb", "--extract", self.deb, root)
        run("dpkg-deb", "--control", self.deb, control)
        os.makedirs(os.path.join(root, "usr", "lib", "chromium"))  # the browser is installed
        run(os.path.join(root, LIB, "register.sh"), "--system", "--root", root, "--extension-id", ID)
        folder = os.path.join(root, "etc", "chromium", "native-messaging-hosts")
        manifest = os.path.join(folder, "jp.tandel.cloud_extension.json")
        other = os.path.join(folder, "com.example.other.json")
        with open(other, "w") as f:
            f.write("{}")
        env = dict(os.environ, DPKG_ROOT=root)
        prerm = os.path.join(control, "prerm")
        for argument, kept in (("upgrade", True), ("failed-upgrade", True), ("deconfigure", True),
                               ("remove", False)):
            with self.subTest(argument):
                subprocess.run([prerm, argument, "1.0.9"], env=env, check=True)
                self.assertEqual(os.path.exists(manifest), kept)
                self.assertTrue(os.path.exists(other))  # another program's manifest stays


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--program", action="append", default=[])
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
