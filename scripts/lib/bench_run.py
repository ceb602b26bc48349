#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Benchmark of whole upgrade runs and of the upload pace (a program, not a test).

Runs the Linux tool with real timers and pauses (no test divisors) against the simulated device,
each run inside a private network namespace of its own with the demo's network in it
(run_harness: this computer 192.168.1.11, the device 192.168.1.254) and a state directory of its
own, a few times per upgrade path, and prints one table:

  wall       the tool's whole lifetime, from its start to its exit after the run (median)
  expected   the path's design waits from the fixed table below (DESIGN_WAITS), the paced
             transfer, and the watchdog's retries while a long reboot keeps the device away
             (see expected_seconds); each run's debugger output must show exactly the table's
             waits, or the run fails and its row says so
  ratio      wall / expected
  cpu run    the tool's CPU time (user + system from its rusage, in microseconds; the
             extractor it starts and reaps included) over its wall time, in per cent of one core
             (the largest of the runs)
  extractor  of that, the extractor's CPU time (the ended tool's children, in 10 ms ticks)
  peak rss   the tool's peak resident memory (VmHWM, the largest of the runs)
  upload     the rate of the image's transfer on the data connection, as the device saw it (from
             its data connection to the stored file in its journal), and that rate over the pacing
             bound of one 1420-byte chunk per 10 ms (142,000 bytes/s)

and, below it, the tool's CPU time over an idle stretch with the main dialog open.

Usage (normally through scripts/bench-run.sh):
  bench_run.py [--runs N] [--idle-seconds S] [--paths LIST] [--image-bytes N] [--bin DIR]
               [--reboot-seconds S] [--run-bound S] [--keep DIR]
  bench_run.py --one RUNDIR      (inside a namespace: one run as RUNDIR/run.json says)
"""

import argparse
import math
import os
import re
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import run_harness
from run_harness import TOP

TICKS = os.sysconf("SC_CLK_TCK")

# --- the design's waits, in seconds --------------------------------------------------------------
#
# Every fixed wait of a run is of one of these kinds. Each occurrence shows in the tool's
# debugger output as a line of its own that matches the kind's pattern (the text after the
# program's name and ": ", matched whole).
WAIT_KINDS = [
    # (kind, line pattern, seconds, what)
    ("extractor", r"UnzipFile", 0.1 + 1.0,
     "the pauses before the package's rename and before starting its extractor"),
    ("poll", r"Timer 5", 10.0,
     "an expiry of the readiness poll (the Linux tool reads the device as soon as its extractor "
     "has ended, so no run sits one out)"),
    ("reading", r"FD_READ_GetMAC|FD_READ_PutUpdate_2", 0.5, "before reading a status page answer"),
    ("web close", r"Shutdown socket in \d+", 3 * 1.0,
     "closing the web connection: three pauses of 1 s"),
    ("ftp close", r" Close_Socket ", 2 * 1.0, "closing the FTP connections: two pauses of 1 s"),
    ("after final", r"Timer 16", 11.0, "from the final request (reset or reboot) to its close"),
    ("after interlude", r"Timer 21", 11.0, "from the interlude's request to its close"),
    ("stored", r"Transfer file ok", 0.1, "after the last chunk of a stored file"),
    ("web retry", r"Timer 15 in \d+", 5.0,
     "an expiry of the web watchdog: a connection attempt that got no answer"),
]
WAIT_SECONDS = {kind: seconds for kind, _, seconds, _ in WAIT_KINDS}

# Each path's waits as the design gives them, written down here and never taken from a run, so
# that a wait the tool adds (or leaves out) shows as a difference instead of raising "expected"
# with it. How the counts come about:
#   reading          the first status page, the one after the interlude's request (interlude
#                    paths only) and the one after the final request
#   web close        each reading closes its connection, and the reading after the interlude
#                    closes it once more before the FTP exchange starts again; timers 16 and 21
#                    close the connection of their request; the completion report closes it once
#                    more (that close finds it closed, and pauses all the same)
#   ftp close        the completion report, and the restart of the FTP exchange after the
#                    interlude (the "221 Bye" before the final request leaves the connection to
#                    the device, and the removal pass opens a new one without a close)
#   after final      timer 16, once
#   after interlude  timer 21, on interlude paths
#   stored           the bench's packages store one file (vxWorks.z)
#   poll, web retry  none; a reboot longer than REBOOT_COVERED_S adds retries (web_retries)
#   reboots          requests after which the device reboots: the final reset or reboot, and an
#                    interlude's reboot (the device's journal must show as many)
_DIRECT = {"extractor": 1, "poll": 0, "reading": 2, "web close": 4, "ftp close": 1,
           "after final": 1, "after interlude": 0, "stored": 1, "web retry": 0, "reboots": 1}
_INTERLUDE = dict(_DIRECT, **{"reading": 3, "web close": 7, "ftp close": 2, "after interlude": 1,
                              "reboots": 2})
DESIGN_WAITS = {"demo": _DIRECT, "reboot": _DIRECT, "interlude": _INTERLUDE, "upload": _DIRECT}

# After a request that reboots the device, the tool's next connection attempt comes when timer 16
# (or 21) has run out and the request's connection is closed: 11 s + 3 s. A reboot that lasts no
# longer is covered by those waits; a longer one has the attempt refused, and the watchdog (timer
# 15) tries again every 5 s until the device answers: ceil((reboot - 14 s) / 5 s) expiries.
REBOOT_COVERED_S = 11.0 + 3 * 1.0
RETRY_S = 5.0
# A reboot that ends within this of an attempt makes the number of retries a race.
RACE_MARGIN_S = 0.3


def web_retries(reboot_s):
    """Expiries of the web watchdog after each reboot that lasts reboot_s."""
    if reboot_s <= REBOOT_COVERED_S:
        return 0
    return math.ceil((reboot_s - REBOOT_COVERED_S) / RETRY_S)


def racy_reboot(reboot_s):
    """Whether the device would come back within RACE_MARGIN_S of one of the tool's attempts."""
    nearest = round((reboot_s - REBOOT_COVERED_S) / RETRY_S)
    return nearest >= 0 and abs(reboot_s - (REBOOT_COVERED_S + nearest * RETRY_S)) < RACE_MARGIN_S


