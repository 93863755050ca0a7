#!/usr/bin/env python3
"""What the macOS installer package holds, as staged from this build folder.

    macos_payload_test.py --build BUILD_DIR --source SOURCE_DIR

The staging needs no Apple tool, so it is checked here: the folders, modes
and manifests that pkgbuild will wrap unchanged, and the installer's
description that productbuild will read.
"""

import argparse
import json
import os
import plistlib
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

ARGS = None  # set in main()
ID_A = "joanpfdppafadkmgaldfglkafcdijbcd"
ID_B = "ponmlkjihgfedcbaponmlkjihgfedcba"
HOST_NAME = "jp.tandel.cloud_extension"
APP_DIR = "/Library/Application Support/TandelCloudExtension"


def stage(out, *ids):
    args = [os.path.join(ARGS.source, "packaging", "macos", "stage-payload.sh"),
            "--build", ARGS.build, "--out", out]
    for i in ids:
        args += ["--extension-id", i]
    return subprocess.run(args, capture_output=True, text=True)


def mode(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


class StagedPayload(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Resolved: register.sh resolves --root, and macOS's temporary folders
        # lie under the link /var.
        cls.dir = os.path.realpath(tempfile.mkdtemp(prefix="tandel-macos-payload-"))
        cls.out = os.path.join(cls.dir, "out")
        done = stage(cls.out, ID_A, ID_B)
        if done.returncode != 0:
            shutil.rmtree(cls.dir, ignore_errors=True)
            raise AssertionError(done.stdout + done.stderr)
        with open(os.path.join(cls.out, "components.tsv"), encoding="utf-8") as f:
            cls.components = [line.rstrip("\n").split("\t") for line in f]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def payload(self, name):
        return os.path.join(self.out, "payload", name)

    def test_components_cover_the_payload_once_each(self):
        self.assertEqual([c[0] for c in self.components], ["programs", "chrome", "chromium", "edge"])
        self.assertTrue(all(len(c) == 3 for c in self.components), self.components)
        self.assertEqual(sorted(os.listdir(os.path.join(self.out, "payload"))),
                         sorted(c[0] for c in self.components))
        identifiers = [c[2] for c in self.components]
        self.assertEqual(len(set(identifiers)), len(identifiers))
        self.assertEqual(dict((c[0], c[1]) for c in self.components)["programs"], APP_DIR)
        for name, _, _ in self.components:
            # The folder is the install location itself: its mode becomes the
            # location's, which every user's browser must be able to read.
            self.assertEqual(mode(self.payload(name)), 0o755, name)

    def test_programs_folder(self):
        folder = self.payload("programs")
        names = set(os.listdir(folder))
        for wanted in ("TandelCloudExtension", "TandelCloudExtensionPrintHelper", "register.sh",
                       "register_check.py", "native-messaging-host.json.in"):
            self.assertIn(wanted, names)
        for name in names:
            path = os.path.join(folder, name)
            with self.subTest(name):
                self.assertTrue(stat.S_ISREG(os.lstat(path).st_mode))  # no links, no folders
                if name in ("TandelCloudExtension", "TandelCloudExtensionPrintHelper", "register.sh",
                            "register_check.py"):
                    self.assertEqual(mode(path), 0o755)
                elif name == "native-messaging-host.json.in":
                    self.assertEqual(mode(path), 0o644)
                else:
                    # Whatever else the install rules add (modules): readable
                    # by every user, changeable by root alone.
                    self.assertIn(mode(path), (0o644, 0o755))
        # The programs are the built ones, unchanged (signing comes later, on a Mac).
        for program in ("TandelCloudExtension", "TandelCloudExtensionPrintHelper"):
            with open(os.path.join(folder, program), "rb") as a, \
                    open(os.path.join(ARGS.build, "bin", program), "rb") as b:
                self.assertEqual(a.read(), b.read(), program)

    def test_manifests_name_the_installed_host_and_both_extensions(self):
        texts = []
        for name, _, _ in self.components[1:]:
            with self.subTest(name):
                folder = self.payload(name)
                self.assertEqual(os.listdir(folder), [HOST_NAME + ".json"])
                path = os.path.join(folder, HOST_NAME + ".json")
                self.assertEqual(mode(path), 0o644)
                with open(path, encoding="utf-8") as f:
                    texts.append(f.read())
                manifest = json.loads(texts[-1])
                self.assertEqual(manifest["name"], HOST_NAME)
                self.assertEqual(manifest["path"], APP_DIR + "/TandelCloudExtension")
                self.assertEqual(manifest["type"], "stdio")
                self.assertEqual(manifest["allowed_origins"],
                                 [f"chrome-extension://{ID_A}/", f"chrome-extension://{ID_B}/"])
        self.assertEqual(len(set(texts)), 1)

    def test_manifest_folders_are_the_ones_register_writes(self):
        # register.sh --os darwin --system into a staging root where all three
        # browsers are installed: the folders it writes are the ones the
        # package installs into.
        root = os.path.join(self.dir, "root")
        for app in ("Google Chrome.app", "Chromium.app", "Microsoft Edge.app"):
            os.makedirs(os.path.join(root, "Applications", app))
        host = os.path.join(root, "opt", "TandelCloudExtension")
        os.makedirs(os.path.dirname(host))
        shutil.copy(os.path.join(self.payload("programs"), "TandelCloudExtension"), host)
        for p in (root, os.path.dirname(host)):
            os.chmod(p, 0o755)
        os.chmod(host, 0o755)
        done = subprocess.run(
            [os.path.join(ARGS.source, "scripts", "register.sh"), "--os", "darwin", "--system",
             "--root", root, "--host", host, "--extension-id", ID_A],
            capture_output=True, text=True, env={"PATH": os.environ["PATH"], "HOME": self.dir})
        self.assertEqual(done.returncode, 0, done.stderr)
        written = set()
        for top, _, files in os.walk(root):
            if HOST_NAME + ".json" in files:
                written.add("/" + os.path.relpath(top, root))
        self.assertEqual(written, {c[1] for c in self.components[1:]})

    def test_distribution(self):
        tree = ET.parse(os.path.join(self.out, "distribution.xml")).getroot()
        self.assertEqual(tree.tag, "installer-gui-script")
        options = tree.find("options")
        # Without arm64 here, Apple silicon Macs ask for Rosetta first.
        self.assertEqual(set(options.get("hostArchitectures").split(",")), {"arm64", "x86_64"})
        self.assertEqual(options.get("customize"), "never")
        self.assertEqual(tree.find("domains").get("enable_localSystem"), "true")
        self.assertEqual(tree.find("domains").get("enable_currentUserHome"), "false")
        self.assertEqual(tree.find("volume-check/allowed-os-versions/os-version").get("min"), "12.0")

        # Every component once, in the one choice, at the version the host's
        # embedded property list carries.
        with open(os.path.join(ARGS.source, "mac", "info.plist"), "rb") as f:
            version = plistlib.load(f)["CFBundleShortVersionString"]
        refs = {r.get("id"): r for r in tree.findall("pkg-ref") if r.text}
        self.assertEqual({i: (r.text, r.get("version")) for i, r in refs.items()},
                         {c[2]: (c[0] + ".pkg", version) for c in self.components})
        choices = tree.findall("choice")
        self.assertEqual(len(choices), 1)
        self.assertEqual({r.get("id") for r in choices[0].findall("pkg-ref")}, set(refs))
        self.assertEqual([l.get("choice") for l in tree.findall("choices-outline/line")],
                         [choices[0].get("id")])


class Refusals(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tandel-macos-payload-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_refusals_stage_nothing(self):
        out = os.path.join(self.dir, "out")
        cases = [
            ("no extension id", []),
            ("not an extension id", ["q" * 32]),
        ]
        for name, ids in cases:
            with self.subTest(name):
                done = stage(out, *ids)
                self.assertNotEqual(done.returncode, 0)
                self.assertTrue(done.stderr)
                # Nothing half-made for a packaging step to take.
                self.assertEqual(os.listdir(out) if os.path.exists(out) else [], [])

    def test_an_earlier_staging_is_not_mixed_in(self):
        out = os.path.join(self.dir, "out")
        self.assertEqual(stage(out, ID_A).returncode, 0)
        done = stage(out, ID_B)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("exists already", done.stderr)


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
