#!/usr/bin/env python3
"""The host as a real Chromium starts it.

Starts Debian's chromium headless with the probe extension of extension/,
registers the host for that profile with scripts/register.sh --browser-dir,
and drives the extension's service worker over the DevTools protocol (on a
pipe, no TCP port, no network). Every check goes through the browser: the
extension connects with chrome.runtime.connectNative and sees the host's
replies as the browser delivered them.

    browser_e2e.py --host BIN/TandelCloudExtension --register scripts/register.sh
                   --extension tests/e2e/extension [--chromium PATH]
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

EXTENSION_ID = "joanpfdppafadkmgaldfglkafcdijbcd"
OTHER_ID = "aaaabbbbccccddddeeeeffffgggghhhh"
HOST_NAME = "jp.tandel.cloud_extension"
FRAME_LIMIT = 1048576

ARGS = None  # set in main()


class DevTools:
    """The DevTools protocol over the browser's pipe: NUL-terminated JSON,
    commands on one fd, answers and events on the other."""

    def __init__(self, to_browser, from_browser):
        self._out = os.fdopen(to_browser, "wb", buffering=0)
        self._in = os.fdopen(from_browser, "rb", buffering=0)
        self._next_id = 0
        self._lock = threading.Condition()  # guards _answers, _events, _closed
        self._answers = {}
        self._events = []
        self._closed = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()

    def _read(self):
        pending = b""
        while True:
            chunk = self._in.read(1 << 20)
            if not chunk:
                break
            pending += chunk
            while b"\0" in pending:
                raw, pending = pending.split(b"\0", 1)
                message = json.loads(raw)
                with self._lock:
                    if "id" in message:
                        self._answers[message["id"]] = message
                    else:
                        self._events.append(message)
                    self._lock.notify_all()
        with self._lock:
            self._closed = True
            self._lock.notify_all()

    def call(self, method, params=None, session=None, timeout=30):
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        command = {"id": ident, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        self._out.write(json.dumps(command).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self._lock:
            while ident not in self._answers:
                left = deadline - time.monotonic()
                if left <= 0 or self._closed:
                    raise TimeoutError(f"no answer to {method}")
                self._lock.wait(left)
            answer = self._answers.pop(ident)
        if "error" in answer:
            raise RuntimeError(f"{method}: {answer['error']}")
        return answer.get("result", {})

    def wait_event(self, predicate, timeout=30):
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for event in self._events:
                    if predicate(event):
                        self._events.remove(event)
                        return event
                left = deadline - time.monotonic()
                if left <= 0 or self._closed:
                    raise TimeoutError("event did not come")
                self._lock.wait(left)


class Browser:
    """chromium headless with the probe extension, in a folder of its own."""

    def __init__(self, root, own_profile=True):
        """own_profile: a profile folder of its own, whose NativeMessagingHosts
        is then the only user-level manifest folder read; else the folder a
        user's chromium uses, ~/.config/chromium (named, because headless
        chromium would otherwise take a temporary one), which may not exist yet."""
        self.root = root
        self.home = os.path.join(root, "home")
        os.makedirs(self.home, exist_ok=True)
        if own_profile:
            self.profile = os.path.join(root, "profile")
            os.makedirs(self.profile)
        else:
            self.profile = os.path.join(self.home, ".config", "chromium")
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "TMPDIR": root,
            "LANG": "C.UTF-8",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]
        self.proc = None
        self.devtools = None
        self.session = None

    def start(self):
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()

        def pipes_at_3_and_4():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        log = open(os.path.join(self.root, "chromium.log"), "wb")
        self.proc = subprocess.Popen(
            [
                ARGS.chromium,
                "--headless=new",
                "--no-first-run",
                "--disable-background-networking",
                "--disable-component-update",
                "--disable-sync",
                "--disable-gpu",
                "--no-sandbox",
                # Containers often give /dev/shm only 64 MB.
                "--disable-dev-shm-usage",
                "--user-data-dir=" + self.profile,
                "--remote-debugging-pipe",
                "--load-extension=" + ARGS.extension,
                "about:blank",
            ],
            env=self.env,
            stdin=subprocess.DEVNULL,
            stdout=log,
            stderr=log,
            preexec_fn=pipes_at_3_and_4,
            pass_fds=(3, 4),
            start_new_session=True,
        )
        log.close()
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.devtools = DevTools(to_browser_w, from_browser_r)

        worker_url = f"chrome-extension://{EXTENSION_ID}/sw.js"
        self.devtools.call("Target.setDiscoverTargets", {"discover": True})
        created = self.devtools.wait_event(
            lambda e: e.get("method") in ("Target.targetCreated", "Target.targetInfoChanged")
            and e["params"]["targetInfo"]["type"] == "service_worker"
            and e["params"]["targetInfo"]["url"] == worker_url
        )
        target = created["params"]["targetInfo"]["targetId"]
        attached = self.devtools.call(
            "Target.attachToTarget", {"targetId": target, "flatten": True}
        )
        self.session = attached["sessionId"]
        # The target exists before its script has run.
        deadline = time.monotonic() + 30
        while self.evaluate("typeof self.openPort") != "function":
            if time.monotonic() > deadline:
                raise TimeoutError("the probe's service worker did not start")
            time.sleep(0.05)

    def evaluate(self, expression, timeout=30):
        result = self.devtools.call(
            "Runtime.evaluate",
            {"expression": expression, "awaitPromise": True, "returnByValue": True},
            session=self.session,
            timeout=timeout,
        )
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def call(self, function, *args, timeout=30):
        text = ", ".join(json.dumps(a, ensure_ascii=False) for a in args)
        return self.evaluate(f"{function}({text})", timeout=timeout)

    def stop(self):
        if self.proc is None:
            return
        try:
            if self.devtools is not None:
                self.devtools.call("Browser.close", timeout=10)
            self.proc.wait(timeout=10)
        except Exception:
            pass
        # The browser's own helpers live in the session it was started in.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()


def register(*args):
    subprocess.run([ARGS.register, *args], check=True, stdout=subprocess.DEVNULL)


def reply_overhead(tab_id):
    """Bytes of a dir_exists reply around an empty value, as the host writes it."""
    body = {"command": "dir_exists", "result": "false", "tabId": tab_id, "value": ""}
    return len(json.dumps(body, separators=(",", ":"), sort_keys=True))


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.02)
    return predicate()


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class BrowserEndToEnd(unittest.TestCase):
    """One browser for the whole class: starting it is the expensive part."""

    @classmethod
    def setUpClass(cls):
        cls.started = time.monotonic()
        cls.root = tempfile.mkdtemp(prefix="tandel-e2e-")
        cls.browser = Browser(cls.root)
        cls.manifest = os.path.join(cls.browser.profile, "NativeMessagingHosts", HOST_NAME + ".json")
        register("--host", ARGS.host, "--extension-id", EXTENSION_ID,
                 "--browser-dir", cls.browser.profile)
        try:
            cls.browser.start()
        except BaseException:
            cls.browser.stop()
            shutil.rmtree(cls.root, ignore_errors=True)
            raise
        cls.log = os.path.join(cls.browser.home, ".TandelCloudExtension", "TandelCloudExtension.log")

    @classmethod
    def tearDownClass(cls):
        cls.browser.stop()
        print(f"\nbrowser end-to-end run: {time.monotonic() - cls.started:.2f} s", file=sys.stderr)
        if os.environ.get("TANDEL_KEEP_E2E"):
            print(f"kept {cls.root}", file=sys.stderr)
        else:
            shutil.rmtree(cls.root, ignore_errors=True)

    def setUp(self):
        # Every case starts from the real host registered for our extension.
        register("--host", ARGS.host, "--extension-id", EXTENSION_ID,
                 "--browser-dir", self.browser.profile)

    def tearDown(self):
        self.browser.call("closePort")

    def open(self):
        self.assertTrue(self.browser.call("openPort", HOST_NAME))

    def ask(self, message, timeout_ms=10000):
        self.assertTrue(self.browser.call("post", message))
        answer = self.browser.call("next", timeout_ms, timeout=timeout_ms / 1000 + 10)
        self.assertIn("message", answer, f"no reply to {message}: {answer}")
        return answer["message"]

    def wrapper_host(self, name):
        """A host program that runs the real host and records its arguments
        and exit status, for what the browser alone does not show."""
        folder = os.path.join(self.root, name)
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "host.sh")
        with open(path, "w") as f:
            f.write(
                "#!/bin/sh\n"
                f'printf "%s\\n" "$@" > "{folder}/args"\n'
                f'"{ARGS.host}" "$@"\n'
                f'echo $? > "{folder}/status.tmp" && mv "{folder}/status.tmp" "{folder}/status"\n'
            )
        os.chmod(path, 0o755)
        return folder, path

    def test_replies_round_trip_through_the_browser(self):
        self.open()
        reply = self.ask({"command": "extension_version_check", "tabId": "7"})
        self.assertEqual(
            reply, {"command": "extension_version_check", "tabId": "7", "version": "1.0.8", "build": "1"}
        )
        reply = self.ask({"command": "init", "tabId": "7"})
        self.assertEqual(
            reply,
            {"command": "init", "tabId": "7", "version": "1.0.8", "build": "1",
             "useTmpDir": "true", "handle": "0"},
        )
        present = os.path.join(self.browser.home, "患者 <&> データ")
        os.makedirs(present)
        for value, result in ((present, "true"), (present + "/存在しない<&>", "false")):
            with self.subTest(value=value):
                reply = self.ask({"tabId": "7", "command": "dir_exists", "value": value})
                self.assertEqual(
                    reply, {"command": "dir_exists", "tabId": "7", "value": value, "result": result}
                )

    def test_shared_folder_check_answered_by_the_host(self):
        # The host's first start made the default shared folder.
        self.open()
        reply = self.ask({"command": "densho", "tabId": "7", "sessionId": "s1", "appKey": "k",
                          "request": "shared_folder_check"})
        self.assertEqual(
            reply, {"request": "shared_folder_check", "command": "densho_response", "result": "true"}
        )
        # Without the folder the same question is answered "false".
        shared = os.path.join(self.browser.home, "VadideRededUdoviroraDivode")
        shutil.rmtree(shared)
        try:
            reply = self.ask({"command": "densho", "tabId": "7", "sessionId": "s1", "appKey": "k",
                              "request": "shared_folder_check"})
            self.assertEqual(
                reply, {"request": "shared_folder_check", "command": "densho_error", "result": "false"}
            )
        finally:
            os.makedirs(shared, exist_ok=True)

    def test_reply_at_the_frame_limit(self):
        self.open()
        overhead = reply_overhead("7")
        # Exactly the limit: delivered whole.
        self.assertTrue(self.browser.call("postFiller", "dir_exists", "7", FRAME_LIMIT - overhead))
        answer = self.browser.call("nextSummary", 20000, timeout=40)
        self.assertIn("message", answer, answer)
        self.assertEqual(answer["message"]["valueLength"], FRAME_LIMIT - overhead)
        self.assertTrue(answer["message"]["valueIsAllA"])
        self.assertEqual(answer["message"]["result"], "false")
        # One byte more: the host writes nothing and says why in its log.
        self.assertTrue(self.browser.call("postFiller", "dir_exists", "7", FRAME_LIMIT - overhead + 1))
        answer = self.browser.call("next", 2000, timeout=20)
        self.assertEqual(answer, {"timeout": True})
        self.assertTrue(wait_for(lambda: f"Message of {FRAME_LIMIT + 1} bytes exceeds" in read(self.log), 5),
                        read(self.log))
        # The connection is still up.
        reply = self.ask({"command": "extension_version_check", "tabId": "8"})
        self.assertEqual(reply["version"], "1.0.8")

    def test_disconnect_ends_the_host_with_status_0(self):
        folder, wrapper = self.wrapper_host("disconnect")
        register("--host", wrapper, "--extension-id", EXTENSION_ID, "--browser-dir", self.browser.profile)
        with open(self.manifest) as f:
            self.assertEqual(json.load(f)["path"], wrapper)  # re-registration moved the path
        self.open()
        self.assertEqual(self.ask({"command": "extension_version_check"})["build"], "1")
        # The browser names the caller's origin; the host takes no notice of it.
        self.assertEqual(read(os.path.join(folder, "args")), f"chrome-extension://{EXTENSION_ID}/\n")
        closed = time.monotonic()
        self.assertTrue(self.browser.call("closePort"))
        status = os.path.join(folder, "status")
        self.assertTrue(wait_for(lambda: os.path.exists(status), 5), "the host did not end")
        print(f"\nhost ended {1000 * (time.monotonic() - closed):.0f} ms after the disconnect",
              file=sys.stderr)
        self.assertEqual(read(status), "0\n")

    def test_manifest_without_our_extension_is_refused(self):
        folder, wrapper = self.wrapper_host("refused")
        register("--host", wrapper, "--extension-id", OTHER_ID, "--browser-dir", self.browser.profile)
        self.open()
        self.browser.call("post", {"command": "extension_version_check"})
        answer = self.browser.call("next", 5000, timeout=20)
        self.assertEqual(answer, {"disconnected": "Access to the specified native messaging host is forbidden."})
        self.assertFalse(os.path.exists(os.path.join(folder, "args")), "the host was started")


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    parser.add_argument("--register", required=True)
    parser.add_argument("--extension", required=True)
    parser.add_argument("--chromium", default="/usr/lib/chromium/chromium")
    ARGS, rest = parser.parse_known_args()
    ARGS.host = os.path.abspath(ARGS.host)
    ARGS.extension = os.path.abspath(ARGS.extension)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
