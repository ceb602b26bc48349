#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The interop device's journal: JSON lines in the simulator's event names and fields.

Several processes write it (the device's supervisor, each request's handler, the matrix runner
for the link), so each entry is appended under an exclusive lock, and its "seq" counts the lines
already there. "ms" counts from the journal's start, on the system's monotonic clock, which every
process of the machine shares.
"""

import fcntl
import json
import os
import time


def append(path, event, fields=None, start=None):
    """Appends one entry; start is the monotonic time of "ms" 0 (read from the state when None)."""
    if start is None:
        start = journal_start(path)
    entry = {"seq": 0, "ms": int((time.monotonic() - start) * 1000), "event": event}
    entry.update(fields or {})
    with open(path, "a+") as f:
        fcntl.flock(f, fcntl.LOCK_EX)
        try:
            f.seek(0)
            entry["seq"] = sum(1 for _ in f) + 1
            f.seek(0, os.SEEK_END)
            f.write(json.dumps(entry, separators=(",", ":")) + "\n")
            f.flush()
        finally:
            fcntl.flock(f, fcntl.LOCK_UN)
    return entry


def start_file(path):
    return path + ".start"


def journal_start(path):
    try:
        with open(start_file(path)) as f:
            return float(f.read())
    except (OSError, ValueError):
        return time.monotonic()


def begin(path):
    """Marks "ms" 0 of a new journal (an existing journal keeps its start)."""
    if not os.path.exists(start_file(path)):
        with open(start_file(path), "w") as f:
            f.write(repr(time.monotonic()))
    return journal_start(path)
