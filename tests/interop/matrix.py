#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The interop matrix: the Linux tool against devices made of real servers, over real links.

Each cell (web server + FTP server, link, path) runs in a network namespace of its own
(scripts/in-netns.sh) holding the PC side; the device (tests/interop/device.py, or the
simulator for --ftp devsim) runs in a namespace of its own inside it, behind the cell's link. The
tool runs with real timers and pauses (no test divisors) and the operator of the fault campaign;
each run is judged by the campaign's judge (scripts/lib/fault_campaign.py): success reported if and
only if the device then runs the package's version, an end within the path's bound, the home
directory at rest, no secret in any output.

Links (tests/interop/links.py): clean, slow, lossy, bad, outage, narrow, synloss.
Paths: demo, reboot, interlude, reset (below).

Usage (normally through scripts/interop.sh):
  matrix.py [--web LIST] [--ftp LIST] [--links LIST] [--paths LIST] [--jobs J] [--bin DIR]
            [--keep DIR] [--doc FILE | --no-doc] [--cells LIST] [--wine | --wine-only]
            [--wine-bin DIR]
  matrix.py --one CELLDIR   (inside a namespace: one cell as CELLDIR/cell.json says)
"""

import argparse
import base64
import concurrent.futures
import datetime
import glob
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(TOP, "scripts", "lib"))
import fault_campaign as campaign  # noqa: E402
import run_harness  # noqa: E402
import journal  # noqa: E402
import links  # noqa: E402

# A real device is judged at real speed: the tool's timers and pauses are not divided, and the
# campaign's bound is computed without its divisors.
campaign.TIMER_DIVISOR = 1
campaign.PAUSE_DIVISOR = 1
REBOOT_S = 3.0
campaign.REBOOT_S = REBOOT_S
# An image that takes a couple of seconds at the tool's pace (about 142,000 bytes/s), so that a
# link's faults and an outage meet the upload.
IMAGE_SIZE = 300000

# The paths: the device's version at start and the package offered (fault_campaign's codes).
PATHS = {
    "demo": ("USB_080902_REL9", "080902_REL9PB"),   # the demo's; a reset to defaults at the end
    "reboot": ("USB_080902_REL9P", "080902_REL9PB"),  # a reboot request at the end
    "interlude": ("USB_080902_REL9", "080902_REL9P"),  # a reboot in the "cd TMP" step
    "reset": ("ADSL_4.1.0.9", "4.1.0.14"),  # a factory default at the end, no removal pass
}
WEB = ["busybox", "lighttpd"]
FTP = ["vsftpd", "proftpd", "pure-ftpd", "devsim"]
# Links whose faults may act at any moment of a run, the last part included: a run that stored
# the firmware but could not confirm it is then no fault of the tool's.
FAULTY_LINKS = {"bad", "outage"}


def tool_defaults():
    """The device and archive passwords the tool uses when none is set (its own defaults, which
    the device is built with; no secret of our own)."""
    for path in glob.glob(os.path.join(TOP, "src", "**", "defaults.h"), recursive=True):
        with open(path) as f:
            text = f.read()
        device = re.search(r'kDefaultDevicePassword\[\] = "([^"]*)"', text)
        archive = re.search(r'kDefaultArchivePassword\[\] = "([^"]*)"', text)
        if device and archive:
            return device.group(1), archive.group(1)
    sys.exit("interop: the tool's default passwords were not found under src/")


# What Wine adds to a Windows cell's bound: the program's and the operator's start in a fresh
# prefix, and the windows' traffic through the Wine server.
WINE_EXTRA_SECONDS = 30
# The Wine cells: the demo path against busybox + vsftpd on these links.
WINE_LINKS = ["clean", "slow"]


def make_cell(web, ftp, link, path, binary, wine_bin=None):
    device, package = PATHS[path]
    code = campaign.path_code(device, package)
    device_password, archive_password = tool_defaults()
    cell = {
        "seed": 0, "web": web, "ftp": ftp, "link": link, "path_name": path,
        "device": device, "package": package, "target": campaign.PACKAGES[package][1],
        "path": code, "schedule": [], "rows": [], "answer_unknown": "No",
        "device_password": device_password, "archive_password": archive_password,
        "bin": binary,
    }
    cell["bound"] = campaign.bound_seconds(cell) + links.EXTRA_SECONDS.get(link, 0)
    if wine_bin:
        cell["wine"] = True
        cell["wine_bin"] = wine_bin
        cell["bound"] += WINE_EXTRA_SECONDS
    return cell


def cell_name(cell):
    return "%s+%s-%s-%s%s" % (cell["web"], cell["ftp"], cell["link"], cell["path_name"],
                              "-wine" if cell.get("wine") else "")


# --- one cell, inside its namespace ----------------------------------------------------------


def measure_rtt(address, port, samples=5):
    """Round trips in ms: the time a TCP connect takes (one SYN and its answer)."""
    times = []
    for _ in range(samples):
        start = time.monotonic()
        try:
            with socket.create_connection((address, port), timeout=5):
                times.append((time.monotonic() - start) * 1000)
        except OSError:
            pass
    return times


def start_device(cell, celldir):
    """The device in a network namespace of its own; the caller moves its interface there."""
    journal_path = os.path.join(celldir, "device.jsonl")
    out = open(os.path.join(celldir, "device.out"), "wb")
    if cell["ftp"] == "devsim":
        setup = ('for i in $(seq 400); do grep -q "^ *dev0:" /proc/self/net/dev && break; sleep 0.05; done; '
                 'ip link set lo up && ip addr add 192.168.1.254/24 dev dev0 && '
                 'ip link set dev0 up && exec "$@"')
        storage = os.path.join(celldir, "device")
        os.makedirs(storage, exist_ok=True)
        command = ["unshare", "-n", "sh", "-c", setup, "devsim",
                   os.path.join(cell["bin"], "flashmoor-devsim"), "--address", "192.168.1.254",
                   "--storage", storage, "--journal", journal_path,
                   "--reboot-seconds", str(REBOOT_S), "--version", cell["device"]]
    else:
        command = ["unshare", "-n", sys.executable, os.path.join(HERE, "device.py"),
                   "--interface", "dev0", "--dir", os.path.join(celldir, "device"),
                   "--web", cell["web"], "--ftp", cell["ftp"], "--version", cell["device"],
                   "--reboot-seconds", str(REBOOT_S), "--journal", journal_path]
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=subprocess.STDOUT, start_new_session=True)
    out.close()
    return process, journal_path


def wait_started(process, journal_path, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        if any(e.get("event") == "start" for e in run_harness.read_journal(journal_path)):
            return True
        time.sleep(0.05)
    return False


def outage_during_upload(cell, celldir, stop, record):
    """Waits for the tool to send its STOR, lets the upload run a second, then drops everything
    for the outage's seconds."""
    debug = os.path.join(celldir, "debug.txt")
    while not stop.is_set():
        if b"STOR vxWorks.z" in campaign.read(debug):
            break
        stop.wait(0.05)
    if stop.wait(1.0):
        return
    record("fault", {"line": 1, "action": "outage", "seconds": links.OUTAGE_SECONDS})
    links.outage_begin()
    stop.wait(links.OUTAGE_SECONDS)
    links.outage_end()
    record("fault", {"line": 1, "action": "outage ends"})


