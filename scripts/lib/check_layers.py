#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The layer check: every include of the tool, the simulator and the extractor against the table.

The table is the fenced block marked "layers" in docs/architecture.md, so the document and the
check cannot say different things. It names units (folders, or single files that a folder shares
with its neighbours) and, for each unit, the units its files may include besides their own:

    include-path src .                 where "dir/name.h" is looked for, after the file's own folder
    unit ftp src/ftp/                  a folder ends in "/"; a file belongs to its longest match
    ftp -> platform diag web           may include; a target with "/" in it is one file

Every #include "..." (and every #include <...> that names a file of the tree) is resolved as the
compiler resolves it and judged; each one that breaks the table is reported as
"file:line: ..." with the rule it breaks, and the check then fails. A source file that belongs to
no unit, or an include that names no file of the tree, fails it too: nothing escapes by being
left out.

Usage:
  scripts/check-layers.sh [--root DIR] [--table FILE]   check the tree (default: this repository)
  scripts/check-layers.sh --self-test                   show that the check catches what it should
"""

import argparse
import contextlib
import io
import os
import re
import sys
import tempfile

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


class TableError(Exception):
    pass


class Table:
    def __init__(self, text, origin):
        self.origin = origin
        self.search = []
        self.units = {}  # name -> list of paths (folders end in "/")
        self.allowed = {}  # name -> list of targets (unit names or file paths)
        self._parse(text)

    def _block(self, text):
        """The numbered lines of the table: the fenced block marked "layers" in a document, or the
        whole text of a plain table file (the self-test's)."""
        lines = list(enumerate(text.splitlines(), 1))
        starts = [i for i, (_, line) in enumerate(lines) if line.strip() == "```layers"]
        if not starts:
            if self.origin.endswith(".md"):
                raise TableError(f"{self.origin}: no ```layers block")
            return lines
        if len(starts) > 1:
            raise TableError(f"{self.origin}: more than one ```layers block")
        rest = lines[starts[0] + 1:]
        ends = [i for i, (_, line) in enumerate(rest) if line.strip() == "```"]
        if not ends:
            raise TableError(f"{self.origin}: the ```layers block is not closed")
        return rest[:ends[0]]

    def _parse(self, text):
        for number, line in self._block(text):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            where = f"{self.origin}:{number}"
            if words[0] == "include-path":
                self.search = words[1:]
            elif words[0] == "unit":
                if len(words) < 3 or words[1] in self.units:
                    raise TableError(f"{where}: a unit needs a new name and at least one path")
                self.units[words[1]] = words[2:]
            elif len(words) >= 2 and words[1] == "->":
                if words[0] in self.allowed:
                    raise TableError(f"{where}: a second rule for {words[0]}")
                self.allowed[words[0]] = words[2:]
            else:
                raise TableError(f"{where}: neither a unit, a rule nor the include path: {line}")
        for name in self.units:
            if name not in self.allowed:
                raise TableError(f"{self.origin}: unit {name} has no rule (write '{name} ->')")
        for name, targets in self.allowed.items():
            if name not in self.units:
                raise TableError(f"{self.origin}: a rule for {name}, which is no unit")
            for target in targets:
                if "/" not in target and target not in self.units:
                    raise TableError(f"{self.origin}: {name} -> {target}: no such unit")
        if not self.search:
            raise TableError(f"{self.origin}: no include-path line")

    def unit_of(self, path):
        best, best_length = None, -1
        for name, paths in self.units.items():
            for p in paths:
                hit = path.startswith(p) if p.endswith("/") else path == p
                if hit and len(p) > best_length:
                    best, best_length = name, len(p)
        return best

    def tops(self):
        """The folders to walk: the first component of every unit's paths."""
        return sorted({p.split("/", 1)[0] for paths in self.units.values() for p in paths})


def resolve(root, search, including, name, quoted):
    """The tree file an include names, repository-relative, or None. Quotes look in the
    including file's folder first, as the compiler does."""
    places = ([os.path.dirname(including)] if quoted else []) + search
    for place in places:
        candidate = os.path.normpath(os.path.join(place, name))
        if not candidate.startswith("..") and os.path.isfile(os.path.join(root, candidate)):
            return candidate.replace(os.sep, "/")
    return None


def check(root, table):
    """Returns the list of findings, each one line."""
    findings = []
    for top in table.tops():
        for directory, subdirs, files in os.walk(os.path.join(root, top)):
            subdirs.sort()
            for file in sorted(files):
                if not file.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(directory, file), root).replace(os.sep, "/")
                unit = table.unit_of(path)
                if unit is None:
                    findings.append(f"{path}: belongs to no unit of the table")
                    continue
                findings += check_file(root, table, path, unit)
    return findings


def check_file(root, table, path, unit):
    findings = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            quoted, name = m.group(1) == '"', m.group(2)
            target = resolve(root, table.search, path, name, quoted)
            if target is None:
                if quoted:
                    findings.append(f'{path}:{number}: "{name}" names no file of the tree '
                                    f"(looked in the file's folder and {' '.join(table.search)})")
                continue  # a system header
            target_unit = table.unit_of(target)
            if target_unit is None:
                findings.append(f"{path}:{number}: {name} is {target}, which belongs to no unit")
                continue
            if target_unit == unit:
                continue
            allowed = table.allowed[unit]
            if target_unit in allowed or target in allowed:
                continue
            rule = " ".join(allowed) if allowed else "nothing but itself"
            findings.append(f"{path}:{number}: {unit} includes {name} ({target_unit}); "
                            f"the rule is '{unit} -> {rule}'")
    return findings


