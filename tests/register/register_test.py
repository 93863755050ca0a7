#!/usr/bin/env python3
"""scripts/register.sh against temporary folders, one row per browser folder.

    register_test.py --script scripts/register.sh [--shell /bin/bash] [--bash-compat 3.2]

--shell runs the script through that shell instead of its #! line (macOS's
own /bin/bash is 3.2); --bash-compat sets BASH_COMPAT for every run, so that
a newer bash takes back what it changed since that version.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = None  # set in main()
SHELL = []  # the shell to run register.sh with, if not its #! line; set in main()
SHELL_ENV = {}  # BASH_COMPAT, when asked for; set in main()
HOST_ARGS = {}  # the built programs, for --check; set in main()
HOST_NAME = "jp.tandel.cloud_extension"
ID_A = "joanpfdppafadkmgaldfglkafcdijbcd"
ID_B = "ponmlkjihgfedcbaponmlkjihgfedcba"

# (os, level, browser folder relative to its base, manifest folder name,
#  install folder that marks the browser as present at system level)
# Bases: "config" = $XDG_CONFIG_HOME or ~/.config, "support" =
# ~/Library/Application Support, "root" = the --root prefix.
ROWS = [
    ("linux", "user", "config", "google-chrome", "NativeMessagingHosts", None),
    ("linux", "user", "config", "chromium", "NativeMessagingHosts", None),
    ("linux", "user", "config", "BraveSoftware/Brave-Browser", "NativeMessagingHosts", None),
    ("linux", "user", "config", "microsoft-edge", "NativeMessagingHosts", None),
    ("linux", "user", "config", "vivaldi", "NativeMessagingHosts", None),
    ("linux", "system", "root", "etc/opt/chrome", "native-messaging-hosts", "opt/google/chrome"),
    ("linux", "system", "root", "etc/chromium", "native-messaging-hosts", "usr/lib/chromium"),
    ("linux", "system", "root", "etc/opt/edge", "native-messaging-hosts", "opt/microsoft/msedge"),
    ("linux", "system", "root", "etc/opt/vivaldi", "native-messaging-hosts", "opt/vivaldi"),
    ("darwin", "user", "support", "Google/Chrome", "NativeMessagingHosts", None),
    ("darwin", "user", "support", "Chromium", "NativeMessagingHosts", None),
    ("darwin", "user", "support", "Microsoft Edge", "NativeMessagingHosts", None),
    ("darwin", "user", "support", "Vivaldi", "NativeMessagingHosts", None),
    ("darwin", "system", "root", "Library/Google/Chrome", "NativeMessagingHosts",
     "Applications/Google Chrome.app"),
    ("darwin", "system", "root", "Library/Application Support/Chromium", "NativeMessagingHosts",
     "Applications/Chromium.app"),
    ("darwin", "system", "root", "Library/Microsoft/Edge", "NativeMessagingHosts",
     "Applications/Microsoft Edge.app"),
]


def command(script, *args):
    return [*SHELL, script, *args]


class Sandbox:
    """A home, a system root and two host programs in one temporary folder."""

    def __init__(self, xdg=False):
        # Resolved: macOS's temporary folders lie under the link /var, and
        # register.sh resolves --root and relative hosts (cd -P).
        self.dir = os.path.realpath(tempfile.mkdtemp(prefix="tandel-register-"))
        self.home = os.path.join(self.dir, "home")
        self.root = os.path.join(self.dir, "root")
        os.makedirs(self.home)
        os.makedirs(self.root)
        self.xdg = os.path.join(self.dir, "xdg") if xdg else None
        self.hosts = []
        # Under the root, which stands for "/": system-wide registration takes
        # only a host in folders that the root's owner alone can change.
        for name in ("first", "second"):
            path = os.path.join(self.root, "opt", name, "TandelCloudExtension")
            os.makedirs(os.path.dirname(path))
            with open(path, "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(path, 0o755)
            self.hosts.append(path)

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def base(self, kind):
        if kind == "config":
            return self.xdg or os.path.join(self.home, ".config")
        if kind == "support":
            return os.path.join(self.home, "Library", "Application Support")
        return self.root

    def run(self, *args, cwd=None, env=None, umask=None, script=None):
        full = {"PATH": os.environ["PATH"], "HOME": self.home, **SHELL_ENV}
        if self.xdg:
            full["XDG_CONFIG_HOME"] = self.xdg
        full.update(env or {})
        return subprocess.run(command(script or SCRIPT, "--root", self.root, *args), env=full, cwd=cwd,
                              capture_output=True, text=True,
                              preexec_fn=None if umask is None else (lambda: os.umask(umask)))

    def all_manifests(self):
        found = []
        for top, _, files in os.walk(self.dir):
            found += [os.path.join(top, f) for f in files if f.endswith(".json")]
        return sorted(found)


def level_args(os_name, level):
    return ["--os", os_name] + (["--system"] if level == "system" else [])


class RegisterEveryRow(unittest.TestCase):
    def check_manifest(self, path, host, ids):
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
        self.assertEqual(manifest["name"], HOST_NAME)
        self.assertRegex(manifest["name"], r"^[a-z0-9_]+(\.[a-z0-9_]+)*$")
        self.assertTrue(manifest["description"])
        self.assertEqual(manifest["path"], host)
        self.assertEqual(manifest["type"], "stdio")
        self.assertEqual(manifest["allowed_origins"], [f"chrome-extension://{i}/" for i in ids])
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o644)

    def test_register_reregister_uninstall(self):
        for os_name, level, base, browser, sub, install in ROWS:
            for marker in ("folder", "install") if install else ("folder",):
                for xdg in (False, True) if base == "config" else (False,):
                    with self.subTest(os=os_name, level=level, browser=browser, found_by=marker, xdg=xdg):
                        box = Sandbox(xdg=xdg)
                        try:
                            self.one_row(box, os_name, level, base, browser, sub, install, marker)
                        finally:
                            box.close()

    def one_row(self, box, os_name, level, base, browser, sub, install, marker):
        args = level_args(os_name, level)
        browser_dir = os.path.join(box.base(base), browser)
        if marker == "folder":
            os.makedirs(browser_dir)
        else:
            os.makedirs(os.path.join(box.root, install))
        manifest = os.path.join(browser_dir, sub, HOST_NAME + ".json")

        done = box.run(*args, "--extension-id", ID_A, "--host", box.hosts[0])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.check_manifest(manifest, box.hosts[0], [ID_A])
        # Only this browser's folder got a manifest.
        self.assertEqual(box.all_manifests(), [manifest])

        # Registering again follows a moved host and the new set of ids.
        done = box.run(*args, "--extension-id", ID_B, "--extension-id", ID_A, "--host", box.hosts[1])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.check_manifest(manifest, box.hosts[1], [ID_B, ID_A])
        self.assertEqual(box.all_manifests(), [manifest])
        self.assertEqual(os.listdir(os.path.dirname(manifest)), [HOST_NAME + ".json"])  # no temp left

        # Another host's manifest in the same folder survives the uninstall.
        other = os.path.join(os.path.dirname(manifest), "com.example.other.json")
        with open(other, "w") as f:
            f.write("{}")
        done = box.run(*args, "--uninstall")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(manifest))
        self.assertTrue(os.path.exists(other))
        self.assertTrue(os.path.isdir(browser_dir))


class RegisterOptions(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()
        self.chromium = os.path.join(self.box.home, ".config", "chromium")
        os.makedirs(self.chromium)
        self.manifest = os.path.join(self.chromium, "NativeMessagingHosts", HOST_NAME + ".json")

    def tearDown(self):
        self.box.close()

    def test_refusals_write_nothing(self):
        host = self.box.hosts[0]
        plain = os.path.join(self.box.dir, "plain")
        with open(plain, "w") as f:
            f.write("not a program")
        cases = [
            ("no extension id", ["--host", host]),
            ("wildcard id", ["--extension-id", "*", "--host", host]),
            ("origin instead of id", ["--extension-id", f"chrome-extension://{ID_A}/", "--host", host]),
            ("upper-case id", ["--extension-id", ID_A.upper(), "--host", host]),
            ("short id", ["--extension-id", ID_A[:31], "--host", host]),
            ("letter beyond p", ["--extension-id", "q" * 32, "--host", host]),
            ("missing host", ["--extension-id", ID_A, "--host", host + ".missing"]),
            ("host not executable", ["--extension-id", ID_A, "--host", plain]),
            ("host is a folder", ["--extension-id", ID_A, "--host", self.box.dir]),
            ("no host beside the script", ["--extension-id", ID_A]),
            ("missing browser dir", ["--extension-id", ID_A, "--host", host,
                                     "--browser-dir", os.path.join(self.box.dir, "nope")]),
            ("unknown option", ["--extension-id", ID_A, "--host", host, "--user"]),
            ("unknown system", ["--extension-id", ID_A, "--host", host, "--os", "windows"]),
        ]
        for name, args in cases:
            with self.subTest(name):
                done = self.box.run(*args)
                self.assertNotEqual(done.returncode, 0)
                self.assertTrue(done.stderr)
                self.assertEqual(self.box.all_manifests(), [])

    def test_no_browser_found_is_a_failure(self):
        shutil.rmtree(self.chromium)
        done = self.box.run("--extension-id", ID_A, "--host", self.box.hosts[0])
        self.assertEqual(done.returncode, 3)  # install.sh tells "none found" from a failure
        self.assertIn("--browser-dir", done.stderr)
        self.assertEqual(self.box.all_manifests(), [])

    def test_every_browser_found_is_registered(self):
        for browser in ("google-chrome", "BraveSoftware/Brave-Browser", "vivaldi"):
            os.makedirs(os.path.join(self.box.home, ".config", browser))
        done = self.box.run("--extension-id", ID_A, "--host", self.box.hosts[0])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(self.box.all_manifests()), 4)
        done = self.box.run("--uninstall")
        self.assertEqual(self.box.all_manifests(), [])

    def test_browser_dir_only(self):
        profiles = [os.path.join(self.box.dir, p) for p in ("profile one", "profile-two")]
        for p in profiles:
            os.makedirs(p)
        args = ["--extension-id", ID_A, "--host", self.box.hosts[0]]
        for p in profiles:
            args += ["--browser-dir", p]
        done = self.box.run(*args)
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = [os.path.join(p, "NativeMessagingHosts", HOST_NAME + ".json") for p in profiles]
        # The user's own chromium folder is left alone.
        self.assertEqual(self.box.all_manifests(), sorted(expected))
        done = self.box.run("--uninstall", "--browser-dir", profiles[0])
        self.assertEqual(self.box.all_manifests(), [expected[1]])

    def test_relative_host_and_repeated_id(self):
        folder = os.path.dirname(self.box.hosts[0])
        done = self.box.run("--extension-id", ID_A, "--extension-id", ID_A,
                            "--host", "./TandelCloudExtension", cwd=folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.manifest) as f:
            manifest = json.load(f)
        self.assertEqual(manifest["path"], self.box.hosts[0])
        self.assertEqual(manifest["allowed_origins"], [f"chrome-extension://{ID_A}/"])

    def test_host_path_with_json_and_pattern_characters(self):
        folder = os.path.join(self.box.dir, 'odd "quoted" \\ & @PATH@ 患者')
        os.makedirs(folder)
        host = os.path.join(folder, "TandelCloudExtension")
        shutil.copy(self.box.hosts[0], host)
        done = self.box.run("--extension-id", ID_A, "--host", host)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.manifest, encoding="utf-8") as f:
            self.assertEqual(json.load(f)["path"], host)

    def test_installed_layout_finds_host_and_template(self):
        top = os.path.dirname(os.path.dirname(SCRIPT))
        # (layout, folder of register.sh and the host, folder of the template)
        layouts = [
            # A prefix and the Debian package: lib/ and share/.
            ("prefix", os.path.join("usr", "lib", "tandel-cloud-extension"),
             os.path.join("usr", "share", "tandel-cloud-extension")),
            # The macOS package: one folder holds everything.
            ("one folder", os.path.join("Library", "Application Support", "TandelCloudExtension"),
             os.path.join("Library", "Application Support", "TandelCloudExtension")),
        ]
        for layout, lib_rel, share_rel in layouts:
            with self.subTest(layout):
                shutil.rmtree(os.path.join(self.chromium, "NativeMessagingHosts"), ignore_errors=True)
                lib = os.path.join(self.box.dir, layout, lib_rel)
                share = os.path.join(self.box.dir, layout, share_rel)
                os.makedirs(lib)
                os.makedirs(share, exist_ok=True)
                shutil.copy(SCRIPT, lib)
                shutil.copy(self.box.hosts[0], lib)
                shutil.copy(os.path.join(top, "packaging", "native-messaging-host.json.in"), share)
                env = {"PATH": os.environ["PATH"], "HOME": self.box.home, **SHELL_ENV}
                done = subprocess.run(command(os.path.join(lib, "register.sh"), "--extension-id", ID_A),
                                      env=env, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                with open(self.manifest) as f:
                    self.assertEqual(json.load(f)["path"], os.path.join(lib, "TandelCloudExtension"))

    def test_manifest_for_a_host_installed_later(self):
        # Packaging writes the manifest before the host exists at its path.
        host = "/Library/Application Support/TandelCloudExtension/TandelCloudExtension"
        done = self.box.run("--manifest", "--host", host, "--extension-id", ID_A,
                            "--extension-id", ID_B, "--extension-id", ID_A)
        self.assertEqual(done.returncode, 0, done.stderr)
        manifest = json.loads(done.stdout)
        self.assertEqual(manifest, {
            "name": HOST_NAME, "description": manifest["description"], "path": host, "type": "stdio",
            "allowed_origins": [f"chrome-extension://{ID_A}/", f"chrome-extension://{ID_B}/"]})
        self.assertEqual(self.box.all_manifests(), [])

        cases = [
            ("relative host", ["--host", "TandelCloudExtension", "--extension-id", ID_A]),
            ("no host", ["--extension-id", ID_A]),
            ("no extension id", ["--host", host]),
            ("bad extension id", ["--host", host, "--extension-id", "q" * 32]),
            ("with --system", ["--system", "--host", host, "--extension-id", ID_A]),
            ("with --uninstall", ["--uninstall", "--host", host]),
            ("with --check", ["--check", "--host", host, "--extension-id", ID_A]),
            ("control character", ["--host", host + "\n", "--extension-id", ID_A]),
        ]
        for name, args in cases:
            with self.subTest(name):
                done = self.box.run("--manifest", *args)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(done.stdout, "")
                self.assertTrue(done.stderr)
                self.assertEqual(self.box.all_manifests(), [])

    def test_system_level_without_any_browser(self):
        done = self.box.run("--system", "--extension-id", ID_A, "--host", self.box.hosts[0])
        self.assertEqual(done.returncode, 3)
        self.assertEqual(self.box.all_manifests(), [])

    def test_uninstall_with_nothing_registered(self):
        done = self.box.run("--uninstall")
        self.assertEqual(done.returncode, 0, done.stderr)

    def test_help(self):
        done = self.box.run("--help")
        self.assertEqual(done.returncode, 0)
        self.assertIn("--extension-id", done.stderr)
        self.assertIn("--check", done.stderr)
        self.assertFalse(any(line.startswith("#") for line in done.stderr.splitlines()), done.stderr)


class BrowserFoundByItsProgram(unittest.TestCase):
    """A browser installed but never started has no folder yet: its program
    alone makes it count, and its manifest folder is made."""

    def test_program_without_folder(self):
        cases = [
            ("linux", "usr/bin/chromium", "file", ".config/chromium"),
            ("linux", "usr/lib/chromium", "dir", ".config/chromium"),
            ("linux", "usr/bin/google-chrome-stable", "file", ".config/google-chrome"),
            ("linux", "opt/google/chrome", "dir", ".config/google-chrome"),
            ("linux", "usr/bin/brave-browser", "file", ".config/BraveSoftware/Brave-Browser"),
            ("linux", "opt/microsoft/msedge", "dir", ".config/microsoft-edge"),
            ("linux", "usr/local/bin/vivaldi-stable", "file", ".config/vivaldi"),
            ("darwin", "Applications/Chromium.app", "dir", "Library/Application Support/Chromium"),
            ("darwin", "Applications/Brave Browser.app", "dir", "Library/Application Support/Google/Chrome"),
        ]
        for os_name, program, kind, folder in cases:
            with self.subTest(program=program, os=os_name):
                box = Sandbox()
                try:
                    path = os.path.join(box.root, program)
                    if kind == "dir":
                        os.makedirs(path)
                    else:
                        os.makedirs(os.path.dirname(path))
                        with open(path, "w") as f:
                            f.write("#!/bin/sh\n")
                        os.chmod(path, 0o755)
                    done = box.run("--os", os_name, "--extension-id", ID_A, "--host", box.hosts[0])
                    self.assertEqual(done.returncode, 0, done.stderr)
                    manifest = os.path.join(box.home, folder, "NativeMessagingHosts", HOST_NAME + ".json")
                    self.assertEqual(box.all_manifests(), [manifest])
                    # Uninstalling takes the folders it made for the browser with it.
                    done = box.run("--os", os_name, "--uninstall")
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertFalse(os.path.exists(os.path.join(box.home, folder)))
                finally:
                    box.close()


class LocaleUmaskAndPaths(unittest.TestCase):
    def setUp(self):
        self.box = Sandbox()

    def tearDown(self):
        self.box.close()

    def test_system_level_under_every_umask_and_locale(self):
        os.makedirs(os.path.join(self.box.root, "usr", "lib", "chromium"))
        folder = os.path.join(self.box.root, "opt", "患者 tools")
        os.makedirs(folder)
        host = os.path.join(folder, "TandelCloudExtension")
        shutil.copy(self.box.hosts[0], host)
        for umask in (0o000, 0o027, 0o077):
            for locale in ("C", "C.UTF-8", "ja_JP.UTF-8"):
                with self.subTest(umask=oct(umask), locale=locale):
                    shutil.rmtree(os.path.join(self.box.root, "etc"), ignore_errors=True)
                    done = self.box.run("--os", "linux", "--system", "--extension-id", ID_A, "--host", host,
                                        env={"LC_ALL": locale, "LANG": locale}, umask=umask)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    # Every user's browser reads the folders; no one else can change them.
                    for sub in ("etc", "etc/chromium", "etc/chromium/native-messaging-hosts"):
                        mode = os.stat(os.path.join(self.box.root, sub)).st_mode & 0o777
                        self.assertEqual(mode, 0o755, sub)
                    manifest = os.path.join(self.box.root, "etc/chromium/native-messaging-hosts",
                                            HOST_NAME + ".json")
                    self.assertEqual(os.stat(manifest).st_mode & 0o777, 0o644)
                    with open(manifest, encoding="utf-8") as f:
                        self.assertEqual(json.load(f)["path"], host)

    def test_pipe_in_config_folder(self):
        xdg = os.path.join(self.box.dir, "a|b", "config")
        os.makedirs(os.path.join(xdg, "chromium"))
        done = self.box.run("--os", "linux", "--extension-id", ID_A, "--host", self.box.hosts[0],
                            env={"XDG_CONFIG_HOME": xdg})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.box.all_manifests(),
                         [os.path.join(xdg, "chromium", "NativeMessagingHosts", HOST_NAME + ".json")])

    def test_non_utf8_host_path_is_refused(self):
        os.makedirs(os.path.join(self.box.home, ".config", "chromium"))
        folder = os.path.join(os.fsencode(self.box.dir), b"\xff\xfe-latin1-\xe9")
        try:
            os.makedirs(folder)
        except OSError as e:
            # APFS stores only UTF-8 names: there such a host cannot exist.
            self.skipTest(f"this file system refuses the name: {e}")
        host = os.path.join(folder, b"TandelCloudExtension")
        shutil.copy(self.box.hosts[0], host)
        env = {b"PATH": os.environb[b"PATH"], b"HOME": os.fsencode(self.box.home),
               **{os.fsencode(k): os.fsencode(v) for k, v in SHELL_ENV.items()}}
        done = subprocess.run(command(SCRIPT, "--os", "linux", "--extension-id", ID_A, "--host", host),
                              env=env, capture_output=True)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"UTF-8", done.stderr)
        self.assertEqual(self.box.all_manifests(), [])

    def test_exported_cdpath_does_not_move_the_script(self):
        # The installed layout, and a decoy one that CDPATH would lead cd to.
        for name in ("real", "decoy"):
            lib = os.path.join(self.box.root, name, "lib", "tandel-cloud-extension")
            share = os.path.join(self.box.root, name, "share", "tandel-cloud-extension")
            os.makedirs(lib)
            os.makedirs(share)
            shutil.copy(SCRIPT, lib)
            shutil.copy(self.box.hosts[0], lib)
            top = os.path.dirname(os.path.dirname(SCRIPT))
            shutil.copy(os.path.join(top, "packaging", "native-messaging-host.json.in"), share)
        os.makedirs(os.path.join(self.box.home, ".config", "chromium"))
        real = os.path.join(self.box.root, "real")
        done = self.box.run("--os", "linux", "--extension-id", ID_A, cwd=real,
                            script="lib/tandel-cloud-extension/register.sh",
                            env={"CDPATH": os.path.join(self.box.root, "decoy")})
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(self.box.all_manifests()[0], encoding="utf-8") as f:
            self.assertEqual(json.load(f)["path"],
                             os.path.join(real, "lib", "tandel-cloud-extension", "TandelCloudExtension"))


@unittest.skipUnless(os.geteuid() == 0, "sets owners, needs root")
class SystemLevelRefusals(unittest.TestCase):
    """What would let one user replace the program every user's browser
    starts is refused, with the reason, and nothing is written."""

    NOBODY = 65534

    def test_refusals(self):
        def owned_by_nobody(box, host):
            os.chown(host, self.NOBODY, -1)
            return host, "belongs to nobody"

        def folder_owned_by_nobody(box, host):
            os.chown(os.path.dirname(host), self.NOBODY, -1)
            return os.path.dirname(host), "belongs to nobody"

        def folder_group_writable(box, host):
            os.chmod(os.path.dirname(host), 0o775)
            return os.path.dirname(host), "writable by others"

        def parent_world_writable(box, host):
            os.chmod(os.path.join(box.root, "opt"), 0o777)
            return os.path.join(box.root, "opt"), "writable by others"

        def host_world_writable(box, host):
            os.chmod(host, 0o757)
            return host, "writable by others"

        def folder_closed_to_others(box, host):
            # As /root/.local is: only root could start the host.
            os.chmod(os.path.dirname(host), 0o700)
            return os.path.dirname(host), "cannot reach"

        for setup in (owned_by_nobody, folder_owned_by_nobody, folder_group_writable,
                      parent_world_writable, host_world_writable, folder_closed_to_others):
            with self.subTest(setup.__name__):
                box = Sandbox()
                try:
                    os.chmod(box.root, 0o755)
                    os.makedirs(os.path.join(box.root, "usr", "lib", "chromium"))
                    path, reason = setup(box, box.hosts[0])
                    done = box.run("--os", "linux", "--system", "--extension-id", ID_A,
                                   "--host", box.hosts[0])
                    self.assertEqual(done.returncode, 1, done.stdout)
                    self.assertIn(f"{path} ", done.stderr)
                    self.assertIn(reason, done.stderr)
                    self.assertEqual(box.all_manifests(), [])
                    self.assertFalse(os.path.exists(os.path.join(box.root, "etc")))
                finally:
                    box.close()

    def test_root_refuses_another_users_profile(self):
        box = Sandbox()
        try:
            os.chown(box.home, self.NOBODY, -1)
            os.makedirs(os.path.join(box.root, "usr", "lib", "chromium"))
            done = box.run("--os", "linux", "--extension-id", ID_A, "--host", box.hosts[0])
            self.assertEqual(done.returncode, 1)
            self.assertIn("belongs to nobody", done.stderr)
            self.assertEqual(os.listdir(box.home), [])
        finally:
            box.close()


class CheckEveryProblem(unittest.TestCase):
    """register.sh --check over broken set-ups, with the real programs
    installed in a temporary prefix and started as the browser starts them."""

    def setUp(self):
        if not HOST_ARGS:
            self.skipTest("needs --host and --helper (the built programs)")
        self.box = Sandbox()
        self.lib = os.path.join(self.box.root, "usr", "lib", "tandel-cloud-extension")
        share = os.path.join(self.box.root, "usr", "share", "tandel-cloud-extension")
        os.makedirs(self.lib)
        os.makedirs(share)
        top = os.path.dirname(os.path.dirname(SCRIPT))
        for f in (HOST_ARGS["host"], HOST_ARGS["helper"], SCRIPT, os.path.join(top, "scripts", "register_check.py")):
            shutil.copy(f, self.lib)
        shutil.copy(os.path.join(top, "packaging", "native-messaging-host.json.in"), share)
        self.host = os.path.join(self.lib, "TandelCloudExtension")
        self.helper = os.path.join(self.lib, "TandelCloudExtensionPrintHelper")
        os.makedirs(os.path.join(self.box.home, ".config", "chromium"))
        self.manifest = os.path.join(self.box.home, ".config", "chromium", "NativeMessagingHosts",
                                     HOST_NAME + ".json")
        done = self.box.run("--os", "linux", "--extension-id", ID_A, "--host", self.host)
        self.assertEqual(done.returncode, 0, done.stderr)

    def tearDown(self):
        self.box.close()

    def check(self, *extra, installed=False):
        script = os.path.join(self.lib, "register.sh") if installed else None
        env = {k: os.environ[k] for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS")
               if k in os.environ}
        return self.box.run("--os", "linux", "--check", "--timeout", "8", *extra, script=script, env=env)

    def edit_manifest(self, **members):
        with open(self.manifest, encoding="utf-8") as f:
            data = json.load(f)
        data.update(members)
        with open(self.manifest, "w", encoding="utf-8") as f:
            json.dump(data, f)

    def snapshot(self):
        """Every file outside the host's own state folders: --check writes none."""
        files = {}
        for top, subdirs, names in os.walk(self.box.dir):
            subdirs[:] = [d for d in subdirs if d not in (".TandelCloudExtension",)]
            for n in names:
                path = os.path.join(top, n)
                if os.path.commonpath([path, self.box.home]) == self.box.home and \
                        not path.startswith(os.path.join(self.box.home, ".config")):
                    continue  # the host's shared folders, made at every start
                st = os.lstat(path)
                files[path] = (st.st_mode, st.st_size, st.st_mtime_ns)
        return files

    def test_good_setup_from_source_and_installed_copy(self):
        for installed in (False, True):
            with self.subTest(installed=installed):
                before = self.snapshot()
                done = self.check("--extension-id", ID_A, installed=installed)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertRegex(done.stdout, rf"host {re.escape(self.host)}: version 1\.0\.8 build 1, "
                                              r"answered in \d+ ms")
                self.assertIn(f"print helper {self.helper}: ok", done.stdout)
                # Browsers not installed are shown, and are no problem.
                self.assertIn("no browser", done.stdout)
                self.assertNotIn("problem:", done.stdout)
                self.assertEqual(self.snapshot(), before)

    def test_each_broken_setup_named_with_its_fix(self):
        def missing_manifest():
            os.remove(self.manifest)
            return self.manifest, "register.sh --extension-id " + ID_A

        def bad_json():
            with open(self.manifest, "a") as f:
                f.write("}")
            return self.manifest, "write it anew"

        def wrong_name():
            self.edit_manifest(name="jp.tandel.other")
            return self.manifest, "write it anew"

        def relative_path():
            self.edit_manifest(path="TandelCloudExtension")
            return self.manifest, "--host /absolute/path"

        def moved_host():
            os.rename(self.host, moved)
            return self.manifest, "--host /where/it/is/now"

        def host_without_exec_bit():
            os.chmod(self.host, 0o644)
            return self.host, f"chmod 755 {self.host}"

        def wrong_id():
            self.box.run("--os", "linux", "--extension-id", ID_B, "--host", self.host)
            return self.manifest, "register.sh --extension-id " + ID_A

        def helper_missing():
            os.remove(self.helper)
            return self.helper, "reinstall"

        def host_that_does_not_answer():
            self.edit_manifest(path=standin)
            return standin, "TandelCloudExtension.log"

        for broken in (missing_manifest, bad_json, wrong_name, relative_path, moved_host,
                       host_without_exec_bit, wrong_id, helper_missing, host_that_does_not_answer):
            with self.subTest(broken.__name__):
                self.tearDown()
                self.setUp()
                # Beside the helper, so that only its silence is wrong.
                standin = os.path.join(self.lib, "standin-host")
                with open(standin, "w") as f:
                    f.write("#!/bin/sh\nexec sleep 600\n")  # starts, never answers
                os.chmod(standin, 0o755)
                moved = self.host + ".moved"
                path, fix = broken()
                before = self.snapshot()
                done = self.check("--extension-id", ID_A)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                problems = [line for line in done.stdout.splitlines() if line.startswith("problem: ")]
                self.assertEqual(len(problems), 1, done.stdout)
                self.assertTrue(problems[0].startswith(f"problem: {path}: "), problems[0])
                self.assertIn("fix: ", problems[0])
                self.assertIn(fix, problems[0])
                self.assertEqual(self.snapshot(), before)