def run_one(celldir):
    if os.environ.get("FLASHMOOR_IN_NETNS") != "1":
        sys.exit("--one runs only inside a private network namespace")
    with open(os.path.join(celldir, "cell.json")) as f:
        cell = json.load(f)
    home = os.path.join(celldir, "home")
    drive = os.path.join(celldir, "drive_c")
    for d in (home, drive):
        os.makedirs(d, exist_ok=True)
    shutil.copyfile(run_harness.NETWORK_REG, os.path.join(celldir, "network.reg"))
    result = {"exit": None, "elapsed": None, "killed": False}
    link = links.Link(cell["link"], celldir)
    device = None
    stop = threading.Event()
    try:
        subprocess.run([os.path.join(TOP, "scripts", "make-demo-package.sh"), "--bin",
                        cell["bin"], "--name", cell["package"], "--image-size", str(IMAGE_SIZE),
                        home], check=True, stdout=subprocess.DEVNULL)
        link.build()
        device, journal_path = start_device(cell, celldir)
        link.attach_device(device.pid)
        if not wait_started(device, journal_path, 30):
            result["error"] = "the device did not start: %s" % campaign.read(
                os.path.join(celldir, "device.out")).decode(errors="replace")[-400:]
            return finish(celldir, result)
        real = cell["ftp"] != "devsim"

        def record(event, fields):
            # The simulator keeps its own journal; the link's entries go to the result then.
            result.setdefault("link_events", []).append(dict(fields, event=event))
            if real:
                journal.append(journal_path, event, fields)
        rtt = measure_rtt("192.168.1.254", 80)
        result["rtt_ms"] = statistics.median(rtt) if rtt else None
        record("link", {"link": cell["link"], "rtt_ms": [round(t, 1) for t in rtt]})
        if cell["link"] in FAULTY_LINKS and cell["link"] != "outage":
            record("fault", {"line": 1, "action": "link", "link": cell["link"]})
        if cell["link"] == "synloss":
            # Armed after the round trips were measured: those connections go outward.
            links.synloss_arm()
        watcher = None
        if cell["link"] == "outage":
            watcher = threading.Thread(target=outage_during_upload,
                                       args=(cell, celldir, stop, record))
            watcher.start()
        if cell.get("wine"):
            operate_wine(cell, celldir, result)
        else:
            campaign.operate(cell, celldir, home, drive, result)
        if cell["link"] == "synloss":
            record("link", {"link": "synloss", "syn_dropped": links.synloss_dropped()})
        stop.set()
        if watcher:
            watcher.join()
        if cell["link"] in FAULTY_LINKS and cell["link"] != "outage":
            record("fault", {"line": 1, "action": "link", "link": cell["link"]})
    except Exception as e:
        result["error"] = "the cell broke: %s" % e
    finally:
        stop.set()
        if device is not None:
            try:
                os.killpg(device.pid, signal.SIGTERM)
                device.wait(timeout=20)
            except (ProcessLookupError, subprocess.TimeoutExpired):
                try:
                    os.killpg(device.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                device.wait()
        link.tear_down()
    return finish(celldir, result)


def finish(celldir, result):
    return campaign.finish(celldir, result)


# --- a Windows cell: Flashmoor.exe under Wine ------------------------------------------------


def operate_wine(cell, celldir, result):
    """Flashmoor.exe under Wine, played by flashmoor-operator.exe (tests/interop/wine_cell.sh),
    in this cell's network namespace: scripts/wine-env.sh is told it already runs in namespaces
    of its own, and gets fresh PID and mount namespaces here (its Xvfb and wineserver end with
    them), the network being the cell's, behind the cell's link."""
    wine_bin = cell["wine_bin"]
    env = dict(os.environ, FLASHMOOR_BIN=wine_bin, FLASHMOOR_IN_WINE_NS="1",
               FLASHMOOR_WINE_CACHE=os.path.join(os.path.dirname(wine_bin), "wine"))
    bound = int(cell["bound"]) + 1
    command = ["unshare", "-p", "-m", "-f", "--kill-child", "--mount-proc",
               os.path.join(TOP, "scripts", "wine-env.sh"), "--",
               os.path.join(HERE, "wine_cell.sh"), celldir, str(bound)]
    with open(os.path.join(celldir, "wine.out"), "wb") as out:
        try:
            subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=out,
                           stderr=subprocess.STDOUT, timeout=3 * bound + 240)
        except subprocess.TimeoutExpired:
            result["killed"] = True
    code = campaign.read(os.path.join(celldir, "code")).decode().strip()
    elapsed = campaign.read(os.path.join(celldir, "elapsed")).decode().strip()
    result["exit"] = int(code) if code.lstrip("-").isdigit() else None
    if elapsed == "killed":
        result["killed"] = True
    try:
        result["elapsed"] = float(elapsed)
    except ValueError:
        result["elapsed"] = None


