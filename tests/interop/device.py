#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The interop device: a modem-router made of the servers real ones run, started inside the
network namespace this program is given (it never makes one of its own and refuses to run
without scripts/in-netns.sh's mark).

  web   busybox httpd (Basic authorisation, "*.htm" pages through tests/interop/handler.py as
        their interpreter), or lighttpd (mod_auth, mod_cgi);
  ftp   vsftpd (PAM's pam_unix over account files of the device's own, in a mount namespace of
        the server's own),
        proftpd (mod_auth_file) or pure-ftpd (its PureDB), each in active mode only, no
        anonymous login, writing into the device's flash directory.

Everything is written at start into DIR (configuration files, the flash, the logs) and nothing
outside it; the servers run as this namespace's root and stop with this program. The logins are
the simulator's defaults (devsim/config.h). A reboot (the reset, reboot and factory targets)
stops the servers, keeps the device away for --reboot-seconds, reads the version of the image
stored (its header, docs/firmware-image.md, or --image-version NAME=VERSION for an image without
one) and starts them again with that version on the status page.

The journal (--journal) holds JSON lines in the simulator's event names: start, http_request,
ftp_command and ftp_reply (from the server's own command log, where it keeps one), file_stored
(with its sha256, from the transfer log), firmware_image, reboot, down, boot, settings_saved,
settings_reset, stop.

Usage: device.py --dir DIR --web busybox|lighttpd --ftp vsftpd|proftpd|pure-ftpd
                 [--address A] [--version V] [--reboot-seconds S] [--image-version NAME=V]...
                 [--journal FILE] [--interface IF]
It runs until SIGTERM or SIGINT.
"""

import argparse
import hashlib
import json
import os
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time
import warnings
import zlib

with warnings.catch_warnings():
    # Still the standard library's one way to the system's password hashes.
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)
import journal  # noqa: E402

WEB_KINDS = ("busybox", "lighttpd")
FTP_KINDS = ("vsftpd", "proftpd", "pure-ftpd")
IMAGE_NAME = "vxWorks.z"
# Where scripts/install-deps.sh unpacks the FTP servers (which cannot be installed side by side).
UNPACKED = os.environ.get("FLASHMOOR_INTEROP_SERVERS", "/opt/flashmoor-interop")
PROGRAMS = {
    "busybox": ("busybox", "usr/bin/busybox"),
    "lighttpd": ("lighttpd", "usr/sbin/lighttpd"),
    "vsftpd": ("vsftpd", "vsftpd/usr/sbin/vsftpd"),
    "proftpd": ("proftpd", "proftpd-core/usr/sbin/proftpd"),
    "pure-ftpd": ("pure-ftpd", "pure-ftpd/usr/sbin/pure-ftpd"),
    "pure-ftpd-virtualchroot": ("pure-ftpd-virtualchroot",
                                "pure-ftpd/usr/sbin/pure-ftpd-virtualchroot"),
    "pure-pw": ("pure-pw", "pure-ftpd/usr/bin/pure-pw"),
}


def defaults():
    """The simulator's logins, maker prefix and MAC suffix, read from its configuration header."""
    with open(os.path.join(TOP, "devsim", "config.h")) as f:
        text = f.read()
    found = dict(re.findall(r'std::string (\w+) = "([^"]*)";', text))
    prefix = re.search(r'kDefaultMakerPrefix = "([0-9A-F:]{8})"', text).group(1)
    return {"web_user": found["webUser"], "web_password": found["webPassword"],
            "ftp_user": found["ftpUser"], "ftp_password": found["ftpPassword"],
            "mac": prefix + ":" + found["macSuffix"], "maker_prefix": prefix}


def program(name):
    """The path of one of the servers' programs: on PATH, or where install-deps.sh unpacked it."""
    command, unpacked = PROGRAMS[name]
    for candidate in (shutil.which(command), os.path.join(UNPACKED, unpacked),
                      os.path.join("/", unpacked.split("/", 1)[1])):
        if candidate and os.access(candidate, os.X_OK):
            return candidate
    sys.exit("device: no %s (run scripts/install-deps.sh)" % command)


def image_version(data):
    """The version text of an image with our header, or None (docs/firmware-image.md)."""
    if len(data) < 128 or data[:8] != b"FLMRIMG1":
        return None
    field = data[8:72]
    if b"\0" not in field or field[0] == 0:
        return None
    length, crc = struct.unpack("<II", data[72:80])
    payload = data[128:]
    if length != len(payload) or zlib.crc32(payload) & 0xFFFFFFFF != crc:
        return None
    return field.split(b"\0", 1)[0].decode("ascii", "replace")


def listening(address, port):
    """Whether a TCP socket of this namespace listens on address:port (read from /proc, so that
    the check itself opens no connection the servers would log)."""
    want = "%s:%04X" % ("".join("%02X" % b for b in reversed(socket.inet_aton(address))), port)
    try:
        with open("/proc/net/tcp") as f:
            for line in f.readlines()[1:]:
                fields = line.split()
                if fields[1] in (want, "00000000:%04X" % port) and fields[3] == "0A":
                    return True
    except OSError:
        pass
    return False


def descendants(root):
    """The processes below root (from /proc), its children's children included."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [root]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


class Device:
    def __init__(self, args):
        self.args = args
        self.top = os.path.abspath(args.dir)
        self.journal = os.path.abspath(args.journal or os.path.join(self.top, "device.jsonl"))
        self.logins = defaults()
        self.flash = os.path.join(self.top, "flash")
        self.www = os.path.join(self.top, "www")
        self.logs = os.path.join(self.top, "logs")
        self.control = os.path.join(self.top, "control")
        self.version = args.version
        self.pending = None
        self.boots = 0
        self.saves = 0
        self.at_defaults = False
        self.servers = []
        self.ftp_maps = None
        self.offsets = {}
        self.declared = {}
        for item in args.image_version:
            name, _, version = item.partition("=")
            if not name or not version:
                sys.exit("device: --image-version takes NAME=VERSION")
            self.declared[name.lower()] = version
        self.stopping = False

    # --- setting up -------------------------------------------------------------------------

    def write(self, relative, text, mode=0o644):
        path = os.path.join(self.top, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        return path

    def setup(self):
        for d in (self.top, self.logs, os.path.join(self.flash, "TMP"),
                  os.path.join(self.flash, "DOC"), os.path.join(self.www, "doc"),
                  os.path.join(self.top, "empty")):
            os.makedirs(d, exist_ok=True)
        os.chmod(os.path.join(self.top, "empty"), 0o555)
        # The device's file system does not tell letter cases apart and takes every directory
        # name from its root; these links give a case-sensitive server the names the tool uses.
        for link, target in (("doc", "DOC"), ("tmp", "TMP"), ("TMP/doc", "../DOC"),
                             ("TMP/DOC", "../DOC"), ("DOC/TMP", "../TMP")):
            path = os.path.join(self.flash, link)
            if not os.path.lexists(path):
                os.symlink(target, path)
        with open(os.path.join(self.flash, "DOC", "default.htm"), "w") as f:
            f.write("<HTML><HEAD><TITLE>Setup</TITLE></HEAD><BODY>Quick setup</BODY></HTML>\r\n")
        for page in ("home", "save", "default", "doreboot", "facboot", "dofacdef"):
            with open(os.path.join(self.www, "doc", page + ".htm"), "w") as f:
                f.write("made by the device's page handler\n")
        if not os.path.exists(self.control):
            os.mkfifo(self.control, 0o600)
        self.write_state()
        getattr(self, "setup_" + self.args.web.replace("-", "_"))()
        getattr(self, "setup_" + self.args.ftp.replace("-", "_"))()

    def write_state(self):
        state = {"version": self.version, "mac": self.logins["mac"],
                 "address": self.args.address, "journal": self.journal}
        tmp = os.path.join(self.top, "state.json.new")
        with open(tmp, "w") as f:
            json.dump(state, f)
        os.replace(tmp, os.path.join(self.top, "state.json"))

    def handler(self):
        return os.path.join(HERE, "handler.py")

    def setup_busybox(self):
        login = self.logins
        self.write("busybox-httpd.conf", "/doc:%s:%s\n*.htm:%s\n" % (
            login["web_user"], login["web_password"], self.handler()), 0o600)
        self.web_command = [program("busybox"), "httpd", "-f", "-vv",
                            "-p", "%s:80" % self.args.address, "-h", self.www,
                            "-c", os.path.join(self.top, "busybox-httpd.conf"),
                            "-r", "ADSL Router"]

    def setup_lighttpd(self):
        login = self.logins
        users = self.write("lighttpd-users", "%s:%s\n" % (login["web_user"],
                                                          login["web_password"]), 0o600)
        conf = "\n".join([
            'server.document-root = "%s"' % self.www,
            'server.bind = "%s"' % self.args.address,
            "server.port = 80",
            'server.errorlog = "%s"' % os.path.join(self.logs, "lighttpd-error.log"),
            'server.modules = ("mod_access", "mod_auth", "mod_authn_file", "mod_cgi", '
            '"mod_accesslog")',
            'accesslog.filename = "%s"' % os.path.join(self.logs, "lighttpd-access.log"),
            'auth.backend = "plain"',
            'auth.backend.plain.userfile = "%s"' % users,
            'auth.require = ("/doc/" => ("method" => "basic", "realm" => "ADSL Router", '
            '"require" => "valid-user"))',
            'cgi.assign = (".htm" => "%s")' % self.handler(),
            'index-file.names = ("index.htm")',
            "",
        ])
        self.write("lighttpd.conf", conf)
        self.web_command = [program("lighttpd"), "-D", "-f",
                            os.path.join(self.top, "lighttpd.conf")]

    def setup_vsftpd(self):
        login = self.logins
        # vsftpd logs in through PAM only, and PAM's pam_unix reads the system's account files:
        # the server gets a mount namespace of its own in which /etc/pam.d, /etc/passwd and
        # /etc/shadow are this device's, with the one FTP user (root's number, as no other user
        # may exist in the caller's namespace) whose home is the flash.
        self.write("pam.d/flashmoor-interop", "\n".join([
            "auth required pam_unix.so", "account required pam_permit.so",
            "session required pam_permit.so", ""]))
        passwd = self.write("passwd", "root:x:0:0:root:/root:/bin/sh\n%s:x:0:0::%s:/bin/sh\n" % (
            login["ftp_user"], self.flash))
        shadow = self.write("shadow", "root:*:19000:0:99999:7:::\n%s:%s:19000:0:99999:7:::\n" % (
            login["ftp_user"], self.password_hash()), 0o600)
        # The login's only user: this list keeps every other name out before its password.
        self.write("vsftpd.users", login["ftp_user"] + "\n")
        conf = "\n".join([
            "listen=YES", "listen_ipv6=NO", "listen_address=%s" % self.args.address,
            "listen_port=21", "background=NO",
            "anonymous_enable=NO", "local_enable=YES", "write_enable=YES", "nopriv_user=root",
            "local_root=%s" % self.flash, "chroot_local_user=YES", "allow_writeable_chroot=YES",
            "pasv_enable=NO", "port_enable=YES", "connect_from_port_20=YES",
            "pam_service_name=flashmoor-interop",
            "userlist_enable=YES", "userlist_deny=NO",
            "userlist_file=%s" % os.path.join(self.top, "vsftpd.users"),
            "secure_chroot_dir=%s" % os.path.join(self.top, "empty"),
            "isolate=NO", "isolate_network=NO", "seccomp_sandbox=NO",
            "xferlog_enable=YES", "xferlog_std_format=YES", "dual_log_enable=YES",
            "xferlog_file=%s" % os.path.join(self.logs, "xfer.log"),
            "vsftpd_log_file=%s" % os.path.join(self.logs, "vsftpd.log"),
            "log_ftp_protocol=YES", "local_umask=022", "use_localtime=NO", "hide_ids=YES",
            "dirmessage_enable=NO", "tcp_wrappers=NO", "",
        ])
        path = self.write("vsftpd.conf", conf, 0o600)
        # Its process before the login runs as root too and refuses a root directory it may
        # write to: the empty one is made read-only there.
        empty = os.path.join(self.top, "empty")
        self.ftp_command = [
            "unshare", "-m", "--propagation", "private", "sh", "-c",
            'mount --bind "$1" /etc/pam.d && mount --bind "$2" /etc/passwd && '
            'mount --bind "$3" /etc/shadow && mount --bind "$4" "$4" && '
            'mount -o remount,bind,ro "$4" && exec "$5" "$6"', "vsftpd",
            os.path.join(self.top, "pam.d"), passwd, shadow, empty, program("vsftpd"), path]

    def password_hash(self):
        return crypt.crypt(self.logins["ftp_password"], crypt.mksalt(crypt.METHOD_SHA512))

    def setup_proftpd(self):
        login = self.logins
        users = self.write("proftpd.passwd", "%s:%s:0:0::%s:/bin/sh\n" % (
            login["ftp_user"], self.password_hash(), self.flash), 0o600)
        groups = self.write("proftpd.group", "root:x:0:\n", 0o600)
        conf = "\n".join([
            'ServerName "ADSL Router"', "ServerType standalone", "DefaultServer on",
            "DefaultAddress %s" % self.args.address, "SocketBindTight on", "Port 21",
            "UseIPv6 off", "User root", "Group root", "RootLogin on", "RequireValidShell off",
            "DefaultRoot ~", "AuthOrder mod_auth_file.c",
            "AuthUserFile %s" % users, "AuthGroupFile %s" % groups,
            "PidFile %s" % os.path.join(self.top, "proftpd.pid"),
            "ScoreboardFile %s" % os.path.join(self.top, "proftpd.scoreboard"),
            "DelayEngine off", "WtmpLog off", "UseReverseDNS off", "AllowOverwrite on",
            "Umask 022", "MaxInstances 30",
            "SystemLog %s" % os.path.join(self.logs, "proftpd.log"),
            "TransferLog %s" % os.path.join(self.logs, "xfer.log"),
            'LogFormat commands "%P|%r|%s %S"',
            "ExtendedLog %s ALL commands" % os.path.join(self.logs, "commands.log"),
            "<Limit PASV EPSV>", "  DenyAll", "</Limit>", "",
        ])
        path = self.write("proftpd.conf", conf, 0o600)
        self.ftp_command = [program("proftpd"), "--nodaemon", "-c", path]

    def setup_pure_ftpd(self):
        # pure-ftpd takes no virtual user of root's number: its user is number 1000, which owns
        # the flash's directories. That number must exist in the caller's namespace (it does
        # when the caller is the machine's root; a namespace of an ordinary user maps root only).
        login = self.logins
        uid = 1000
        users = self.write("pure-ftpd.passwd", "%s:%s:%d:%d::%s/./::::::::::::\n" % (
            login["ftp_user"], self.password_hash(), uid, uid, self.flash), 0o600)
        db = os.path.join(self.top, "pure-ftpd.pdb")
        subprocess.run([program("pure-pw"), "mkdb", db, "-f", users], check=True,
                       stdout=subprocess.DEVNULL)
        for d in (self.flash, os.path.join(self.flash, "TMP"), os.path.join(self.flash, "DOC"),
                  os.path.join(self.flash, "DOC", "default.htm")):
            try:
                os.chown(d, uid, uid)
            except OSError as e:
                sys.exit("device: pure-ftpd's user %d does not exist here (%s): run as root" %
                         (uid, e))
        self.ftp_command = [program("pure-ftpd"), "-S", "%s,21" % self.args.address,
                            "-l", "puredb:%s" % db, "-E", "-A", "-H", "-4",
                            "-O", "xferlog:%s" % os.path.join(self.logs, "xfer.log")]

    # --- the servers ------------------------------------------------------------------------

    def start_servers(self):
        for kind, command in (("web", self.web_command), ("ftp", self.ftp_command)):
            maps = self.ftp_maps if kind == "ftp" else None
            out = open(os.path.join(self.logs, "%s.out" % kind), "ab")
            server = subprocess.Popen(command, stdin=subprocess.PIPE if maps else subprocess.DEVNULL,
                                      stdout=out, stderr=subprocess.STDOUT, cwd=self.top,
                                      start_new_session=True)
            out.close()
            self.servers.append(server)
            if maps:
                # The program waits in its new user namespace until its maps are written.
                deadline = time.monotonic() + 10
                while os.readlink("/proc/%d/ns/user" % server.pid) == os.readlink(
                        "/proc/self/ns/user"):
                    if time.monotonic() > deadline or server.poll() is not None:
                        raise RuntimeError("the FTP server's user namespace was not made")
                    time.sleep(0.01)
                for name in ("uid_map", "gid_map"):
                    with open("/proc/%d/%s" % (server.pid, name), "w") as f:
                        f.write(maps)
                server.stdin.write(b"\n")
                server.stdin.close()
        deadline = time.monotonic() + 10
        while not (listening(self.args.address, 80) and listening(self.args.address, 21)):
            for server in self.servers:
                if server.poll() is not None:
                    raise RuntimeError("a server ended at start: %s" % " ".join(server.args))
            if time.monotonic() > deadline:
                raise RuntimeError("the servers do not listen within 10 s")
            time.sleep(0.05)

    def stop_servers(self):
        """Ends the servers and every process they started (a connection's session may have a
        session of its own), as a device that goes away takes its connections with it."""
        mine = descendants(os.getpid())
        for server in self.servers:
            try:
                os.killpg(server.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for server in self.servers:
            try:
                server.wait(timeout=5)
            except subprocess.TimeoutExpired:
                pass
        for pid in mine:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for server in self.servers:
            server.wait()
        self.servers = []

    # --- the servers' logs ------------------------------------------------------------------

    def new_lines(self, name):
        path = os.path.join(self.logs, name)
        try:
            with open(path, "rb") as f:
                f.seek(self.offsets.get(name, 0))
                data = f.read()
        except OSError:
            return []
        end = data.rfind(b"\n") + 1
        self.offsets[name] = self.offsets.get(name, 0) + end
        return data[:end].decode("utf-8", "replace").splitlines()

    def record(self, event, fields=None):
        return journal.append(self.journal, event, fields, self.start)

    def read_logs(self):
        for line in self.new_lines("vsftpd.log"):
            m = re.search(r'\[pid (\d+)\].*FTP (command|response): Client "[^"]*", "(.*)"$', line)
            if m:
                text = m.group(3)
                if text.upper().startswith("PASS"):
                    text = "PASS <hidden>"
                self.record("ftp_command" if m.group(2) == "command" else "ftp_reply",
                            {"conn": int(m.group(1)), "line": text, "from": "log"})
        for line in self.new_lines("commands.log"):
            parts = line.split("|")
            if len(parts) >= 3 and parts[0].isdigit():
                conn = int(parts[0])
                self.record("ftp_command", {"conn": conn, "line": parts[1], "from": "log"})
                self.record("ftp_reply", {"conn": conn, "line": parts[2], "from": "log"})
        for line in self.new_lines("xfer.log"):
            self.stored(line)

    def stored(self, line):
        """One transfer log line (xferlog: date, seconds, host, size, name, type, action,
        direction, ..., status): an upload completed."""
        fields = line.split()
        if len(fields) < 18 or fields[11] != "i":
            return
        name = fields[8]
        if name.startswith(self.flash):
            name = name[len(self.flash):]
        host = os.path.realpath(os.path.join(self.flash, name.lstrip("/")))
        try:
            with open(host, "rb") as f:
                data = f.read()
        except OSError:
            data = None
        entry = {"path": name, "size": int(fields[7]) if fields[7].isdigit() else None,
                 "seconds": float(fields[5]) if fields[5].replace(".", "", 1).isdigit() else None,
                 "complete": fields[-1] == "c"}
        if data is not None:
            entry["sha256"] = hashlib.sha256(data).hexdigest()
            entry["stored_size"] = len(data)
        self.record("file_stored", entry)
        base = os.path.basename(name)
        declared = self.declared.get(base.lower())
        if data is None or (base.lower() != IMAGE_NAME.lower() and declared is None):
            return
        version = image_version(data)
        source = "header" if version else None
        if version is None and declared is not None and data[:8] != b"FLMRIMG1":
            version, source = declared, "image-version"
        self.pending = version
        self.record("firmware_image", {"path": name, "version": version, "source": source})

    # --- running ----------------------------------------------------------------------------

    def wait_control(self, seconds):
        """Lines from the control pipe within `seconds` (the servers' logs read meanwhile)."""
        deadline = time.monotonic() + seconds
        lines = []
        while not self.stopping:
            left = deadline - time.monotonic()
            if left <= 0:
                break
            try:
                ready, _, _ = select.select([self.control_fd], [], [], min(left, 0.1))
            except InterruptedError:
                continue
            self.read_logs()
            if ready:
                data = os.read(self.control_fd, 4096).decode(errors="replace")
                lines += [line for line in data.splitlines() if line]
                break
        return lines

    def act(self, action):
        if action == "save":
            self.saves += 1
            self.record("settings_saved", {"saves": self.saves})
            return
        if action in ("resetdefault", "facboot", "dofacdef"):
            self.at_defaults = True
            self.record("settings_reset")
        self.reboot(action)

    def reboot(self, reason):
        reboot_ms = int(self.args.reboot_seconds * 1000)
        self.record("reboot", {"reason": reason, "reboot_ms": reboot_ms, "comes_back": True})
        # The answer that asked for it is on its way out first.
        self.wait_control(0.3)
        self.read_logs()
        self.stop_servers()
        self.read_logs()
        self.record("down")
        away_until = time.monotonic() + self.args.reboot_seconds
        while not self.stopping and time.monotonic() < away_until:
            self.wait_control(away_until - time.monotonic())  # requests now find no device
        if self.stopping:
            return
        if self.pending:
            self.version = self.pending
        self.pending = None
        self.boots += 1
        self.write_state()
        self.start_servers()
        self.record("boot", {"version": self.version, "settings_at_defaults": self.at_defaults,
                             "boots": self.boots})

    def run(self):
        self.start = journal.begin(self.journal)
        self.setup()
        # Opened for reading and writing, so that the pipe never reports an end of its own.
        self.control_fd = os.open(self.control, os.O_RDWR | os.O_NONBLOCK)

        def stop(*_):
            self.stopping = True
        signal.signal(signal.SIGTERM, stop)
        signal.signal(signal.SIGINT, stop)
        try:
            self.start_servers()
            self.record("start", {"address": self.args.address, "web_port": 80, "ftp_port": 21,
                                  "version": self.version, "customer_version": "",
                                  "page_style": "table0809", "mac": self.logins["mac"],
                                  "maker_prefix": self.logins["maker_prefix"],
                                  "reboot_ms": int(self.args.reboot_seconds * 1000),
                                  "web": self.args.web, "ftp": self.args.ftp})
            while not self.stopping:
                for action in self.wait_control(3600):
                    if not self.stopping:
                        self.act(action)
        except Exception as e:  # the journal says why the device went away
            self.record("error", {"what": str(e)})
            raise
        finally:
            self.stop_servers()
            self.read_logs()
            self.record("stop")
            os.close(self.control_fd)


def wait_for_interface(name, seconds):
    deadline = time.monotonic() + seconds
    # /proc/self/net shows this process's network namespace (/sys shows its mounter's).
    def present():
        with open("/proc/self/net/dev") as f:
            return any(line.split(":")[0].strip() == name for line in f.readlines()[2:])
    while not present():
        if time.monotonic() > deadline:
            sys.exit("device: no interface %s within %d s" % (name, seconds))
        time.sleep(0.05)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dir", required=True)
    parser.add_argument("--web", choices=WEB_KINDS, default="busybox")
    parser.add_argument("--ftp", choices=FTP_KINDS, default="vsftpd")
    parser.add_argument("--address", default="192.168.1.254")
    parser.add_argument("--version", default="USB_080902_REL9")
    parser.add_argument("--reboot-seconds", type=float, default=3.0)
    parser.add_argument("--image-version", action="append", default=[])
    parser.add_argument("--journal")
    parser.add_argument("--interface", help="wait for this interface, give it the address and "
                        "bring it up (the caller moves it into this namespace)")
    args = parser.parse_args()
    if os.environ.get("FLASHMOOR_IN_NETNS") != "1":
        sys.exit("device: runs only inside a private network namespace (scripts/in-netns.sh)")
    if args.interface:
        wait_for_interface(args.interface, 20)
        for command in (["ip", "link", "set", "lo", "up"],
                        ["ip", "addr", "add", args.address + "/24", "dev", args.interface],
                        ["ip", "link", "set", args.interface, "up"]):
            subprocess.run(command, check=True)
    Device(args).run()


if __name__ == "__main__":
    main()
