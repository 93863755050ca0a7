#!/usr/bin/env python3
"""The README's install command on a machine whose browser never ran.

A clean HOME where only the browser's program exists (no profile folder):
scripts/install.sh --extension-id ID must end with status 0 and a manifest,
and the real headless Chromium, started as a user starts it, must reach the
installed host through that manifest. Also: no browser at all, installing
over a running host, and an uninstall that leaves the HOME as it found it.
The programs come from this build tree (--build-dir), so nothing is built.

    install_test.py --install scripts/install.sh --build BUILD_DIR
                    --e2e tests/e2e [--chromium PATH]
"""

import argparse
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

ARGS = None  # set in main()
HOST_NAME = "jp.tandel.cloud_extension"
LIB = os.path.join(".local", "lib", "tandel-cloud-extension")


def tree(folder):
    """Every folder and file under folder, relative to it."""
    found = set()
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.add(os.path.relpath(os.path.join(top, name), folder))
    return found


def speak(proc, message):
    """One frame to the host and its answer (4-byte native-order length)."""
    body = json.dumps(message).encode()
    proc.stdin.write(struct.pack("=I", len(body)) + body)
    proc.stdin.flush()
    head = proc.stdout.read(4)
    if len(head) < 4:
        return None
    (size,) = struct.unpack("=I", head)
    return json.loads(proc.stdout.read(size))


