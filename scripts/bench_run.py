#!/usr/bin/env python3
"""Benchmark of whole upgrade runs and of the upload pace (a program, not a test).

Runs the Linux tool with real timers and pauses (no test divisors) against the simulated device,
each run inside a private network namespace of its own (scripts/in-netns.sh) with the demo's
network in it (scripts/demo-network.sh: this computer 192.168.1.11, the device 192.168.1.254),
a few times per upgrade path, and prints one table:

  wall       the tool's whole lifetime, from its start to its exit after the run (median)
  expected   the design's fixed waits on that path, the paced transfer and what of the device's
             reboot no wait covers (see expected_seconds below)
  ratio      wall / expected
  cpu run    the tool's own CPU time (user + system, its extractor not included) over its wall
             time, in per cent of one core (the largest of the runs)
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
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TICKS = os.sysconf("SC_CLK_TCK")

# --- the design's numbers, in seconds ------------------------------------------------------------
#
# Assumptions of the expected time:
#  * Every fixed wait a run sits out is one of these, and each occurrence shows in the tool's
#    debugger output as the line named here (counted per run, so that a path's retries or extra
#    connections are counted as they happened rather than guessed):
FIXED_WAITS = [
    # (trace text, seconds, what)
    ("UnzipFile", 0.1 + 1.0, "before the package's rename and before starting its extractor"),
    ("GetMACPacket = ", 0.5, "before reading each status page answer"),
    ("Shutdown socket in ", 3 * 1.0, "closing a web connection: three pauses of 1 s"),
    (" Close_Socket ", 2 * 1.0, "closing the FTP connections: two pauses of 1 s"),
    ("Timer 16", 11.0, "from the final request (reset or reboot) to the next reading"),
    ("Timer 21", 11.0, "from the interlude's request (save, reset, reboot) to the next reading"),
    ("Transfer file ok", 0.1, "after the last chunk of each stored file"),
]
#  * A stored file of S bytes goes out as ceil(S / 1420) chunks and one empty chunk that ends it,
#    each one pacing gap after the one before (the first one gap after the data connection is
#    ready): (ceil(S / 1420) + 1) x 10 ms, which is S / 142,000 bytes/s plus one to two gaps.
CHUNK_BYTES = 1420
GAP_S = 0.010
BOUND_BYTES_PER_S = CHUNK_BYTES / GAP_S
#  * The device's reboot runs while the tool sits out the 11 s after its request (timers 16 and
#    21), so a reboot adds only what it lasts beyond that wait: max(0, reboot - 11 s) each.
REBOOT_COVERED_S = 11.0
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

# The adapter as the Windows registry describes it: the demo's fixed address and gateway.
NETWORK_REG = os.path.join(TOP, "scripts", "demo-network.reg")


def expected_seconds(trace, stored_sizes, reboots, reboot_s):
    waits = sum(trace.count(text) * seconds for text, seconds, _ in FIXED_WAITS)
    transfer = sum((-(-size // CHUNK_BYTES) + 1) * GAP_S for size in stored_sizes)
    reboot = reboots * max(0.0, reboot_s - REBOOT_COVERED_S)
    return waits + transfer + reboot


def read_journal(path):
    entries = []
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line:
                entries.append(json.loads(line))
    return entries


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

    def __init__(self, args, cwd, out):
        self.start = time.monotonic()
        self.proc = subprocess.Popen(args, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.hwm_kb = 0
        self.pidfd = os.pidfd_open(self.pid)
        self.killed = False

    def sample(self):
        self.hwm_kb = max(self.hwm_kb, vm_hwm_kb(self.pid))

    def wait_exit(self, bound_s):
        """Waits for the exit (the tool killed after bound_s); leaves it unreaped."""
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
        # Still a zombie: its own times and its reaped children's are readable apart.
        os.waitid(os.P_PID, self.pid, os.WEXITED | os.WNOWAIT)
        self.own_cpu, self.children_cpu = proc_times(self.pid)
        _, status, usage = os.wait4(self.pid, 0)
        self.proc.returncode = os.waitstatus_to_exitcode(status)
        self.maxrss_kb = usage.ru_maxrss
        os.close(self.pidfd)
        return self.proc.returncode


def sh(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


class Bench:
    """One run, inside the private network namespace made for it (a fresh one per run: the tool
    binds fixed local ports for its FTP connections, which a previous run's connections would
    still hold)."""

    def __init__(self, run, rundir):
        self.run = run
        self.rundir = rundir
        self.bin = run["bin"]

    def device(self, version):
        flash = os.path.join(self.rundir, "device")
        os.makedirs(flash)
        journal = os.path.join(self.rundir, "device.jsonl")
        log = os.path.join(self.rundir, "devsim.out")
        sim = subprocess.Popen(
            [os.path.join(self.bin, "flashmoor-devsim"), "--address", "192.168.1.254",
             "--storage", flash, "--journal", journal, "--reboot-seconds",
             str(self.run["reboot_seconds"]), "--firmware-version", version],
            stdout=open(log, "w"), stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and sim.poll() is None:
            with open(log) as f:
                if f.read().startswith("flashmoor-devsim: web"):
                    return sim, journal
            time.sleep(0.05)
        stop(sim)
        sys.exit("bench: the simulated device did not start (%s)" % self.rundir)

    def tool_args(self, operator):
        drive = os.path.join(self.rundir, "drive_c")
        os.makedirs(drive, exist_ok=True)
        with open(os.path.join(self.rundir, "operator.txt"), "w") as f:
            f.write(operator)
        return [os.path.join(self.bin, "flashmoor"), "--ui=plain",
                "--registry=" + NETWORK_REG, "--drive-c=" + drive,
                "--debug-output=" + os.path.join(self.rundir, "debug.txt"),
                "--operator=" + os.path.join(self.rundir, "operator.txt"),
                "--exit-status=result"]

    def home(self):
        home = os.path.join(self.rundir, "home")
        os.makedirs(home)
        for name in ("files", "e5"):
            shutil.copy2(os.path.join(self.run["package"], name), home)
        return home

    def whole_run(self):
        home = self.home()
        sim, journal = self.device(self.run["version"])
        try:
            with open(os.path.join(self.rundir, "out.txt"), "wb") as out:
                tool = Tool(self.tool_args("press Upgrade\nwait idle\npress Close\n"), home, out)
                code = tool.wait_exit(self.run["run_bound"])
        finally:
            stop(sim)
        with open(os.path.join(self.rundir, "debug.txt"), errors="replace") as f:
            trace = f.read()
        entries = read_journal(journal)
        sizes = [e["size"] for e in entries if e.get("event") == "file_stored"]
        reboots = sum(1 for e in entries if e.get("event") == "reboot")
        wall = tool.end - tool.start
        return {
            "ok": code == 0,
            "code": code,
            "wall": wall,
            "expected": expected_seconds(trace, sizes, reboots, self.run["reboot_seconds"]),
            "cpu": tool.own_cpu / wall,
            "extractor_cpu": tool.children_cpu,
            "hwm_kb": tool.hwm_kb,
            "maxrss_kb": tool.maxrss_kb,
            "rate": upload_rate(entries),
            "image": max(sizes) if sizes else 0,
        }

    def idle(self):
        """The tool's CPU over the idle stretch with the main dialog open and no run."""
        home = self.home()
        sim, _ = self.device(self.run["version"])
        settle = 3.0
        idle_s = self.run["idle_seconds"]
        wait_ms = int((settle + idle_s + 2) * 1000)
        try:
            with open(os.path.join(self.rundir, "out.txt"), "wb") as out:
                tool = Tool(self.tool_args("wait %d\npress Close\n" % wait_ms), home, out)
                time.sleep(settle)  # start-up done: the main dialog is open
                before = run_seconds(tool.pid)
                t0 = time.monotonic()
                time.sleep(idle_s)
                after = run_seconds(tool.pid)
                span = time.monotonic() - t0
                code = tool.wait_exit(wait_ms / 1000.0 + 60)
        finally:
            stop(sim)
        return {"ok": not tool.killed, "code": code, "cpu": (after - before) / span, "seconds": span,
                "hwm_kb": tool.hwm_kb}


