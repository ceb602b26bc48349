#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The run benchmark's judgement of a run against its path's design waits (scripts/lib/bench_run.py):
a run that waits more or less than the design is caught, and a long reboot is counted as the
tool's attempts meet it."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # no cache in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "scripts", "lib"))
import bench_run  # noqa: E402

# One debugger output line for each kind of wait, as the tool writes it.
LINE = {"extractor": "UnzipFile", "poll": "Timer 5", "reading": "FD_READ_GetMAC",
        "web close": "Shutdown socket in 2", "ftp close": " Close_Socket ",
        "after final": "Timer 16", "after interlude": "Timer 21", "stored": "Transfer file ok",
        "web retry": "Timer 15 in 2"}
# Lines that are no wait and must not be counted as one.
NOISE = ["Timer 1", "Timer 15", "GetMACPacket = GET /doc/home.htm", "KillTimer 1", "SetTimer 1",
         "EnableUI in 0", "FD_READ_Reboot"]


def trace(counts):
    lines = ["flashmoor: " + text for text in NOISE]
    for kind, count in counts.items():
        if kind in LINE:
            lines += ["flashmoor: " + LINE[kind]] * count
    return "\n".join(lines) + "\n"


def journal(stored, reboots):
    return ([{"event": "file_stored", "size": 5128}] * stored +
            [{"event": "reboot"}] * reboots)


class DesignWaits(unittest.TestCase):
    def test_a_run_as_the_design_has_no_difference(self):
        for path in bench_run.PATHS:
            for reboot_s in (3.0, 13.0, 20.0):
                with self.subTest(path=path, reboot=reboot_s):
                    design = bench_run.design_counts(path, reboot_s)
                    run = trace(design)
                    self.assertEqual(bench_run.wait_differences(
                        path, reboot_s, run, journal(design["stored"], design["reboots"])), [])

    def test_each_wait_more_or_less_is_a_difference(self):
        # (path, kind, change, the difference named)
        cases = [
            ("demo", "web close", +1, "web close: the design 4, the run 5"),
            ("demo", "reading", -1, "reading: the design 2, the run 1"),
            ("demo", "poll", +1, "poll: the design 0, the run 1"),
            ("interlude", "after interlude", -1, "after interlude: the design 1, the run 0"),
            ("interlude", "ftp close", +1, "ftp close: the design 2, the run 3"),
            ("reboot", "web retry", +1, "web retry: the design 0, the run 1"),
            ("upload", "stored", +1, "stored: the design 1, the run 2"),
        ]
        for path, kind, change, named in cases:
            with self.subTest(path=path, kind=kind, change=change):
                counts = bench_run.design_counts(path, 3.0)
                entries = journal(counts["stored"], counts["reboots"])
                counts[kind] += change
                self.assertEqual(bench_run.wait_differences(path, 3.0, trace(counts), entries),
                                 [named])

    def test_the_device_journal_is_checked_too(self):
        counts = bench_run.design_counts("interlude", 3.0)
        self.assertEqual(bench_run.wait_differences("interlude", 3.0, trace(counts), journal(2, 2)),
                         ["files stored: the design 1, the device 2"])
        self.assertEqual(bench_run.wait_differences("interlude", 3.0, trace(counts), journal(1, 1)),
                         ["reboots: the design 2, the run 1"])

    def test_expected_is_the_designs_sum(self):
        # "expected" comes from the design alone: the waits of the table and the paced transfer.
        demo = bench_run.expected_seconds("demo", [5128], 3.0)
        self.assertAlmostEqual(demo, 1.1 + 2 * 0.5 + 4 * 3 + 2 + 11 + 0.1 + 5 * 0.01)


class LongReboots(unittest.TestCase):
    def test_retries_follow_the_tools_attempts(self):
        # The first attempt comes 11 s + 3 s after the request, then one every 5 s.
        for reboot_s, retries in [(3.0, 0), (13.0, 0), (13.6, 0), (14.5, 1), (18.0, 1),
                                  (20.0, 2), (30.0, 4)]:
            with self.subTest(reboot=reboot_s):
                self.assertEqual(bench_run.web_retries(reboot_s), retries)

    def test_a_reboot_within_the_waits_adds_nothing(self):
        # A 13 s reboot is over before the tool's first attempt: expected as with a short one.
        self.assertEqual(bench_run.expected_seconds("reboot", [5128], 13.0),
                         bench_run.expected_seconds("reboot", [5128], 3.0))
        self.assertAlmostEqual(bench_run.expected_seconds("reboot", [5128], 20.0)
                               - bench_run.expected_seconds("reboot", [5128], 3.0), 2 * 5.0)
        self.assertAlmostEqual(bench_run.expected_seconds("interlude", [5128], 20.0)
                               - bench_run.expected_seconds("interlude", [5128], 3.0), 4 * 5.0)

    def test_a_reboot_that_ends_at_an_attempt_is_refused(self):
        for reboot_s, racy in [(3.0, False), (13.5, False), (13.8, True), (14.0, True),
                               (19.1, True), (16.5, False), (24.2, True)]:
            with self.subTest(reboot=reboot_s):
                self.assertEqual(bench_run.racy_reboot(reboot_s), racy)


if __name__ == "__main__":
    unittest.main()