class Install(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="tandel-install-")
        self.home = os.path.join(self.root, "home")
        os.makedirs(self.home)
        self.host = os.path.join(self.home, LIB, "TandelCloudExtension")
        self.manifest = os.path.join(self.home, ".config", "chromium", "NativeMessagingHosts",
                                     HOST_NAME + ".json")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def env(self):
        env = {"PATH": os.environ["PATH"], "HOME": self.home, "TMPDIR": self.root, "LANG": "C.UTF-8"}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def install(self, *args):
        return subprocess.run([ARGS.install, *args, "--build-dir", ARGS.build], env=self.env(),
                              capture_output=True, text=True)

    def start_host(self):
        return subprocess.Popen([self.host, f"chrome-extension://{e2e.EXTENSION_ID}/"],
                                cwd=os.path.dirname(self.host), env=self.env(),
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def end_host(self, proc):
        proc.stdin.close()
        self.assertEqual(proc.wait(timeout=20), 0)
        proc.stdout.close()

    def test_fresh_machine_browser_reaches_host(self):
        self.assertTrue(os.path.exists(ARGS.chromium), "the browser's program is installed")
        self.assertEqual(os.listdir(self.home), [])  # the browser never ran here
        done = self.install("--extension-id", e2e.EXTENSION_ID)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        with open(self.manifest, encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["path"], self.host)
        self.assertEqual(manifest["allowed_origins"], [f"chrome-extension://{e2e.EXTENSION_ID}/"])

        # The installed copy's check agrees.
        check = subprocess.run([os.path.join(self.home, LIB, "register.sh"), "--check",
                                "--extension-id", e2e.EXTENSION_ID], env=self.env(),
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertIn("version 1.0.8", check.stdout)

        # The browser, started on the profile folder a user's chromium uses
        # under this HOME, finds the host through that manifest.
        browser = e2e.Browser(self.root, own_profile=False)
        try:
            browser.start()
            self.assertTrue(browser.call("openPort", HOST_NAME))
            browser.call("post", {"command": "extension_version_check", "tabId": "3"})
            answer = browser.call("next", 10000, timeout=20)
            self.assertEqual(answer.get("message"), {"command": "extension_version_check", "tabId": "3",
                                                     "version": "1.0.8", "build": "1"}, answer)
            browser.call("closePort")
        finally:
            browser.stop()

        # Uninstalling takes the programs and the manifest; settings and logs stay.
        done = subprocess.run([ARGS.install, "--uninstall"], env=self.env(), capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertFalse(os.path.exists(self.manifest))
        self.assertFalse(os.path.exists(os.path.join(self.home, LIB)))
        self.assertTrue(os.path.exists(os.path.join(self.home, ".TandelCloudExtension")))
        self.assertIn(".TandelCloudExtension", done.stdout)

    def test_no_browser_at_all(self):
        empty_system = os.path.join(self.root, "system")
        os.makedirs(empty_system)
        done = self.install("--extension-id", e2e.EXTENSION_ID, "--root", empty_system)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(os.access(self.host, os.X_OK))
        self.assertIn(os.path.join(self.home, LIB, "register.sh") + " --extension-id ID", done.stdout)
        self.assertFalse(os.path.exists(os.path.join(self.home, ".config")))

    def test_uninstall_leaves_the_home_as_before(self):
        for prefix in (None, os.path.join(self.root, "home", "opt prefix")):
            with self.subTest(prefix=prefix):
                os.makedirs(os.path.join(self.home, ".config", "chromium"), exist_ok=True)
                with open(os.path.join(self.home, ".config", "chromium", "Preferences"), "w") as f:
                    f.write("{}")
                extra = ["--prefix", prefix] if prefix else []
                before = tree(self.home)
                done = self.install("--extension-id", e2e.EXTENSION_ID, *extra)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertTrue(os.path.exists(self.manifest))
                added = tree(self.home) - before
                self.assertIn(os.path.join(LIB if not prefix else os.path.relpath(
                    os.path.join(prefix, "lib", "tandel-cloud-extension"), self.home),
                    "TandelCloudExtensionPrintHelper"), added)
                done = subprocess.run([ARGS.install, "--uninstall", *extra], env=self.env(),
                                      capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(tree(self.home), before)

    def test_reinstall_over_a_running_host(self):
        done = self.install("--extension-id", e2e.EXTENSION_ID)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        running = self.start_host()
        try:
            self.assertEqual(speak(running, {"command": "extension_version_check"})["version"], "1.0.8")
            old = os.stat(self.host).st_ino
            done = self.install("--extension-id", e2e.EXTENSION_ID)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            # A new file took the name; the running one still answers.
            self.assertNotEqual(os.stat(self.host).st_ino, old)
            self.assertEqual(speak(running, {"command": "extension_version_check"})["version"], "1.0.8")
            leftovers = [n for n in os.listdir(os.path.dirname(self.host)) if n.startswith(".")]
            self.assertEqual(leftovers, [])
        finally:
            self.end_host(running)
        fresh = self.start_host()
        try:
            self.assertEqual(speak(fresh, {"command": "extension_version_check"})["build"], "1")
        finally:
            self.end_host(fresh)

    @unittest.skipUnless(os.geteuid() == 0, "sets owners, needs root")
    def test_refused_prefixes(self):
        nobody = 65534

        def owned_by_nobody(path):
            os.chown(path, nobody, -1)
            return "belongs to nobody"

        def writable_by_others(path):
            os.chmod(path, 0o777)
            return "writable by others"

        def closed_to_others(path):  # as /root/.local is
            os.chmod(path, 0o700)
            return "cannot reach"

        for setup in (owned_by_nobody, writable_by_others, closed_to_others):
            with self.subTest(setup.__name__):
                prefix = os.path.join(self.root, setup.__name__)
                os.makedirs(prefix)
                reason = setup(prefix)
                done = self.install("--system", "--prefix", prefix, "--extension-id", e2e.EXTENSION_ID)
                self.assertEqual(done.returncode, 1, done.stdout)
                self.assertIn(f"{prefix} ", done.stderr)
                self.assertIn(reason, done.stderr)
                self.assertEqual(os.listdir(prefix), [])
        # Root on another user's profile at user level: nothing lands there.
        os.chown(self.home, nobody, -1)
        done = self.install("--extension-id", e2e.EXTENSION_ID)
        self.assertEqual(done.returncode, 1, done.stdout)
        self.assertIn("belongs to nobody", done.stderr)
        self.assertEqual(os.listdir(self.home), [])


def main():
    global ARGS, e2e
    parser = argparse.ArgumentParser()
    parser.add_argument("--install", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--e2e", required=True)
    parser.add_argument("--chromium", default="/usr/lib/chromium/chromium")
    ARGS, rest = parser.parse_known_args()
    ARGS.install = os.path.abspath(ARGS.install)
    ARGS.build = os.path.abspath(ARGS.build)
    sys.path.insert(0, os.path.abspath(ARGS.e2e))
    import browser_e2e as e2e  # noqa: E402 (its folder is known only now)

    e2e.ARGS = argparse.Namespace(chromium=ARGS.chromium,
                                  extension=os.path.join(os.path.abspath(ARGS.e2e), "extension"))
    unittest.main(argv=[sys.argv[0], "-v", *rest])


e2e = None  # the end-to-end test's browser driver; set in main()

if __name__ == "__main__":
    main()
