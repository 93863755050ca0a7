#!/usr/bin/env python3
"""What the browsers will find: run by register.sh --check, which names the
folders of every browser and whether that browser is installed.

For every folder: the manifest, its JSON and every member the browser reads;
then the host started as a browser starts it (the origin as its argument, in
its own folder, with the user's HOME), asked extension_version_check; then the
print helper beside it. Writes nothing. Status 1 when anything is wrong.
"""

import argparse
import json
import os
import select
import signal
import struct
import subprocess
import sys
import time

HELPER = "TandelCloudExtensionPrintHelper"


class Report:
    def __init__(self, ids, command):
        self.ids = ids
        self.command = command
        self.problems = []

    def register_command(self, level):
        ids = " ".join(f"--extension-id {i}" for i in self.ids) or "--extension-id ID"
        system = " --system" if level == "system" else ""
        prefix = "sudo " if level == "system" else ""
        return f"{prefix}{self.command}{system} {ids}"

    def problem(self, path, what, fix):
        self.problems.append(f"{path}: {what}; fix: {fix}")


def check_manifest(report, name, level, present, folder, hosts, elsewhere):
    """One row of the table: each cell "ok", "-" (not reached) or what failed.
    elsewhere: the browser finds a manifest at the other level."""
    manifest = os.path.join(folder, name + ".json")
    cells = {"manifest": "-", "json": "-", "name": "-", "path": "-", "type": "-", "origins": "-"}
    again = report.register_command(level)
    if not os.path.lexists(manifest):
        if present and elsewhere:
            cells["manifest"] = "none"
        elif present:
            cells["manifest"] = "MISSING"
            report.problem(manifest, "no manifest, so the browser does not find the host",
                           f"run {again}")
        else:
            cells["manifest"] = "no browser"
        return cells
    cells["manifest"] = "ok"
    try:
        with open(manifest, "rb") as f:
            data = json.loads(f.read().decode("utf-8"))
        if not isinstance(data, dict):
            raise ValueError("not a JSON object")
    except (OSError, ValueError) as e:
        cells["json"] = "BAD"
        report.problem(manifest, f"not a valid JSON manifest ({e})", f"run {again} to write it anew")
        return cells
    cells["json"] = "ok"

    if data.get("name") == name:
        cells["name"] = "ok"
    else:
        cells["name"] = "WRONG"
        report.problem(manifest, f"\"name\" is {data.get('name')!r} but the file is named {name}.json",
                       f"run {again} to write it anew")

    path = data.get("path")
    if not isinstance(path, str) or not os.path.isabs(path):
        cells["path"] = "RELATIVE"
        report.problem(manifest, f"\"path\" {path!r} is not absolute",
                       f"run {again} --host /absolute/path/to/TandelCloudExtension")
    elif not os.path.isfile(path):
        cells["path"] = "MISSING"
        report.problem(manifest, f"\"path\" names {path}, which does not exist (host moved or removed)",
                       f"reinstall (scripts/install.sh), or run {again} --host /where/it/is/now")
    elif not os.access(path, os.X_OK):
        cells["path"] = "NOT EXEC"
        report.problem(path, "the host is not executable", f"run chmod 755 {path}")
    else:
        cells["path"] = "ok"
        hosts.setdefault(path, manifest)

    if data.get("type") == "stdio":
        cells["type"] = "ok"
    else:
        cells["type"] = "WRONG"
        report.problem(manifest, f"\"type\" is {data.get('type')!r}, not \"stdio\"",
                       f"run {again} to write it anew")

    origins = data.get("allowed_origins")
    if not isinstance(origins, list):
        cells["origins"] = "BAD"
        report.problem(manifest, "\"allowed_origins\" is not a list", f"run {again} to write it anew")
    else:
        missing = [i for i in report.ids if f"chrome-extension://{i}/" not in origins]
        if missing:
            cells["origins"] = "NO ID"
            report.problem(manifest, f"\"allowed_origins\" does not allow {', '.join(missing)} "
                           "(the browser says \"Access to the specified native messaging host is forbidden.\")",
                           f"run {again}")
        else:
            cells["origins"] = "ok"
        if origins:
            hosts.setdefault(("origin", path), origins[0])
    return cells