def judge_wine(cell, celldir):
    """The campaign's four judgements for a Windows run, from what the Windows side leaves: the
    operator's output (the boxes' texts it read, its answers), its exit code (the program's, 1
    for Close; 3 when it gave up), the trace log. (outcome, [violations])"""
    violations = []
    result = run_harness.load_result(celldir)
    if result is None:
        return "broken", ["the run left no result (%s)" % campaign.read(
            os.path.join(celldir, "ns.err")).decode(errors="replace")[-300:]]
    if result.get("error"):
        return "broken", [result["error"]]
    entries = run_harness.read_journal(os.path.join(celldir, "device.jsonl"))
    version, down, stored = cell["device"], False, False
    for e in entries:
        if e["event"] == "boot":
            version, down = e["version"], False
        elif e["event"] == "down":
            down = True
        elif e["event"] == "firmware_image" and e.get("version") == cell["target"]:
            stored = True
    on_target = version == cell["target"] and not down
    stdout = campaign.read(os.path.join(celldir, "out.txt")).decode("utf-8", "replace")
    trace = campaign.read(os.path.join(celldir, "drive_c", "temp", "UpgradeLog.txt"))
    success = "Upgrade Firmware Successfully !" in stdout
    if success and not on_target:
        violations.append("success reported, but the device runs %s%s" %
                          (version, " and is down" if down else ""))
    if not success and on_target and stored:
        violations.append("the device runs %s, but the run did not report success" % version)
    if not trace:
        violations.append("no trace log")
    if result.get("killed") or result.get("elapsed") is None:
        violations.append("the tool did not end; stopped by force")
    elif result["elapsed"] > cell["bound"]:
        violations.append("the run took %.1f s, over its bound of %.1f s" %
                          (result["elapsed"], cell["bound"]))
    if result.get("exit") == 3:
        violations.append("the operator gave up: %s" % campaign.read(
            os.path.join(celldir, "err.txt")).decode(errors="replace")[-200:])
    elif not result.get("killed") and result.get("exit") != 1:
        violations.append("exit code %s instead of 1 (Close)" % result.get("exit"))
    if result["home"] != ["e5", "files"]:
        violations.append("home directory not at rest: %s" % " ".join(result["home"]))
    secrets = [cell["device_password"], cell["archive_password"],
               base64.b64encode(("admin:" + cell["device_password"]).encode()).decode()]
    for name, text in (("trace log", trace), ("operator's output", stdout.encode()),
                       ("operator's errors", campaign.read(os.path.join(celldir, "err.txt"))),
                       ("Wine's output", campaign.read(os.path.join(celldir, "wine.out")))):
        for s in secrets:
            if s.encode() in text:
                violations.append("a secret (%s...) in the %s" % (s[:3], name))
    outcome = "success" if success else ("unconfirmed" if on_target and stored else "failed")
    return outcome, violations