class PropertyLists(unittest.TestCase):
    """The property lists embedded into the programs on Apple builds."""

    def test_values(self):
        import plistlib

        top = os.path.join(os.path.dirname(os.path.abspath(SCRIPT)), "..")
        cases = [
            ("info.plist", "TandelCloudExtension", "VOZIZEzureza", "1.0.8", "1"),
            ("helper_info.plist", "TandelCloudExtensionPrintHelper", "ZIDAREvaruzurizazezi", "1.0.3", "2"),
        ]
        for name, program, display, short, build in cases:
            with self.subTest(name):
                with open(os.path.join(top, "mac", name), "rb") as f:
                    plist = plistlib.load(f)
                self.assertEqual(plist["CFBundleDevelopmentRegion"], "ja_JP")
                self.assertEqual(plist["CFBundleDisplayName"], display)
                self.assertEqual(plist["CFBundleInfoDictionaryVersion"], "6.0")
                self.assertEqual(plist["CFBundleShortVersionString"], short)
                self.assertEqual(plist["CFBundleVersion"], build)
                self.assertEqual(plist["CFBundleExecutable"], program)
                self.assertRegex(plist["CFBundleIdentifier"], r"^[a-z]+\.[a-z]+\.[A-Za-z]+$")
        # The host reports the same version and build that its list carries.
        with open(os.path.join(top, "src", "host", "version.h")) as f:
            version = f.read()
        self.assertIn('kVersion = "1.0.8"', version)
        self.assertIn('kBuild = "1"', version)


def main():
    global SCRIPT
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--host")
    parser.add_argument("--helper")
    parser.add_argument("--shell")
    parser.add_argument("--bash-compat")
    args, rest = parser.parse_known_args()
    SCRIPT = os.path.abspath(args.script)
    if args.shell:
        SHELL.append(args.shell)
    if args.bash_compat:
        SHELL_ENV["BASH_COMPAT"] = args.bash_compat
    if args.host:
        HOST_ARGS.update(host=os.path.abspath(args.host), helper=os.path.abspath(args.helper))
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