def read_exactly(stream, size, deadline):
    data = b""
    while len(data) < size:
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([stream], [], [], left)
        if not ready:
            return None
        chunk = os.read(stream.fileno(), size - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def ask_version(report, host, manifest, origin, timeout):
    """Starts the host as the browser does and asks its version."""
    started = time.monotonic()
    try:
        proc = subprocess.Popen([host, origin], cwd=os.path.dirname(host), stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                start_new_session=True)
    except OSError as e:
        report.problem(host, f"the host does not start ({e})",
                       "reinstall (scripts/install.sh) and check that the programs run on this system")
        return None
    body = json.dumps({"command": "extension_version_check", "tabId": "0"}).encode()
    reply = None
    try:
        proc.stdin.write(struct.pack("=I", len(body)) + body)
        proc.stdin.flush()
        deadline = started + timeout
        head = read_exactly(proc.stdout, 4, deadline)
        if head is not None:
            (size,) = struct.unpack("=I", head)
            if size <= 1 << 20:
                raw = read_exactly(proc.stdout, size, deadline)
                if raw is not None:
                    reply = json.loads(raw.decode("utf-8"))
    except (OSError, ValueError):
        reply = None
    elapsed = time.monotonic() - started
    try:
        proc.stdin.close()
    except OSError:
        pass
    try:
        proc.wait(timeout=5)
    except subprocess.TimeoutExpired:
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
    if not isinstance(reply, dict) or "version" not in reply:
        log = os.path.join(os.path.expanduser("~"), ".TandelCloudExtension", "TandelCloudExtension.log")
        report.problem(host, f"the host gave no answer to extension_version_check within {timeout:g} s "
                       f"(named in {manifest})",
                       f"see {log}; reinstall (scripts/install.sh) if it is not this program")
        return None
    return reply, elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True)
    parser.add_argument("--extension-id", action="append", default=[])
    parser.add_argument("--folder", nargs=4, action="append", default=[],
                        metavar=("LEVEL", "BROWSER", "PRESENT", "FOLDER"))
    parser.add_argument("--timeout", type=float, default=10)
    parser.add_argument("--register", default="register.sh", help="the command to name in fixes")
    args = parser.parse_args()

    report = Report(args.extension_id, args.register)
    hosts = {}
    rows = []
    any_present = False
    # A browser reads both levels: one manifest for it is enough.
    registered_for = {browser for _, browser, _, folder in args.folder
                      if os.path.lexists(os.path.join(folder, args.name + ".json"))}
    for level, browser, present, folder in args.folder:
        present = present == "yes"
        any_present = any_present or present
        rows.append((level, folder, check_manifest(report, args.name, level, present, folder, hosts,
                                                   browser in registered_for)))

    columns = ["manifest", "json", "name", "path", "type", "origins"]
    width = max([len(f) for _, f, _ in rows] + [6])
    print(f"{'level':<7} {'folder':<{width}}  " + " ".join(f"{c:<10}" for c in columns))
    for level, folder, cells in rows:
        print(f"{level:<7} {folder:<{width}}  " + " ".join(f"{cells[c]:<10}" for c in columns))
    print()

    registered = [h for h in hosts if isinstance(h, str)]
    if not any_present and not registered:
        report.problem("(no manifest folder)", "no browser found and no manifest registered",
                       "install the browser, then run " + report.register_command("user"))
    for host in registered:
        ids = args.extension_id
        origin = f"chrome-extension://{ids[0]}/" if ids else hosts.get(("origin", host),
                                                                      "chrome-extension://unknown/")
        answer = ask_version(report, host, hosts[host], origin, args.timeout)
        if answer is not None:
            reply, elapsed = answer
            print(f"host {host}: version {reply.get('version')} build {reply.get('build')}, "
                  f"answered in {elapsed * 1000:.0f} ms")
        helper = os.path.join(os.path.dirname(host), HELPER)
        if not os.path.isfile(helper):
            report.problem(helper, "the print helper is not beside the host, so nothing prints",
                           "reinstall (scripts/install.sh) so that both programs lie in one folder")
        elif not os.access(helper, os.X_OK):
            report.problem(helper, "the print helper is not executable", f"run chmod 755 {helper}")
        else:
            print(f"print helper {helper}: ok")

    if report.problems:
        print()
        for line in report.problems:
            print("problem: " + line)
        return 1
    print("No problem found.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