# --- the matrix ------------------------------------------------------------------------------


def upload_rate(entries):
    """Bytes per second of the image's upload as the device's server measured it, or None."""
    opened = None
    for e in entries:
        if e.get("event") == "data_connection" and e.get("ok"):
            opened = e["ms"]
        elif e.get("event") == "file_stored" and e.get("path", "").endswith("vxWorks.z"):
            size = e.get("size") or e.get("stored_size")
            if e.get("seconds"):
                return size / e["seconds"]
            if opened is not None and size:
                return size / max(e["ms"] - opened, 1) * 1000
    return None


def execute(cell, workroot, keep):
    celldir = os.path.join(workroot, cell_name(cell))
    os.makedirs(celldir)
    with open(os.path.join(celldir, "cell.json"), "w") as f:
        json.dump(cell, f)
    with open(os.path.join(celldir, "ns.err"), "wb") as err:
        try:
            subprocess.run([os.path.join(TOP, "scripts", "in-netns.sh"), sys.executable,
                            os.path.abspath(__file__), "--one", celldir],
                           stdout=err, stderr=err, timeout=3 * cell["bound"] + 180)
        except subprocess.TimeoutExpired:
            pass
    if cell.get("wine"):
        outcome, violations = judge_wine(cell, celldir)
    else:
        outcome, _, violations = campaign.judge(cell, celldir)
    try:
        with open(os.path.join(celldir, "result.json")) as f:
            result = json.load(f)
    except (OSError, ValueError):
        result = {}
    row = {"cell": cell, "outcome": outcome, "violations": violations,
           "elapsed": result.get("elapsed"), "rtt_ms": result.get("rtt_ms"),
           "rate": upload_rate(run_harness.read_journal(os.path.join(celldir, "device.jsonl"))),
           "dir": celldir}
    if not keep and not violations and outcome == "success":
        shutil.rmtree(celldir, ignore_errors=True)
    return row


