#!/usr/bin/env python3
"""The fault campaign: seeded random fault schedules against whole upgrade runs.

Each run draws, from its own seed, an upgrade path (a starting version of the catalogue and a
package that has a path from it) and a schedule of one to three faults for the simulated device,
runs the Linux tool in plain mode with an operator that presses Upgrade, answers what comes and
closes at the end, inside a network namespace of its own, and judges four invariants:

  * success (the success box and the summary line) if and only if the device then runs the
    package's version; a device that runs it after a run that did not say so is accepted only
    when a fault acted after the firmware was stored (the tool could not confirm it);
  * the run ends within the bound that the design's waits give its path (the operator's own
    timeout, set above the bound, never fires);
  * the home directory is at rest afterwards ("e5" and "files", nothing else);
  * no secret (the device password, its Base64 login, the archive password) in the trace log,
    stdout, stderr or the debugger output.

Usage (normally through scripts/fault-campaign.sh):
  fault_campaign.py [--runs N] [--seed S] [--jobs J] [--bin DIR] [--keep DIR]
  fault_campaign.py --one RUNDIR      (inside a namespace: one run as RUNDIR/run.json says)
"""

import argparse
import base64
import concurrent.futures
import json
import os
import random
import select
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Window timers and fixed pauses of the tool are divided by these (launcher test options), and
# the simulated device's reboot takes REBOOT_S seconds unless a fault says otherwise.
TIMER_DIVISOR = 4
PAUSE_DIVISOR = 100
REBOOT_S = 1.0

# The design's waits, in seconds (window timers, before the divisor).
T_READINESS = 10  # timer 5: one poll for the unpacked package
READINESS_POLLS = 3  # the extractor is done within this many polls
T_WEB = 5  # timer 15: one web attempt
FIRST_READING = 4 * T_WEB  # the first attempt and three retries
LATER_READING = 25 * T_WEB  # every later reading
T_AFTER_REQUEST = 11  # timers 16 and 21
T_GREETING = 10  # timer 1 at the FTP start
T_REPLY = 5  # timer 1 per reply
T_STORE = 100  # timer 1 per stored file, at its longest
REPLIES_PER_SESSION = 12  # USER, PASS, TYPE and the script's commands, with room to spare
# Fixed pauses (before the divisor): 3 s per closed web connection, 2 s per closed FTP
# connection, 0.5 s before each reading; at most this many of them in all.
PAUSES_S = 30 * 3 + 6 * 2 + 30 * 0.5
# Starting the programs, unpacking the package, a loaded machine.
SLACK_S = 25

# The catalogue: device version texts and their codes, package names and theirs.
DEVICE_VERSIONS = {
    "USB_032002_REL9": 101,
    "USB_080902_REL9": 102,
    "USB_080902_REL9K": 105,
    "USB_080902_REL9P": 106,
    "USB_080902_REL9PB": 107,
    "ADSL_4.1.0.9": 108,
    "ADSL_4.1.0.14": 108,
}
PACKAGES = {
    "080902_REL9": (102, "USB_080902_REL9"),
    "080902_REL9K": (105, "USB_080902_REL9K"),
    "080902_REL9P": (106, "USB_080902_REL9P"),
    "080902_REL9PB": (107, "USB_080902_REL9PB"),
    "4.1.0.9": (108, "ADSL_4.1.0.9"),
    "4.1.0.14": (109, "ADSL_4.1.0.14"),
}
# The decision table's path codes (current, package) -> path; pairs without a path are absent.
PATHS = {
    (101, 106): 200, (101, 107): 201, (101, 108): 203, (101, 109): 203,
    (102, 105): 205, (102, 106): 207, (102, 107): 208, (102, 108): 209, (102, 109): 209,
    (105, 102): 210, (105, 106): 211, (105, 107): 212, (105, 108): 215, (105, 109): 215,
    (106, 102): 216, (106, 105): 217, (106, 107): 218, (106, 108): 221, (106, 109): 221,
    (107, 102): 222, (107, 105): 223, (107, 106): 225, (107, 107): 226, (107, 108): 227,
    (107, 109): 227, (108, 108): 230, (108, 109): 230,
}
INTERLUDE_PATHS = {200, 203, 207, 209}  # the "cd TMP" step makes a web request
REPORT_PATHS = {205, 210, 218, 221, 225, 226, 227, 230}  # no removal pass after the check


