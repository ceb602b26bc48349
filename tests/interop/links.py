#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The links between the PC side and the interop device, as this kernel allows them (it has no
netem): a veth pair, and for delay and loss a hub (vde_switch) and a filter (wirefilter) between
two tap devices; nftables for an outage; a small MTU for a narrow link.

The PC side is the namespace that calls this (a cell's own, from scripts/in-netns.sh): it holds
192.168.1.11 and, for a filtered link, both bridges, both taps and the hub. The device's end of
the veth ("dev0") goes into the device's namespace (attach_device).

  clean   pc0 <-veth-> dev0
  narrow  the same with an MTU of 576 on both ends
  outage  the same; 3 s of total loss in the middle of the upload (outage_begin/outage_end)
  synloss the same; the first SYN the device sends to the PC side (the first data connection's:
          the tool makes no other connection inward) is dropped, once (synloss_arm)
  slow, lossy, bad
          br-pc (192.168.1.11) holds tap B; br-dev holds tap A and devlink <-veth-> dev0;
          vde_switch --hub on tap A, wirefilter between the hub and tap B, its delay and loss
          acting on each direction
"""

import os
import re
import shutil
import signal
import subprocess
import time

# name -> wirefilter's arguments (None: no filter), the veth's MTU
LINKS = {
    "clean": (None, None),
    "slow": (["-d", "100+50"], None),
    "lossy": (["-l", "2"], None),
    "bad": (["-l", "10", "-d", "200+100"], None),
    "outage": (None, None),
    "narrow": (None, 576),
    "synloss": (None, None),
}
OUTAGE_SECONDS = 3
# What a link adds to a run's bound beyond the design's waits: each exchange of a run takes
# round trips, a lost segment a retransmission timeout.
EXTRA_SECONDS = {"slow": 60, "lossy": 60, "bad": 240, "outage": 30, "synloss": 30}


def sh(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def missing_tools(names, ftps=()):
    """Why the links (and FTP servers) named cannot be had on this machine, or an empty text."""
    if "pure-ftpd" in ftps and os.geteuid() != 0:
        return "pure-ftpd's user needs the machine's root (an ordinary user's namespace maps root only)"
    wanted = ["ip"]
    if any(LINKS[n][0] for n in names):
        wanted += ["vde_switch", "wirefilter"]
        try:
            os.close(os.open("/dev/net/tun", os.O_RDWR))
        except OSError as e:
            return "the filtered links need /dev/net/tun (%s)" % e.strerror
    if "outage" in names or "synloss" in names:
        wanted.append("nft")
    gone = [t for t in wanted if shutil.which(t) is None]
    return ("missing %s (scripts/install-deps.sh)" % ", ".join(gone)) if gone else ""


class Link:
    def __init__(self, name, celldir):
        self.name = name
        self.filter, self.mtu = LINKS[name]
        self.dir = celldir
        self.switch_pid = None
        self.pidfile = None
        self.wirefilter = None

    def build(self):
        if self.filter is None:
            sh("ip", "link", "add", "pc0", "type", "veth", "peer", "name", "dev0")
            pc = "pc0"
            if self.mtu:
                sh("ip", "link", "set", "pc0", "mtu", str(self.mtu))
                sh("ip", "link", "set", "dev0", "mtu", str(self.mtu))
        else:
            sh("ip", "link", "add", "devlink", "type", "veth", "peer", "name", "dev0")
            for bridge in ("br-pc", "br-dev"):
                sh("ip", "link", "add", bridge, "type", "bridge")
            for tap, bridge in (("tapA", "br-dev"), ("tapB", "br-pc")):
                sh("ip", "tuntap", "add", tap, "mode", "tap")
                sh("ip", "link", "set", tap, "master", bridge)
                sh("ip", "link", "set", tap, "up")
            sh("ip", "link", "set", "devlink", "master", "br-dev")
            for up in ("devlink", "br-dev", "br-pc"):
                sh("ip", "link", "set", up, "up")
            pc = "br-pc"
            sock = os.path.join(self.dir, "vde")
            pidfile = self.pidfile = os.path.join(self.dir, "vde_switch.pid")
            sh("vde_switch", "--daemon", "--hub", "--tap", "tapA", "--sock", sock,
               "--pidfile", pidfile)
            deadline = time.monotonic() + 10
            while not (os.path.exists(os.path.join(sock, "ctl")) and os.path.exists(pidfile)
                       and open(pidfile).read().strip().isdigit()):
                if time.monotonic() > deadline:
                    raise RuntimeError("vde_switch did not make its socket")
                time.sleep(0.05)
            with open(pidfile) as f:
                self.switch_pid = int(f.read().strip())
            # wirefilter reads commands from its standard input: it is kept open and idle.
            log = open(os.path.join(self.dir, "wirefilter.log"), "wb")
            self.wirefilter = subprocess.Popen(
                ["sh", "-c", 'plug="$1:tap://tapB"; shift; sleep infinity | exec wirefilter -v "$plug" "$@"',
                 "wirefilter", sock] + self.filter,
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                start_new_session=True)
            log.close()
        sh("ip", "addr", "add", "192.168.1.11/24", "dev", pc)
        sh("ip", "link", "set", pc, "up")
        sh("ip", "route", "add", "default", "via", "192.168.1.254", "dev", pc)

    def attach_device(self, pid):
        """Moves the device's end into the namespace of process pid, once it has one."""
        deadline = time.monotonic() + 10
        while os.readlink("/proc/%d/ns/net" % pid) == os.readlink("/proc/self/ns/net"):
            if time.monotonic() > deadline:
                raise RuntimeError("the device's network namespace was not made")
            time.sleep(0.01)
        sh("ip", "link", "set", "dev0", "netns", str(pid))

    def tear_down(self):
        if self.wirefilter is not None:
            try:
                os.killpg(self.wirefilter.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.wirefilter.wait()
        if self.switch_pid is None and self.pidfile is not None:
            # The hub may have been started and its pid file not yet seen: it is waited for.
            deadline = time.monotonic() + 5
            while self.switch_pid is None and time.monotonic() < deadline:
                try:
                    with open(self.pidfile) as f:
                        text = f.read().strip()
                    self.switch_pid = int(text) if text.isdigit() else None
                except OSError:
                    pass
                if self.switch_pid is None:
                    time.sleep(0.05)
        if self.switch_pid is not None:
            try:
                os.kill(self.switch_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


OUTAGE_TABLE = "flashmoor_outage"


def outage_begin():
    """Everything into and out of the PC side is dropped until outage_end."""
    rules = ("table inet %s {\n"
             " chain in { type filter hook input priority 0; policy drop; }\n"
             " chain out { type filter hook output priority 0; policy drop; }\n"
             "}\n" % OUTAGE_TABLE)
    subprocess.run(["nft", "-f", "-"], input=rules.encode(), check=True)


def outage_end():
    subprocess.run(["nft", "delete", "table", "inet", OUTAGE_TABLE], check=True)


SYNLOSS_TABLE = "flashmoor_synloss"


def synloss_arm(device="192.168.1.254"):
    """Drops the first connection request (a SYN without ACK) that comes in from the device, and
    no other: the device's address goes into a set as that packet is dropped. Only the data
    connections come in from the device, so it is the first data connection's first SYN; TCP
    sends it again after its retransmission timeout (a second)."""
    rules = ("table inet %s {\n"
             " set seen { type ipv4_addr; flags dynamic; }\n"
             " chain in { type filter hook input priority 0; policy accept;\n"
             "  ip saddr %s tcp flags & (syn|ack) == syn ip saddr != @seen"
             " add @seen { ip saddr } counter drop\n"
             " }\n"
             "}\n" % (SYNLOSS_TABLE, device))
    subprocess.run(["nft", "-f", "-"], input=rules.encode(), check=True)


def synloss_dropped():
    """How many SYNs the rule dropped (0 or 1), and the table removed."""
    listing = subprocess.run(["nft", "list", "table", "inet", SYNLOSS_TABLE], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
    subprocess.run(["nft", "delete", "table", "inet", SYNLOSS_TABLE], check=True)
    found = re.search(r"counter packets (\d+)", listing)
    return int(found.group(1)) if found else 0