HEADER = ["| device | link | path | outcome | run s | upload kB/s | RTT ms |",
          "|---|---|---|---|---:|---:|---:|"]


def row_key(line):
    """The order of the table's lines: device, then link and path in their lists' order."""
    device, link, path = [c.strip() for c in line.strip("|").split("|")[:3]]
    order = {name: i for i, name in enumerate(list(links.LINKS) + list(PATHS))}
    return (device, order.get(link, len(order)), order.get(path.split()[0], len(order)), path)


def table(rows):
    lines = []
    for row in rows:
        cell = row["cell"]
        device = ("devsim" if cell["ftp"] == "devsim" else "%s + %s" % (cell["web"], cell["ftp"]))
        outcome = row["outcome"]
        if row["violations"]:
            outcome += " VIOLATION: " + "; ".join(row["violations"])
        lines.append("| %s | %s | %s | %s | %s | %s | %s |" % (
            device, cell["link"], cell["path_name"] + (" (Wine)" if cell.get("wine") else ""),
            " ".join(outcome.replace("|", "/").split()),
            "%.1f" % row["elapsed"] if row["elapsed"] is not None else "-",
            "%.0f" % (row["rate"] / 1000) if row["rate"] else "-",
            "%.1f" % row["rtt_ms"] if row["rtt_ms"] is not None else "-"))
    return HEADER + sorted(lines, key=row_key)


def write_doc(path, lines, summary, command, merge=False):
    """The table between the doc's markers, with the machine and the date. With merge (a run of
    some cells only), the table's other lines, runs and summaries stay: a cell's line is
    replaced, a new cell's line added in its place, and the run and its summary added."""
    begin, end = "<!-- matrix: begin -->", "<!-- matrix: end -->"
    try:
        with open("/etc/debian_version") as f:
            system = "Debian " + f.read().strip()
    except OSError:
        system = platform.system()
    machine = "%s, %d cores, kernel %s" % (system, os.cpu_count(), platform.release())
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    try:
        with open(path) as f:
            text = f.read()
    except OSError:
        text = ""
    have = begin in text and end in text
    runs, summaries, old = [], [], {}
    if merge and have:
        for line in text[text.index(begin) + len(begin):text.index(end)].splitlines():
            if line.startswith("Run "):
                runs.append(line)
            elif line.startswith("`interop:"):
                summaries.append(line)
            elif line.startswith("| ") and line not in HEADER:
                old[tuple(c.strip() for c in line.strip("|").split("|")[:3])] = line
    for line in lines[len(HEADER):]:
        old[tuple(c.strip() for c in line.strip("|").split("|")[:3])] = line
    runs.append("Run %s on %s with `%s`." % (stamp, machine, command))
    summaries.append("`%s`" % summary)
    body = HEADER + sorted(old.values(), key=row_key)
    block = [begin, ""]
    for line in runs:
        block += [line, ""]
    block += body + [""]
    for line in summaries:
        block += [line, ""]
    block.append(end)
    if have:
        text = text[:text.index(begin)] + "\n".join(block) + text[text.index(end) + len(end):]
    else:
        text = text.rstrip("\n") + "\n\n" + "\n".join(block) + "\n"
    with open(path, "w") as f:
        f.write(text)


def split(text, allowed, what):
    items = [t for t in text.split(",") if t]
    for t in items:
        if t not in allowed:
            sys.exit("interop: unknown %s %r (one of %s)" % (what, t, ", ".join(allowed)))
    return items