def path_code(device, package):
    current = DEVICE_VERSIONS[device]
    wanted = PACKAGES[package][0]
    if current == 108 and wanted in (108, 109):
        # The shown text after the first underscore equals the package name: 226, else 230.
        return 226 if device.split("_", 1)[1] == package else 230
    return PATHS.get((current, wanted))


PAIRS = sorted((d, p) for d in DEVICE_VERSIONS for p in PACKAGES if path_code(d, p) is not None)

# --- drawing ---------------------------------------------------------------------------------

FTP_KINDS = ["greeting", "USER", "PASS", "TYPE", "CWD", "PORT", "STOR", "DELE", "QUIT", "ftp"]


def web_kinds(device, package, code):
    """The web exchanges of the path: the status page (most often), any connection, and the
    requests that the interlude and the end of the run make."""
    kinds = ["/doc/home.htm"] * 3 + ["web"]
    if code in INTERLUDE_PATHS:
        kinds.append({200: "/doc/save.htm", 203: "/doc/default.htm"}.get(code, "/doc/doreboot.htm"))
    current, wanted = DEVICE_VERSIONS[device], PACKAGES[package][0]
    final = ("/doc/default.htm" if current in (102, 105) else "/doc/doreboot.htm"
             if current == 106 else {108: "/doc/facboot.htm", 109: "/doc/dofacdef.htm"}.get(wanted))
    if final:
        kinds.append(final)
    return kinds


FTP_REPLIES = ["421 Service not available, closing control connection.", "500 Syntax error.",
               "530 Not logged in.", "550 {arg}: Permission denied.",
               "452 {arg}: Insufficient storage space.", "226 Transfer complete",
               "200 Command okay.", "150 Opening BINARY mode data connection",
               "250 Changed directory to /RFA/TMP\"", "221 Bye", "331 Password required.",
               "220 FTP server ready.", "230 User logged in, proceed."]
WEB_REPLIES = ["500 Internal Server Error", "401 Unauthorized", "404 Not Found",
               "503 Service Unavailable", "200 OK", "302 Found"]


