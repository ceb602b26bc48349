# SPDX-License-Identifier: Apache-2.0
"""What the run benchmark (bench_run.py) and the fault campaign (fault_campaign.py) share: whole
upgrade runs of the Linux tool against the simulated device, each in a private network namespace
of its own.

A run is a directory. The parent writes the run's settings to RUNDIR/run.json and has
scripts/in-netns.sh start the calling module again with "--one RUNDIR" inside a fresh namespace
(run_in_namespace); there the module makes the demo's network (make_network: this computer
192.168.1.11 on pc0, the device 192.168.1.254 on dev0, the device as the default gateway),
starts the device (start_device), runs the tool with an environment of its own
(tool_environment) and writes RUNDIR/result.json, which the parent reads back. The tool's state
directory (its run history and kept logs) lies in RUNDIR/state, so no run touches the user's.
"""

import json
import os
import signal
import subprocess
import sys
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPTS = os.path.join(TOP, "scripts")
DEVICE_ADDRESS = "192.168.1.254"
# The adapter as the Windows registry describes it: the demo's fixed address and gateway.
NETWORK_REG = os.path.join(SCRIPTS, "demo-network.reg")
DEVICE_START_S = 10  # the simulated device listens within this


def in_namespace():
    return os.environ.get("FLASHMOOR_IN_NETNS") == "1"


def require_namespace(command):
    """Ends the program unless it runs in a namespace that in-netns.sh made."""
    if not in_namespace():
        sys.exit("--one runs only inside a private network namespace: use %s" % command)


def make_network():
    subprocess.run([os.path.join(SCRIPTS, "demo-network.sh")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tool_environment(rundir, **settings):
    """The tool's environment: the caller's, with the run's own state directory and the given
    settings (FLASHMOOR_DEVICE_PASSWORD=...)."""
    env = dict(os.environ)
    env["XDG_STATE_HOME"] = os.path.join(rundir, "state")
    env.update(settings)
    return env


def make_package(bin_dir, out, name=None, image_bytes=None, password=None):
    """A package made by scripts/make-demo-package.sh in OUT (files and e5)."""
    args = [os.path.join(SCRIPTS, "make-demo-package.sh"), "--bin", bin_dir]
    if name:
        args += ["--name", name]
    if image_bytes is not None:
        args += ["--image-size", str(image_bytes)]
    if password:
        args += ["--password", password]
    subprocess.run(args + [out], check=True, stdout=subprocess.DEVNULL)
    return out


def read_journal(path):
    """The device's journal entries; a line that is no JSON (cut off by the device's end) is
    left out."""
    entries = []
    try:
        with open(path) as f:
            for line in f:
                try:
                    entries.append(json.loads(line))
                except ValueError:
                    pass
    except OSError:
        pass
    return entries


def start_device(bin_dir, rundir, version, reboot_seconds, extra=()):
    """The simulated device in RUNDIR/device (journal RUNDIR/device.jsonl, output
    RUNDIR/devsim.out), once it listens; None when it did not start (it is stopped then)."""
    flash = os.path.join(rundir, "device")
    os.makedirs(flash, exist_ok=True)
    journal = os.path.join(rundir, "device.jsonl")
    with open(os.path.join(rundir, "devsim.out"), "w") as log:
        sim = subprocess.Popen(
            [os.path.join(bin_dir, "flashmoor-devsim"), "--address", DEVICE_ADDRESS, "--storage",
             flash, "--journal", journal, "--reboot-seconds", str(reboot_seconds), "--firmware-version",
             version, *extra], stdout=log, stderr=subprocess.STDOUT)
    # The journal's first entry is written once both servers listen.
    deadline = time.monotonic() + DEVICE_START_S
    while time.monotonic() < deadline and sim.poll() is None:
        if any(e.get("event") == "start" for e in read_journal(journal)):
            return sim
        time.sleep(0.05)
    stop(sim)
    return None


def stop(proc):
    """Ends a child: asked first, killed after 10 s."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run_in_namespace(module_file, rundir, run, timeout):
    """Writes RUNDIR/run.json and runs MODULE_FILE --one RUNDIR in a namespace of its own (its
    output in RUNDIR/ns.err); False when it was still going after TIMEOUT seconds."""
    os.makedirs(rundir, exist_ok=True)
    with open(os.path.join(rundir, "run.json"), "w") as f:
        json.dump(run, f)
    with open(os.path.join(rundir, "ns.err"), "wb") as err:
        try:
            # -B: no byte-code cache written into the source tree.
            subprocess.run([os.path.join(SCRIPTS, "in-netns.sh"), sys.executable, "-B",
                            os.path.abspath(module_file), "--one", rundir],
                           stdout=err, stderr=err, timeout=timeout)
        except subprocess.TimeoutExpired:
            return False
    return True


def load_run(rundir):
    with open(os.path.join(rundir, "run.json")) as f:
        return json.load(f)


def save_result(rundir, result):
    with open(os.path.join(rundir, "result.json"), "w") as f:
        json.dump(result, f)


def load_result(rundir):
    """RUNDIR/result.json, or None when the run left none."""
    try:
        with open(os.path.join(rundir, "result.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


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