def run(root, table_path):
    try:
        with open(table_path, encoding="utf-8") as f:
            table = Table(f.read(), os.path.relpath(table_path, root))
    except (OSError, TableError) as e:
        print(f"layer table: {e}", file=sys.stderr)
        return 2
    findings = check(root, table)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} include(s) break the layers of {table.origin}", file=sys.stderr)
        return 1
    return 0


# The self-test: small trees, each with the findings the check must report (or none).
FIXTURE_TABLE = """
include-path src .
unit low   src/low/
unit mid   src/mid/
unit top   src/top/
unit entry src/mid/entry.cpp
low   ->
mid   -> low
entry -> low mid top
top   -> low mid src/low/shared.h
"""

SELF_TEST_CASES = [
    # (what it shows, files of the tree, expected findings: path:line and the rule)
    ("the allowed includes pass", {
        "src/low/a.h": "#pragma once\n",
        "src/low/a.cpp": '#include "low/a.h"\n#include <string>\n',
        "src/mid/b.cpp": '#include "low/a.h"\n#include "b_own.h"\n',
        "src/mid/b_own.h": "",
        "src/top/c.cpp": '#include "mid/b_own.h"\n',
        "src/mid/entry.cpp": '#include "top/c.h"\n',
        "src/top/c.h": "",
    }, []),
    ("an upward include fails with file, line and rule", {
        "src/low/a.h": "#pragma once\n",
        "src/low/a.cpp": '#include "low/a.h"\n\n  #  include "mid/b.h"  // up\n',
        "src/mid/b.h": "",
    }, ["src/low/a.cpp:3: low includes mid/b.h (mid); the rule is 'low -> nothing but itself'"]),
    ("a unit that is allowed to call upward is not allowed everything", {
        "src/mid/b.cpp": '#include "top/c.h"\n',
        "src/top/c.h": "",
    }, ["src/mid/b.cpp:1: mid includes top/c.h (top); the rule is 'mid -> low'"]),
    ("a single file of a unit widens only that one", {
        "src/top/c.cpp": '#include "low/shared.h"\n#include "mid/entry.cpp"\n',
        "src/low/shared.h": "",
        "src/mid/entry.cpp": "",
    }, ["src/top/c.cpp:2: top includes mid/entry.cpp (entry); "
        "the rule is 'top -> low mid src/low/shared.h'"]),
    ("angle brackets do not hide a tree file; a relative path is resolved", {
        "src/low/a.cpp": "#include <top/c.h>\n#include \"../mid/b.h\"\n",
        "src/top/c.h": "",
        "src/mid/b.h": "",
    }, ["src/low/a.cpp:1: low includes top/c.h (top); the rule is 'low -> nothing but itself'",
        "src/low/a.cpp:2: low includes ../mid/b.h (mid); the rule is 'low -> nothing but itself'"]),
    ("a file outside every unit and an include of no file fail", {
        "src/other/d.cpp": "",
        "src/low/a.cpp": '#include "low/missing.h"\n',
    }, ["src/low/a.cpp:1: \"low/missing.h\" names no file of the tree "
        "(looked in the file's folder and src .)",
        "src/other/d.cpp: belongs to no unit of the table"]),
]


def self_test():
    failed = 0
    for what, files, expected in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            found = sorted(check(root, Table(FIXTURE_TABLE, "fixture")))
        if found != sorted(expected):
            failed += 1
            print(f"FAILED: {what}\n  expected: {sorted(expected)}\n  found:    {found}")
    bad_tables = [
        ("unit a src/a/\n", "unit a has no rule"),
        ("text\n```layers\ninclude-path src\n", "not closed"),
        ("include-path src\nunit a src/a/\na -> b\n", "no such unit"),
        ("include-path src\nunit a src/a/\na ->\nb ->\n", "which is no unit"),
        ("unit a src/a/\na ->\n", "no include-path line"),
    ]
    for text, message in bad_tables:
        try:
            Table(text, "fixture")
            failed += 1
            print(f"FAILED: a table without {message!r} was accepted")
        except TableError as e:
            if message not in str(e):
                failed += 1
                print(f"FAILED: table error {e} does not say {message!r}")
    # A violation ends the run with a failure status, as ctest sees it.
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "src", "low"))
        with open(os.path.join(root, "src", "low", "a.cpp"), "w") as f:
            f.write('#include "top/c.h"\n')
        os.makedirs(os.path.join(root, "src", "top"))
        open(os.path.join(root, "src", "top", "c.h"), "w").close()
        with open(os.path.join(root, "table.txt"), "w") as f:
            f.write(FIXTURE_TABLE)
        out, err = io.StringIO(), io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
            status = run(root, os.path.join(root, "table.txt"))
        if status != 1 or "src/low/a.cpp:1: low includes top/c.h" not in out.getvalue():
            failed += 1
            print(f"FAILED: a tree with a violation ended with {status}: {out.getvalue()}")
    if failed:
        print(f"{failed} self-test case(s) failed", file=sys.stderr)
        return 1
    print("the layer check catches every fixture's violations")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    here = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--root", default=here)
    parser.add_argument("--table", help="default: ROOT/docs/architecture.md")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    root = os.path.abspath(args.root)
    return run(root, args.table or os.path.join(root, "docs", "architecture.md"))


if __name__ == "__main__":
    sys.exit(main())