def draw_fault(rng, kinds):
    """One schedule line and its row in the table."""
    web_ms = T_WEB * 1000 // TIMER_DIVISOR
    where = rng.random()
    if where < 0.15:
        kind = "reboot"
        action = rng.choice(["takes", "never", "version", "old"])
        when = "reboot:%d" % rng.randint(1, 2)
        if action == "takes":
            seconds = rng.choice([0.1, 2.0, 8.0, LATER_READING / TIMER_DIVISOR * 1.5])
            return "%s takes %.1f" % (when, seconds), "reboot takes"
        if action == "version":
            other = rng.choice(sorted(DEVICE_VERSIONS))
            return "%s version %s" % (when, other), "reboot version"
        return "%s %s" % (when, action), "reboot " + action
    if where < 0.25:
        kind = "data"
        action = rng.choice(["refuse", "reset", "drop", "silent", "delay", "cut"])
        when = "data:%d" % rng.randint(1, 2)
        if action == "delay":
            return "%s delay %d" % (when, rng.choice([50, web_ms * 2])), "data delay"
        if action == "cut":
            return "%s cut %d" % (when, rng.choice([1, 1420, 3000, 5000])), "data cut"
        return "%s %s" % (when, action), "data " + action
    ftp = where < 0.7
    kind = rng.choice(FTP_KINDS if ftp else kinds)
    side = "ftp" if ftp else "web"
    actions = ["refuse", "reset", "drop", "silent", "delay", "split", "reply", "break"]
    if kind in ("greeting", "STOR"):
        actions.append("coalesce")
    if kind == "STOR":
        actions.append("opening-first")
    action = rng.choice(actions)
    count = rng.choice(["1", "1", "1", "2", "2", "3", "1+", "1-2"])
    when = "%s:%s" % (kind, count)
    if kind in ("/doc/home.htm", "web", "ftp", "greeting", "USER") and rng.random() < 0.3:
        when += "@%d" % rng.randint(0, 2)
    if action == "delay":
        ms = rng.choice([20, web_ms // 2, web_ms * 3 // 2, web_ms * 4])
        return "%s delay %d" % (when, ms), side + " delay"
    if action == "split":
        # A web answer's second piece comes as late, against the shortened watchdog, as the
        # device's 700 ms come against the full one.
        pause = "" if ftp else " %d" % (700 // TIMER_DIVISOR)
        return "%s split %d%s" % (when, rng.randint(1, 6), pause), side + " split"
    if action == "reply":
        text = rng.choice(FTP_REPLIES if ftp else WEB_REPLIES)
        return "%s reply %s" % (when, text), side + " reply"
    if action == "break":
        return "%s break %s" % (when, rng.choice(["refuse", "silent", "drop"])), side + " break"
    return "%s %s" % (when, action), side + " " + action


def draw_web_answer(seed):
    """Now and then a status page answer that is not read whole: a length that overstates it on
    a connection the device keeps, an answer that trickles, or a flood. Drawn apart from the other
    faults, so that a seed draws the same schedule as before besides this line."""
    rng = random.Random("status-answer-%d" % seed)
    if rng.random() >= 0.12:
        return None
    when = "/doc/home.htm:%s" % rng.choice(["1", "1", "2", "1+"])
    if rng.random() < 0.4:
        when += "@%d" % rng.randint(0, 1)
    action = rng.choice(["overstate", "trickle", "flood"])
    if action == "overstate":
        return "%s overstate %d" % (when, rng.choice([1, 400, 5000])), "web overstate"
    if action == "trickle":
        web_ms = T_WEB * 1000 // TIMER_DIVISOR
        return ("%s trickle %d %d" % (when, rng.choice([40, 400]), rng.choice([web_ms // 8, web_ms])),
                "web trickle")
    return "%s flood" % when, "web flood"


# The device's own modes on the FTP control connection: floods while a file waits for its data
# connection or is being sent, or while a login reply is awaited; a "226" without any data
# connection; a reply whose line end the close cuts off. They are drawn from a stream of their
# own, so that what the main stream draws for a seed stays as it was.
FTP_MODES = [
    ("STOR:%d flood", "ftp flood"), ("STOR:%d flood 150-Still busy", "ftp flood"),
    ("data:%d flood", "ftp flood"), ("data:%d flood x", "ftp flood"),
    ("USER:%d flood 500 Busy", "ftp flood"), ("STOR:%d no-data", "ftp no-data"),
    ("QUIT:%d no-line-end", "ftp no-line-end"), ("PASS:%d no-line-end", "ftp no-line-end"),
]
FTP_MODE_SHARE = 0.1  # of the runs, one such line more


def draw_ftp_mode(seed):
    rng = random.Random("ftp-modes-%d" % seed)
    if rng.random() >= FTP_MODE_SHARE:
        return None
    line, row = rng.choice(FTP_MODES)
    return line % rng.randint(1, 2), row


def secret(rng, length):
    alphabet = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789"
    return "".join(rng.choice(alphabet) for _ in range(length))


def draw_run(seed):
    rng = random.Random(seed)
    device, package = rng.choice(PAIRS)
    code = path_code(device, package)
    kinds = web_kinds(device, package, code)
    faults = [draw_fault(rng, kinds) for _ in range(rng.randint(1, 3))]
    extra = draw_web_answer(seed)
    if extra is not None:
        faults.append(extra)
    mode = draw_ftp_mode(seed)
    if mode:
        faults.append(mode)
    return {
        "seed": seed,
        "device": device,
        "package": package,
        "target": PACKAGES[package][1],
        "path": code,
        "schedule": [line for line, _ in faults],
        "rows": [row for _, row in faults],
        "answer_unknown": rng.choice(["Yes", "No"]),
        "device_password": "d" + secret(rng, 11),
        "archive_password": "a" + secret(rng, 13),
    }


def bound_seconds(run):
    """The longest the design lets this run last: its path's waits, shortened, plus slack."""
    interlude = run["path"] in INTERLUDE_PATHS
    removal = run["path"] not in REPORT_PATHS
    # A first reading that fails leads to path 230 (no interlude, no removal) or to the end.
    sessions = 1 + int(interlude) + int(removal)
    session = T_GREETING + REPLIES_PER_SESSION * T_REPLY + T_STORE
    design = (READINESS_POLLS * T_READINESS + FIRST_READING
              + int(interlude) * (T_AFTER_REQUEST + LATER_READING)
              + sessions * session
              + T_AFTER_REQUEST + LATER_READING)
    return design / TIMER_DIVISOR + PAUSES_S / PAUSE_DIVISOR + REBOOT_S * 2 + SLACK_S


# --- one run, inside its namespace -----------------------------------------------------------

NETWORK_REG = r"""REGEDIT4

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Services\Tcpip\Parameters\Interfaces\{6D6B6A50-0A3B-4D7B-9F6A-1C2D3E4F5A6B}]
"IPAddress"=hex(7):31,39,32,2e,31,36,38,2e,31,2e,31,31,00,00
"DefaultGateway"=hex(7):31,39,32,2e,31,36,38,2e,31,2e,32,35,34,00,00
"EnableDHCP"=dword:00000000

[HKEY_LOCAL_MACHINE\System\CurrentControlSet\Control\Class\{4D36E972-E325-11CE-BFC1-08002BE10318}\0001]
"DriverDesc"="Campaign Ethernet Adapter"
"NetCfgInstanceId"="{6D6B6A50-0A3B-4D7B-9F6A-1C2D3E4F5A6B}"
"""


def sh(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def run_one(rundir):
    if os.environ.get("FLASHMOOR_IN_NETNS") != "1":
        sys.exit("--one runs only inside a private network namespace")
    with open(os.path.join(rundir, "run.json")) as f:
        run = json.load(f)
    binary = run["bin"]
    sh("ip", "link", "add", "pc0", "type", "veth", "peer", "name", "dev0")
    sh("ip", "addr", "add", "192.168.1.11/24", "dev", "pc0")
    sh("ip", "addr", "add", "192.168.1.254/24", "dev", "dev0")
    sh("ip", "link", "set", "pc0", "up")
    sh("ip", "link", "set", "dev0", "up")
    sh("ip", "route", "add", "default", "via", "192.168.1.254", "dev", "pc0")
    home = os.path.join(rundir, "home")
    drive = os.path.join(rundir, "drive_c")
    flash = os.path.join(rundir, "device")
    for d in (home, drive, flash):
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(rundir, "network.reg"), "w") as f:
        f.write(NETWORK_REG)
    with open(os.path.join(rundir, "faults.txt"), "w") as f:
        f.write("\n".join(run["schedule"]) + "\n")
    subprocess.run([os.path.join(TOP, "scripts", "make-demo-package.sh"), "--bin", binary,
                    "--name", run["package"], "--password", run["archive_password"], home],
                   check=True, stdout=subprocess.DEVNULL)
    journal = os.path.join(rundir, "device.jsonl")
    password = run["device_password"]
    sim = subprocess.Popen(
        [os.path.join(binary, "flashmoor-devsim"), "--address", "192.168.1.254", "--storage",
         flash, "--journal", journal, "--reboot-seconds", str(REBOOT_S), "--firmware-version",
         run["device"], "--web-password", password, "--ftp-password", password,
         "--faults", os.path.join(rundir, "faults.txt")],
        stdout=open(os.path.join(rundir, "devsim.out"), "w"), stderr=subprocess.STDOUT)
    result = {"exit": None, "elapsed": None, "killed": False}
    try:
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and sim.poll() is None:
            if os.path.exists(journal) and '"event":"start"' in open(journal).read():
                break
            time.sleep(0.05)
        else:
            result["error"] = "the simulated device did not start"
            return finish(rundir, result)
        operate(run, rundir, home, drive, result)
    finally:
        sim.terminate()
        try:
            sim.wait(timeout=10)
        except subprocess.TimeoutExpired:
            sim.kill()
            sim.wait()
    return finish(rundir, result)


def finish(rundir, result):
    result["home"] = sorted(os.listdir(os.path.join(rundir, "home")))
    with open(os.path.join(rundir, "result.json"), "w") as f:
        json.dump(result, f)
    return 0


def operate(run, rundir, home, drive, result):
    """The operator: presses Upgrade in every main dialog (at most three times), answers every
    question box and the login prompt, and once the last run has ended (its "EnableUI in" in the
    debugger output, with no login prompt to follow) waits for idle and closes."""
    bound = run["bound"]
    debug = os.path.join(rundir, "debug.txt")
    env = dict(os.environ, FLASHMOOR_DEVICE_PASSWORD=run["device_password"],
               FLASHMOOR_ARCHIVE_PASSWORD=run["archive_password"])
    out = open(os.path.join(rundir, "out.txt"), "wb")
    tool = subprocess.Popen(
        [os.path.join(run["bin"], "flashmoor"), "--ui=plain",
         "--registry=" + os.path.join(rundir, "network.reg"), "--drive-c=" + drive,
         "--debug-output=" + debug, "--operator-timeout=%d" % (int(bound) + 30),
         "--test-timer-divisor=%d" % TIMER_DIVISOR, "--test-pause-divisor=%d" % PAUSE_DIVISOR],
        cwd=home, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
        stderr=open(os.path.join(rundir, "err.txt"), "wb"))
    start = time.monotonic()
    state = {"presses": 0, "baseline": None, "prompt": False, "closed": False}
    pending = [b""]

    def say(action):
        if state["closed"]:
            return
        try:
            tool.stdin.write((action + "\n").encode())
            tool.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass

    def close():
        say("wait idle")
        state["closed"] = True
        try:
            tool.stdin.close()
        except BrokenPipeError:
            pass

    def enable_count():
        try:
            with open(debug, "rb") as f:
                return f.read().count(b"EnableUI in")
        except OSError:
            return 0

    def on_line(text):
        if text.startswith("dialog: Please input password"):
            state["prompt"] = False
            # The run has ended; the next one starts in the main dialog the prompt opens.
            state["baseline"] = None
            say("password " + run["device_password"])
        elif text.startswith("dialog: "):
            if state["presses"] < 3:
                state["presses"] += 1
                state["baseline"] = enable_count()
                say("press Upgrade")
            else:
                close()
        elif text.startswith("message box") and "[Yes]" in text and "[No]" in text:
            say("answer " + run["answer_unknown"])
        elif "invalid password" in text:
            # A refused login: the run ends and the login prompt follows.
            state["prompt"] = True

    def take(block):
        while True:
            ready, _, _ = select.select([tool.stdout], [], [], 0.1 if block else 0)
            if not ready:
                return True
            chunk = os.read(tool.stdout.fileno(), 65536)
            if not chunk:
                return False
            out.write(chunk)
            out.flush()
            pending[0] += chunk
            while b"\n" in pending[0]:
                line, pending[0] = pending[0].split(b"\n", 1)
                on_line(line.decode("utf-8", "replace"))
            block = False

    # The tool is ended by force well after its bound; a run that needs that is a violation.
    hard_stop = start + 3 * bound + 60
    open_pipe = True
    while open_pipe:
        if time.monotonic() > hard_stop:
            result["killed"] = True
            tool.kill()
            break
        open_pipe = take(True)
        if (not state["closed"] and state["baseline"] is not None
                and enable_count() > state["baseline"]):
            # What the tool wrote before the run's end is in the pipe: read it first.
            open_pipe = take(False) and open_pipe
            if not state["prompt"] and enable_count() > state["baseline"]:
                result["ended_after"] = time.monotonic() - start
                close()
    tool.wait()
    result["exit"] = tool.returncode
    result["elapsed"] = time.monotonic() - start
    out.close()


# --- judging ---------------------------------------------------------------------------------


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def slowest_reply_ms(entries):
    """The longest the device took from an FTP command to its reply."""
    waiting = {}
    slowest = 0
    for e in entries:
        if e["event"] == "ftp_command":
            waiting[e["conn"]] = e["ms"]
        elif e["event"] == "ftp_reply" and e["conn"] in waiting:
            slowest = max(slowest, e["ms"] - waiting.pop(e["conn"]))
    return slowest


def judge(run, rundir):
    """(outcome, acted, [violations])"""
    violations = []
    try:
        with open(os.path.join(rundir, "result.json")) as f:
            result = json.load(f)
    except (OSError, ValueError):
        return "broken", [], ["the run left no result (%s)" % read(os.path.join(rundir, "ns.err"))
                              .decode(errors="replace")[-300:]]
    if result.get("error"):
        return "broken", [], [result["error"]]
    entries = []
    for line in read(os.path.join(rundir, "device.jsonl")).splitlines():
        try:
            entries.append(json.loads(line))
        except ValueError:
            pass
    version = run["device"]
    down = False
    image_seq = None
    for e in entries:
        if e["event"] == "boot":
            version = e["version"]
            down = False
        elif e["event"] == "down":
            down = True
        elif (e["event"] == "firmware_image" and image_seq is None
              and e.get("version") == run["target"]):
            image_seq = e["seq"]
    acted = [e for e in entries if e["event"] in ("fault", "fault_point")]
    acted_lines = sorted({e.get("line", 0) for e in entries if e["event"] == "fault"})
    stdout = read(os.path.join(rundir, "out.txt")).decode("utf-8", "replace")
    said_success = "Upgrade Firmware Successfully !" in stdout
    summary = any(line.startswith("status: ") and line.endswith(" %s  Successfully" %
                                                                run["package"])
                  for line in stdout.splitlines())
    success = said_success and summary
    on_target = version == run["target"] and not down
    if said_success != summary:
        violations.append("the success box and the summary line disagree (box %s, line %s)"
                          % (said_success, summary))
    if success and not on_target:
        violations.append("success reported, but the device runs %s%s" %
                          (version, " and is down" if down else ""))
    late_fault = image_seq is not None and any(e["seq"] > image_seq for e in acted)
    # A device that took longer than the tool's shortened reply watchdog to answer a command
    # (a loaded machine) may fail a run without any fault of the tool's.
    slow = slowest_reply_ms(entries) > T_REPLY * 1000 / TIMER_DIVISOR * 0.8
    # The device shows the version because a fault said so, not because it got the firmware.
    told = any(e["event"] == "fault" and e.get("action") == "version" for e in entries)
    if not success and on_target and image_seq is not None and not late_fault and not told \
            and not slow:
        violations.append("the device runs %s, but the run did not report success and no fault "
                          "acted after the firmware was stored" % version)
    # Each press of Upgrade (a refused login has the operator press it again) is a run of its
    # own, with the same bound.
    presses = max(1, stdout.count("> press Upgrade"))
    if result.get("killed"):
        violations.append("the tool did not end; stopped after %.0f s" % result["elapsed"])
    elif result["elapsed"] is not None and result["elapsed"] > presses * run["bound"]:
        violations.append("%d run(s) took %.1f s, over their bound of %.1f s" %
                          (presses, result["elapsed"], presses * run["bound"]))
    if result["exit"] == 3:
        violations.append("the operator gave up (its timeout fired): %s" %
                          read(os.path.join(rundir, "err.txt")).decode(errors="replace")[-200:])
    elif not result.get("killed") and result["exit"] != 1:
        violations.append("exit code %s instead of 1 (Close)" % result["exit"])
    # A device whose page was only read in part carries the maker's prefix all the same: the run
    # must not blame its MAC address.
    cut_page = any(e["event"] == "fault" and e.get("action") in ("overstate", "trickle", "flood")
                   for e in entries)
    if cut_page and "result: wrong-device" in stdout:
        violations.append("a status page read in part was reported as a device without the "
                          "maker's prefix")
    if result["home"] != ["e5", "files"]:
        violations.append("home directory not at rest: %s" % " ".join(result["home"]))
    secrets = [run["device_password"], run["archive_password"],
               base64.b64encode(("admin:" + run["device_password"]).encode()).decode()]
    places = {"trace log": os.path.join(rundir, "drive_c", "temp", "UpgradeLog.txt"),
              "stdout": os.path.join(rundir, "out.txt"),
              "stderr": os.path.join(rundir, "err.txt"),
              "debugger output": os.path.join(rundir, "debug.txt")}
    for name, path in places.items():
        text = read(path)
        for s in secrets:
            if s.encode() in text:
                violations.append("a secret (%s...) in the %s" % (s[:3], name))
    if success:
        outcome = "success"
    elif on_target and image_seq is not None:
        outcome = "unconfirmed"
    else:
        outcome = "failed"
    return outcome, acted_lines, violations


# --- the campaign ----------------------------------------------------------------------------


def replay_command(seed):
    return "scripts/fault-campaign.sh --runs 1 --seed %d" % seed


def execute(run, workroot, keep):
    rundir = os.path.join(workroot, "run-%d" % run["seed"])
    os.makedirs(rundir)
    with open(os.path.join(rundir, "run.json"), "w") as f:
        json.dump(run, f)
    with open(os.path.join(rundir, "ns.err"), "wb") as err:
        try:
            subprocess.run([os.path.join(TOP, "scripts", "in-netns.sh"), sys.executable,
                            os.path.abspath(__file__), "--one", rundir],
                           stdout=err, stderr=err, timeout=3 * run["bound"] + 120)
        except subprocess.TimeoutExpired:
            pass
    outcome, acted, violations = judge(run, rundir)
    if not keep and not violations:
        shutil.rmtree(rundir, ignore_errors=True)
    return run, outcome, acted, violations, rundir


def main():
    parser = argparse.ArgumentParser(description="seeded fault runs against the simulated device")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--bin", default=os.path.join(TOP, "build", "default", "bin"))
    parser.add_argument("--keep", help="keep every run's files under this directory")
    parser.add_argument("--seeds", help="comma-separated run seeds instead of --runs/--seed")
    parser.add_argument("--one", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        return run_one(args.one)
    for program in ("flashmoor", "flashmoor-devsim", "flashmoor-mkpkg", "arj32"):
        if not os.access(os.path.join(args.bin, program), os.X_OK):
            sys.exit("no %s in %s: build the default preset first" % (program, args.bin))
    seeds = ([int(s) for s in args.seeds.split(",")] if args.seeds
             else list(range(args.seed, args.seed + args.runs)))
    workroot = args.keep or tempfile.mkdtemp(prefix="fault-campaign-")
    os.makedirs(workroot, exist_ok=True)
    runs = []
    for seed in seeds:
        run = draw_run(seed)
        run["bin"] = os.path.abspath(args.bin)
        run["bound"] = bound_seconds(run)
        runs.append(run)

    table = {}
    outcomes = ["success", "failed", "unconfirmed", "broken"]
    violating = []
    done = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(execute, run, workroot, bool(args.keep)) for run in runs]
        for future in concurrent.futures.as_completed(futures):
            run, outcome, acted, violations, rundir = future.result()
            done += 1
            for index, row in enumerate(run["rows"]):
                reached = (index + 1) in acted
                key = row if reached else row + " (not reached)"
                table.setdefault(key, {o: 0 for o in outcomes})[outcome] += 1
            if violations:
                violating.append((run, violations, rundir))
                print("seed %d: VIOLATION %s" % (run["seed"], "; ".join(violations)), flush=True)
            elif done % 50 == 0:
                print("... %d of %d runs" % (done, len(runs)), flush=True)

    width = max([len(k) for k in table] + [10])
    print()
    print("%-*s %8s %8s %12s %8s" % (width, "fault", *outcomes))
    for key in sorted(table):
        counts = table[key]
        print("%-*s %8d %8d %12d %8d" % (width, key, *(counts[o] for o in outcomes)))
    print()
    for run, violations, rundir in sorted(violating, key=lambda v: v[0]["seed"]):
        print("seed %d: %s -> %s (path %d), schedule: %s" % (
            run["seed"], run["device"], run["package"], run["path"], " | ".join(run["schedule"])))
        for v in violations:
            print("    " + v)
        print("    replay: %s   (files: %s)" % (replay_command(run["seed"]), rundir))
    if not args.keep and not violating:
        shutil.rmtree(workroot, ignore_errors=True)
    print("campaign: %d runs, %d violations" % (len(runs), len(violating)))
    return 1 if violating else 0


if __name__ == "__main__":
    sys.exit(main())