def run_one(rundir):
    if os.environ.get("FLASHMOOR_IN_NETNS") != "1":
        sys.exit("--one runs only inside a private network namespace: use scripts/bench-run.sh")
    with open(os.path.join(rundir, "run.json")) as f:
        run = json.load(f)
    sh(os.path.join(TOP, "scripts", "demo-network.sh"))
    bench = Bench(run, rundir)
    result = bench.idle() if run["kind"] == "idle" else bench.whole_run()
    with open(os.path.join(rundir, "result.json"), "w") as f:
        json.dump(result, f)
    return 0


def execute(run, rundir):
    """One run in a namespace of its own; its result, or None when it gave none."""
    os.makedirs(rundir)
    with open(os.path.join(rundir, "run.json"), "w") as f:
        json.dump(run, f)
    with open(os.path.join(rundir, "ns.err"), "wb") as err:
        try:
            subprocess.run([os.path.join(TOP, "scripts", "in-netns.sh"), sys.executable,
                            os.path.abspath(__file__), "--one", rundir],
                           stdout=err, stderr=err,
                           timeout=run["run_bound"] + run.get("idle_seconds", 0) + 120)
        except subprocess.TimeoutExpired:
            return None
    try:
        with open(os.path.join(rundir, "result.json")) as f:
            return json.load(f)
    except OSError:
        return None