def main():
    parser = argparse.ArgumentParser(description="the tool against real servers over real links")
    parser.add_argument("--web", default=",".join(WEB))
    parser.add_argument("--ftp", default=",".join(FTP))
    parser.add_argument("--links", default=",".join(links.LINKS))
    parser.add_argument("--paths", default=",".join(PATHS))
    parser.add_argument("--cells", help="exact cells WEB+FTP:LINK:PATH, comma-separated")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--bin", default=os.path.join(TOP, "build", "default", "bin"))
    parser.add_argument("--keep", help="keep every cell's files under this directory")
    parser.add_argument("--doc", default=os.path.join(TOP, "docs", "interop.md"))
    parser.add_argument("--no-doc", action="store_true", help="print the table only")
    parser.add_argument("--wine", action="store_true",
                        help="add the Wine cells (only them with --wine-only)")
    parser.add_argument("--wine-only", action="store_true", help="the Wine cells alone")
    parser.add_argument("--wine-bin", default=os.path.join(TOP, "build", "windows", "bin"),
                        help="the Windows programs (default build/windows/bin)")
    parser.add_argument("--one", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        return run_one(args.one)
    if not 1 <= args.jobs <= 4:
        sys.exit("interop: --jobs takes 1 to 4")
    binary = os.path.abspath(args.bin)
    for program in ("flashmoor", "flashmoor-devsim", "flashmoor-mkpkg", "arj32"):
        if not os.access(os.path.join(binary, program), os.X_OK):
            sys.exit("no %s in %s: build the default preset first" % (program, binary))
    cells = []
    if args.cells:
        for item in args.cells.split(","):
            pair, link, path = item.split(":")
            web, ftp = pair.split("+")
            cells.append(make_cell(web, ftp, link, path, binary))
    else:
        webs = split(args.web, WEB, "web server")
        ftps = split(args.ftp, FTP, "FTP server")
        for ftp in ftps:
            # The simulator is web and FTP server in one: one device, whatever the web list.
            for web in (["devsim"] if ftp == "devsim" else webs):
                for link in split(args.links, links.LINKS, "link"):
                    for path in split(args.paths, PATHS, "path"):
                        cells.append(make_cell(web, ftp, link, path, binary))
    if args.wine or args.wine_only:
        wine_bin = os.path.abspath(args.wine_bin)
        for program in ("Flashmoor.exe", "arj32.exe", os.path.join("..", "tests",
                                                                   "flashmoor-operator.exe")):
            if not os.path.exists(os.path.join(wine_bin, program)):
                sys.exit("no %s in %s: build the windows preset first" % (program, wine_bin))
        if shutil.which("wine") is None:
            print("interop: SKIP: no wine (scripts/install-deps.sh)", flush=True)
            return 77
        if args.wine_only:
            cells = []
        cells += [make_cell("busybox", "vsftpd", link, "demo", binary, wine_bin)
                  for link in WINE_LINKS]
    missing = links.missing_tools({c["link"] for c in cells}, {c["ftp"] for c in cells})
    if missing:
        print("interop: SKIP: %s" % missing, flush=True)
        return 77
    workroot = args.keep or tempfile.mkdtemp(prefix="interop-")
    os.makedirs(workroot, exist_ok=True)
    started = time.monotonic()
    rows = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(execute, cell, workroot, bool(args.keep)) for cell in cells]
        for future in concurrent.futures.as_completed(futures):
            row = future.result()
            rows.append(row)
            print("%-44s %-12s %6.1f s%s" % (
                cell_name(row["cell"]), row["outcome"], row["elapsed"] or 0,
                ("  VIOLATION " + "; ".join(row["violations"])) if row["violations"] else ""),
                flush=True)
    violations = sum(1 for r in rows if r["violations"])
    failures = sum(1 for r in rows if r["outcome"] != "success")
    lines = table(rows)
    print()
    print("\n".join(lines))
    for row in rows:
        if row["violations"] or row["outcome"] != "success":
            print("files of %s: %s" % (cell_name(row["cell"]), row["dir"]))
    summary = "interop: %d runs, %d violations, %d failures" % (len(rows), violations, failures)
    if not args.no_doc:
        # The command as run, without the machine's own paths (--keep, --bin).
        shown, skip = [], False
        for a in sys.argv[1:]:
            if skip:
                skip = False
            elif a in ("--keep", "--bin", "--doc", "--wine-bin"):
                skip = True
            elif not a.startswith(("--keep=", "--bin=", "--doc=", "--wine-bin=")):
                shown.append(a)
        command = "scripts/interop.sh " + " ".join(shown)
        write_doc(args.doc, lines, summary + " (%.0f s with %d jobs)" % (
            time.monotonic() - started, args.jobs), command.strip(), merge=bool(args.cells or args.wine_only))
    if not args.keep and not violations and not failures:
        shutil.rmtree(workroot, ignore_errors=True)
    print(summary)
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main())