def design_counts(path, reboot_s):
    counts = dict(DESIGN_WAITS[path])
    counts["web retry"] = counts["reboots"] * web_retries(reboot_s)
    return counts


def trace_counts(trace):
    """How often each kind of wait shows in the debugger output."""
    patterns = [(kind, re.compile(pattern)) for kind, pattern, _, _ in WAIT_KINDS]
    counts = {kind: 0 for kind, _, _, _ in WAIT_KINDS}
    for line in trace.splitlines():
        parts = line.rstrip("\r").split(": ", 1)
        if len(parts) < 2:
            continue
        for kind, pattern in patterns:
            if pattern.fullmatch(parts[1]):
                counts[kind] += 1
    return counts


def wait_differences(path, reboot_s, trace, entries):
    """What the run's trace and the device's journal show against the path's design: one text a
    difference, none when they agree."""
    design = design_counts(path, reboot_s)
    seen = trace_counts(trace)
    seen["reboots"] = sum(1 for e in entries if e.get("event") == "reboot")
    stored = sum(1 for e in entries if e.get("event") == "file_stored")
    differences = ["%s: the design %d, the run %d" % (kind, design[kind], seen[kind])
                   for kind in design if seen[kind] != design[kind]]
    if stored != design["stored"]:
        differences.append("files stored: the design %d, the device %d" % (design["stored"],
                                                                          stored))
    return differences


#  * A stored file of S bytes goes out as ceil(S / 1420) chunks and one empty chunk that ends it,
#    each one pacing gap after the one before (the first one gap after the data connection is
#    ready): (ceil(S / 1420) + 1) x 10 ms, which is S / 142,000 bytes/s plus one to two gaps.
CHUNK_BYTES = 1420
GAP_S = 0.010
BOUND_BYTES_PER_S = CHUNK_BYTES / GAP_S
#  * Everything else (starting the programs, the extractor's work, the round trips of the web and
#    FTP exchanges, the scripted operator, the device's own work) is what the ratio shows above 1.

DEMO_IMAGE_BYTES = 5000  # the demo package's image payload (scripts/make-demo-package.sh)

# The paths: the device's version at start, the package, and what the path shows.
PATHS = {
    "demo": ("USB_080902_REL9", "080902_REL9PB", None, "the demo: path 208, a reset at the end"),
    "reboot": ("USB_080902_REL9P", "080902_REL9PB", None,
               "path 218: the final request is the reboot"),
    "interlude": ("USB_080902_REL9", "080902_REL9P", None,
                  "path 207: a reboot request between the image and the script's end"),
    "upload": ("USB_080902_REL9", "080902_REL9PB", "big",
               "the demo path with a large image (--image-bytes)"),
}