def make_package(opts, work, name, image_bytes):
    out = os.path.join(work, "pkg-%s-%d" % (name, image_bytes))
    if not os.path.isdir(out):
        sh(os.path.join(TOP, "scripts", "make-demo-package.sh"), "--bin", opts.bin, "--name",
           name, "--image-size", str(image_bytes), out)
    return out


def stop(proc):
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%d CPUs (nproc), %s, Linux %s" % (os.cpu_count() or 0, model, os.uname().release)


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
    opts.bin = os.path.abspath(opts.bin)
    opts.run_bound = max(opts.run_bound, 1.0)
    if opts.keep:
        os.makedirs(opts.keep, exist_ok=True)
        work = tempfile.mkdtemp(prefix="bench-run-", dir=opts.keep)
    else:
        work = tempfile.mkdtemp(prefix="bench-run-")
    failed = []
    try:
        def run_of(kind, version, name, image_bytes):
            return {"kind": kind, "bin": opts.bin, "version": version,
                    "package": make_package(opts, work, name, image_bytes),
                    "reboot_seconds": opts.reboot_seconds, "run_bound": opts.run_bound,
                    "idle_seconds": opts.idle_seconds}

        results = {}
        for p in paths:
            version, name, big, _ = PATHS[p]
            run = run_of("whole", version, name, opts.image_bytes if big else DEMO_IMAGE_BYTES)
            results[p] = []
            for i in range(opts.runs):
                rundir = os.path.join(work, "%s-%d" % (p, i + 1))
                r = execute(run, rundir)
                if r is None or not r["ok"]:
                    failed.append(rundir)
                if r is None:
                    print("bench: %s run %d gave no result" % (p, i + 1), file=sys.stderr)
                    continue
                results[p].append(r)
                print("bench: %s run %d: %.2f s (expected %.2f), exit %d" %
                      (p, i + 1, r["wall"], r["expected"], r["code"]), file=sys.stderr)
        idle = None
        if opts.idle_seconds > 0:
            rundir = os.path.join(work, "idle")
            idle = execute(run_of("idle", "USB_080902_REL9", "080902_REL9PB", DEMO_IMAGE_BYTES),
                           rundir)
            if idle is None or not idle["ok"]:
                failed.append(rundir)
        report(opts, paths, results, idle)
    finally:
        if not opts.keep:
            shutil.rmtree(work, ignore_errors=True)
    if failed:
        print("bench: runs that did not end as they should (the device on the new firmware; "
              "idle: closed by the operator): %s" % ", ".join(failed), file=sys.stderr)
        return 1
    return 0


def report(opts, paths, results, idle):
    print("Machine: %s" % machine())
    tool = os.path.join(opts.bin, "flashmoor")
    if tool.startswith(TOP + os.sep):
        tool = os.path.relpath(tool, TOP)
    print("Tool: %s; %d run(s) a path; real timers and pauses; device reboot %.1f s" %
          (tool, opts.runs,
           opts.reboot_seconds))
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
        ratio = max(r["wall"] / r["expected"] for r in rs)
        cpu = max(r["cpu"] for r in rs) * 100
        ext = max(r["extractor_cpu"] for r in rs)
        hwm = max(r["hwm_kb"] for r in rs) / 1024
        rates = [r["rate"] for r in rs if r["rate"] is not None]
        rate = statistics.median(rates) if rates else None
        print("| %s | %d | %.2f | %.2f | %.3f | %.2f | %.2f | %.1f | %s | %s |" %
              (p, rs[0]["image"], wall, exp, ratio, cpu, ext, hwm,
               "%.0f" % rate if rate else "-",
               "%.4f" % (rate / BOUND_BYTES_PER_S) if rate else "-"))
    print()
    print("wall, expected: medians; ratio, cpu, rss: the largest of the runs; upload: median.")
    for p in paths:
        print("  %s: %s" % (p, PATHS[p][3]))
    if idle and "cpu" in idle:
        print()
        print("Idle, main dialog open: %.4f %% of one core over %.0f s (peak rss %.1f MB)" %
              (idle["cpu"] * 100, idle["seconds"], idle["hwm_kb"] / 1024))


if __name__ == "__main__":
    sys.exit(main())