def expected_seconds(path, stored_sizes, reboot_s):
    """The path's design waits, the paced transfer of the files stored, and the retries."""
    counts = design_counts(path, reboot_s)
    waits = sum(counts[kind] * seconds for kind, seconds in WAIT_SECONDS.items())
    transfer = sum((-(-size // CHUNK_BYTES) + 1) * GAP_S for size in stored_sizes)
    return waits + transfer


def upload_rate(entries):
    """Bytes per second of the largest stored file, from its data connection to its storing."""
    best = None
    opened = None
    for e in entries:
        if e.get("event") == "data_connection" and e.get("ok"):
            opened = e["ms"]
        elif e.get("event") == "file_stored" and opened is not None:
            if best is None or e["size"] > best[0]:
                best = (e["size"], max(e["ms"] - opened, 1) / 1000.0)
            opened = None
    return None if best is None else best[0] / best[1]


def proc_times(pid):
    """(own CPU seconds, reaped children's CPU seconds) from /proc/PID/stat."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # After the name: state is field 3, utime 14, stime 15, cutime 16, cstime 17.
    utime, stime, cutime, cstime = (int(x) for x in fields[11:15])
    return (utime + stime) / TICKS, (cutime + cstime) / TICKS


def run_seconds(pid):
    """CPU time of the tool's threads alive now, in nanoseconds' resolution (the scheduler's
    run time per thread); falls back to /proc/PID/stat's ticks."""
    total = 0
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return proc_times(pid)[0]
    return total / 1e9


def vm_hwm_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Tool:
    """The tool as a child of this program, watched until it exits (bounded)."""

    def __init__(self, args, cwd, out, env):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(args, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.hwm_kb = 0
        self.pidfd = os.pidfd_open(self.pid)
        self.killed = False

    def sample(self):
        self.hwm_kb = max(self.hwm_kb, vm_hwm_kb(self.pid))

    def wait_exit(self, bound_s):
        """Waits for the exit (the tool killed after bound_s) and reaps it."""
        deadline = self.start + bound_s
        while True:
            self.sample()
            left = deadline - time.monotonic()
            if left <= 0:
                self.killed = True
                self.proc.kill()
                select.select([self.pidfd], [], [], 10)
                break
            ready, _, _ = select.select([self.pidfd], [], [], min(0.2, left))
            if ready:
                break
        self.end = time.monotonic()
        # Still a zombie: the extractor's times (the children it reaped) are readable apart, in
        # clock ticks.
        os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOWAIT)
        self.children_cpu = proc_times(self.pid)[1]
        # The rusage of the reaped tool, in microseconds: its own user and system time and that
        # of the children it reaped.
        _, status, usage = os.wait4(self.pid, 0)
        self.cpu = usage.ru_utime + usage.ru_stime
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.maxrss_kb = usage.ru_maxrss
        os.close(self.pidfd)
        return self.proc.returncode


class Bench:
    """One run, inside the private network namespace made for it (a fresh one per run: the tool
    binds fixed local ports for its FTP connections, which a previous run's connections would
    still hold)."""

    def __init__(self, run, rundir):
        self.run = run
        self.rundir = rundir
        self.bin = run["bin"]

    def device(self):
        sim = run_harness.start_device(self.bin, self.rundir, self.run["version"],
                                       self.run["reboot_seconds"])
        if sim is None:
            sys.exit("bench: the simulated device did not start (%s)" % self.rundir)
        return sim, os.path.join(self.rundir, "device.jsonl")

    def tool(self, operator, out):
        drive = os.path.join(self.rundir, "drive_c")
        os.makedirs(drive, exist_ok=True)
        with open(os.path.join(self.rundir, "operator.txt"), "w") as f:
            f.write(operator)
        args = [os.path.join(self.bin, "flashmoor"), "--ui=plain",
                "--registry=" + run_harness.NETWORK_REG, "--drive-c=" + drive,
                "--debug-output=" + os.path.join(self.rundir, "debug.txt"),
                "--operator=" + os.path.join(self.rundir, "operator.txt"),
                "--exit-status=result"]
        return Tool(args, self.home(), out, run_harness.tool_environment(self.rundir))

    def home(self):
        home = os.path.join(self.rundir, "home")
        os.makedirs(home)
        for name in ("files", "e5"):
            shutil.copy2(os.path.join(self.run["package"], name), home)
        return home

    def whole_run(self):
        sim, journal = self.device()
        try:
            with open(os.path.join(self.rundir, "out.txt"), "wb") as out:
                tool = self.tool("press Upgrade\nwait idle\npress Close\n", out)
                code = tool.wait_exit(self.run["run_bound"])
        finally:
            run_harness.stop(sim)
        with open(os.path.join(self.rundir, "debug.txt"), errors="replace") as f:
            trace = f.read()
        entries = run_harness.read_journal(journal)
        sizes = [e["size"] for e in entries if e.get("event") == "file_stored"]
        path, reboot_s = self.run["path"], self.run["reboot_seconds"]
        wall = tool.end - tool.start
        return {
            "ok": code == 0,
            "code": code,
            "wall": wall,
            "expected": expected_seconds(path, sizes, reboot_s),
            "differences": wait_differences(path, reboot_s, trace, entries),
            "cpu": tool.cpu / wall,
            "extractor_cpu": tool.children_cpu,
            "hwm_kb": tool.hwm_kb,
            "maxrss_kb": tool.maxrss_kb,
            "rate": upload_rate(entries),
            "image": max(sizes) if sizes else 0,
        }

    def idle(self):
        """The tool's CPU over the idle stretch with the main dialog open and no run."""
        sim, _ = self.device()
        settle = 3.0
        idle_s = self.run["idle_seconds"]
        wait_ms = int((settle + idle_s + 2) * 1000)
        try:
            with open(os.path.join(self.rundir, "out.txt"), "wb") as out:
                tool = self.tool("wait %d\npress Close\n" % wait_ms, out)
                time.sleep(settle)  # start-up done: the main dialog is open
                before = run_seconds(tool.pid)
                t0 = time.monotonic()
                time.sleep(idle_s)
                after = run_seconds(tool.pid)
                span = time.monotonic() - t0
                code = tool.wait_exit(wait_ms / 1000.0 + 60)
        finally:
            run_harness.stop(sim)
        return {"ok": not tool.killed, "code": code, "cpu": (after - before) / span, "seconds": span,
                "hwm_kb": tool.hwm_kb}


def run_one(rundir):
    run_harness.require_namespace("scripts/bench-run.sh")
    run = run_harness.load_run(rundir)
    run_harness.make_network()
    bench = Bench(run, rundir)
    result = bench.idle() if run["kind"] == "idle" else bench.whole_run()
    run_harness.save_result(rundir, result)
    return 0


def execute(run, rundir):
    """One run in a namespace of its own; its result, or None when it gave none."""
    timeout = run["run_bound"] + run.get("idle_seconds", 0) + 120
    if not run_harness.run_in_namespace(__file__, rundir, run, timeout):
        return None
    return run_harness.load_result(rundir)


def make_package(opts, work, name, image_bytes):
    out = os.path.join(work, "pkg-%s-%d" % (name, image_bytes))
    if not os.path.isdir(out):
        run_harness.make_package(opts.bin, out, name=name, image_bytes=image_bytes)
    return out


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--one":
        return run_one(sys.argv[2])
    parser = argparse.ArgumentParser(description="whole-run and upload-pace benchmark")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--idle-seconds", type=float, default=60.0)
    parser.add_argument("--paths", default="demo,reboot,interlude,upload")
    parser.add_argument("--image-bytes", type=int, default=3000000)
    parser.add_argument("--reboot-seconds", type=float, default=3.0)
    parser.add_argument("--run-bound", type=float, default=300.0,
                        help="a run still going after this many seconds is killed")
    parser.add_argument("--bin", default=os.path.join(TOP, "build", "default", "bin"))
    parser.add_argument("--keep", help="keep every run's files under this directory")
    opts = parser.parse_args()
    paths = [p for p in opts.paths.split(",") if p]
    for p in paths:
        if p not in PATHS:
            sys.exit("unknown path %r (known: %s)" % (p, ", ".join(PATHS)))
    if racy_reboot(opts.reboot_seconds):
        sys.exit("bench: a reboot of %.1f s ends within %.1f s of one of the tool's connection "
                 "attempts (%.0f s after the request, then every %.0f s), so the number of its "
                 "retries would be a race: choose another --reboot-seconds" %
                 (opts.reboot_seconds, RACE_MARGIN_S, REBOOT_COVERED_S, RETRY_S))
    opts.bin = os.path.abspath(opts.bin)
    opts.run_bound = max(opts.run_bound, 1.0)
    if opts.keep:
        os.makedirs(opts.keep, exist_ok=True)
        work = tempfile.mkdtemp(prefix="bench-run-", dir=opts.keep)
    else:
        work = tempfile.mkdtemp(prefix="bench-run-")
    failed = []
    try:
        def run_of(kind, path, version, name, image_bytes):
            return {"kind": kind, "path": path, "bin": opts.bin, "version": version,
                    "package": make_package(opts, work, name, image_bytes),
                    "reboot_seconds": opts.reboot_seconds, "run_bound": opts.run_bound,
                    "idle_seconds": opts.idle_seconds}

        results = {}
        for p in paths:
            version, name, big, _ = PATHS[p]
            run = run_of("whole", p, version, name,
                         opts.image_bytes if big else DEMO_IMAGE_BYTES)
            results[p] = []
            for i in range(opts.runs):
                rundir = os.path.join(work, "%s-%d" % (p, i + 1))
                r = execute(run, rundir)
                if r is None or not r["ok"] or r["differences"]:
                    failed.append(rundir)
                if r is None:
                    print("bench: %s run %d gave no result" % (p, i + 1), file=sys.stderr)
                    continue
                results[p].append(r)
                print("bench: %s run %d: %.2f s (expected %.2f), exit %d" %
                      (p, i + 1, r["wall"], r["expected"], r["code"]), file=sys.stderr)
                for d in r["differences"]:
                    print("bench: %s run %d waits otherwise than the design: %s" % (p, i + 1, d),
                          file=sys.stderr)
        idle = None
        if opts.idle_seconds > 0:
            rundir = os.path.join(work, "idle")
            idle = execute(run_of("idle", None, "USB_080902_REL9", "080902_REL9PB",
                                  DEMO_IMAGE_BYTES), rundir)
            if idle is None or not idle["ok"]:
                failed.append(rundir)
        report(opts, paths, results, idle)
    finally:
        if not opts.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failed:
        print("bench: runs that did not end as they should (the device on the new firmware and "
              "the design's waits; idle: closed by the operator): %s" % ", ".join(failed),
              file=sys.stderr)
        return 1
    return 0


def report(opts, paths, results, idle):
    print("Machine: %s" % run_harness.machine())
    tool = os.path.join(opts.bin, "flashmoor")
    if tool.startswith(TOP + os.sep):
        tool = os.path.relpath(tool, TOP)
    print("Tool: %s; %d run(s) a path; real timers and pauses; device reboot %.1f s "
          "(%d watchdog retries after each)" %
          (tool, opts.runs, opts.reboot_seconds, web_retries(opts.reboot_seconds)))
    print()
    head = ("| path | image B | wall s | expected s | ratio | cpu run % | extractor cpu s "
            "| peak rss MB | upload B/s | ÷ bound |")
    print(head)
    print("|" + "---|" * (head.count("|") - 1))
    for p in paths:
        rs = results[p]
        if not rs:
            print("| %s | no run gave a result |" % p)
            continue
        wall = statistics.median(r["wall"] for r in rs)
        exp = statistics.median(r["expected"] for r in rs)
        differ = any(r["differences"] for r in rs)
        ratio = "waits differ" if differ else "%.3f" % max(r["wall"] / r["expected"] for r in rs)
        cpu = max(r["cpu"] for r in rs) * 100
        ext = max(r["extractor_cpu"] for r in rs)
        hwm = max(r["hwm_kb"] for r in rs) / 1024
        rates = [r["rate"] for r in rs if r["rate"] is not None]
        rate = statistics.median(rates) if rates else None
        print("| %s | %d | %.2f | %.2f | %s | %.2f | %.2f | %.1f | %s | %s |" %
              (p, rs[0]["image"], wall, exp, ratio, cpu, ext, hwm,
               "%.0f" % rate if rate else "-",
               "%.4f" % (rate / BOUND_BYTES_PER_S) if rate else "-"))
    print()
    print("wall, expected: medians; ratio, cpu, rss: the largest of the runs; upload: median.")
    print("cpu run: the tool's rusage, its extractor included; extractor cpu: in 10 ms ticks.")
    for p in paths:
        print("  %s: %s" % (p, PATHS[p][3]))
    if idle and "cpu" in idle:
        print()
        print("Idle, main dialog open: %.4f %% of one core over %.0f s (peak rss %.1f MB)" %
              (idle["cpu"] * 100, idle["seconds"], idle["hwm_kb"] / 1024))


if __name__ == "__main__":
    sys.exit(main())
