#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The licence line: every source file of ours names its licence in its first lines.

A source file of ours is a file of the repository (known to git, or new and not ignored) that
holds code we wrote:
    C and C++ (.h .hpp .c .cc .cpp), Python (.py), shell (.sh, .bash-completion), CMake
    (CMakeLists.txt, .cmake), a template of one of those (NAME.cpp.in, NAME.rc.in, ...), and
    any other file that starts with "#!" (a script without a suffix).
Not ours in this sense: test fixtures and fuzz regressions (data, under a directory "fixtures" or
"regressions"), hidden directories, the build and dist directories, LICENSE and the documents
(Markdown, man pages, text files), which are not code.

Each one must carry "SPDX-License-Identifier: Apache-2.0" within its first five lines, as a
comment of its language. The fix puts it there: after a "#!" line (and a Python coding line)
where the file has one, else as the first line; it leaves files that have it alone, and files that name another licence in such a
line (those are reported, not changed), so running it twice changes nothing.

Usage:
  spdx.py [--root DIR]          list the files without the line and fail (default: this repository)
  spdx.py --fix [--root DIR]    add the line where it is missing
  spdx.py --self-test           show that the check finds and the fix mends what they should
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

IDENTIFIER = "SPDX-License-Identifier: Apache-2.0"
HEAD_LINES = 5
C_LIKE = (".h", ".hpp", ".c", ".cc", ".cpp", ".rc")
HASH_COMMENTED = (".py", ".sh", ".cmake", ".bash-completion")
DATA_DIRECTORIES = {"fixtures", "regressions", "build", "dist"}
CODING = re.compile(rb"^#.*coding[:=]")


def comment_for(path):
    """The comment that carries the line in `path`'s language, or None: not a source file."""
    name = os.path.basename(path)
    if name.endswith(".in"):
        name = name[:-3]
    if name == "CMakeLists.txt" or name.endswith(HASH_COMMENTED):
        return "# "
    if name.endswith(C_LIKE):
        return "// "
    if "." not in name:
        try:
            with open(path, "rb") as f:
                if f.read(2) == b"#!":
                    return "# "
        except OSError:
            return None
    return None


def candidates(root):
    """Repository-relative paths of the files to judge: git's view where there is one."""
    try:
        listed = subprocess.run(
            ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
            check=True, capture_output=True).stdout.decode("utf-8", "surrogateescape")
        paths = [p for p in listed.split("\0") if p]
    except (OSError, subprocess.CalledProcessError):
        paths = []
        for directory, subdirectories, files in os.walk(root):
            subdirectories[:] = [d for d in subdirectories if not d.startswith(".")]
            for f in files:
                paths.append(os.path.relpath(os.path.join(directory, f), root))
    for path in sorted(paths):
        parts = path.split("/")
        if any(p.startswith(".") for p in parts[:-1]) or DATA_DIRECTORIES & set(parts[:-1]):
            continue
        if os.path.isfile(os.path.join(root, path)):
            yield path


def head(data):
    return data.split(b"\n")[:HEAD_LINES]


def has_line(data):
    return any(IDENTIFIER.encode() in line for line in head(data))


def names_another(data):
    """A licence line of another licence: a file someone else wrote, which the fix leaves alone."""
    return not has_line(data) and any(b"SPDX-License-Identifier:" in line for line in head(data))


def fixed(data, comment):
    """`data` with the line added after its "#!" and coding lines."""
    lines = data.split(b"\n")
    ending = b"\r\n" if lines and lines[0].endswith(b"\r") else b"\n"
    at = 0
    if lines and lines[0].startswith(b"#!"):
        at = 1
        if len(lines) > 1 and CODING.match(lines[1]):
            at = 2
    kept = b"\n".join(lines[:at])
    rest = b"\n".join(lines[at:])
    line = (comment + IDENTIFIER).encode() + ending
    if at == 0:
        return line + data
    return kept + b"\n" + line + rest


def run(root, fix):
    missing = []
    for path in candidates(root):
        full = os.path.join(root, path)
        comment = comment_for(full)
        if comment is None:
            continue
        with open(full, "rb") as f:
            data = f.read()
        if has_line(data):
            continue
        if fix and not names_another(data):
            mode = os.stat(full).st_mode
            with open(full, "wb") as f:
                f.write(fixed(data, comment))
            os.chmod(full, mode)
        missing.append(path)
    return missing


CASES = [
    # (path, content, found by the check, content after the fix)
    ("src/a.cpp", "#include <x>\n", True, "// SPDX-License-Identifier: Apache-2.0\n#include <x>\n"),
    ("src/b.h", "// SPDX-License-Identifier: Apache-2.0\n#pragma once\n", False, None),
    ("scripts/c.sh", "#!/bin/sh\necho\n", True,
     "#!/bin/sh\n# SPDX-License-Identifier: Apache-2.0\necho\n"),
    ("scripts/d.py", "#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\n\"\"\"Doc.\"\"\"\n", True,
     "#!/usr/bin/env python3\n# -*- coding: utf-8 -*-\n# SPDX-License-Identifier: Apache-2.0\n"
     "\"\"\"Doc.\"\"\"\n"),
    ("tools/run", "#!/bin/bash\r\nexit 0\r\n", True,
     "#!/bin/bash\r\n# SPDX-License-Identifier: Apache-2.0\r\nexit 0\r\n"),
    ("CMakeLists.txt", "project(x)\n", True, "# SPDX-License-Identifier: Apache-2.0\nproject(x)\n"),
    ("cmake/e.cmake", "", True, "# SPDX-License-Identifier: Apache-2.0\n"),
    ("resources/f.rc.in", "1 ICON x\n", True, "// SPDX-License-Identifier: Apache-2.0\n1 ICON x\n"),
    ("src/late.cpp", "\n\n\n\n\n// SPDX-License-Identifier: Apache-2.0\n", True, None),
    ("src/other.cpp", "// SPDX-License-Identifier: MIT\n", True, "// SPDX-License-Identifier: MIT\n"),
    ("tests/fixtures/g.sh", "#!/bin/sh\n", False, None),
    ("fuzz/regressions/t/h", "#!x", False, None),
    (".ci/run", "#!/bin/sh\n", False, None),
    ("docs/i.md", "text\n", False, None),
    ("LICENSE", "Apache License\n", False, None),
    ("data/j", "no shebang\n", False, None),
]


def self_test():
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        for path, content, _, _ in CASES:
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(content.encode())
        found = set(run(root, fix=False))
        for path, _, expected, _ in CASES:
            if (path in found) != expected:
                print(f"self-test: {path} {'not ' if expected else ''}found", file=sys.stderr)
                failures += 1
        run(root, fix=True)
        for path, content, _, after in CASES:
            if after is None:
                continue
            with open(os.path.join(root, path), "rb") as f:
                got = f.read().decode()
            if got != after:
                print(f"self-test: the fix made {path} {got!r}, not {after!r}", file=sys.stderr)
                failures += 1
        # Once fixed, nothing is left to fix but the cases the fix cannot judge.
        again = set(run(root, fix=False))
        cannot = {"src/late.cpp", "src/other.cpp"}
        if again - cannot:
            print(f"self-test: still without the line after the fix: {again - cannot}",
                  file=sys.stderr)
            failures += 1
    print("self-test: " + ("ok" if failures == 0 else f"{failures} failure(s)"))
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    parser.add_argument("--fix", action="store_true")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    missing = run(args.root, args.fix)
    if args.fix:
        print(f"spdx: added the licence line to {len(missing)} file(s)")
        return 0
    for path in missing:
        print(f"{path}:1: no '{IDENTIFIER}' in its first {HEAD_LINES} lines "
              "(python3 scripts/lib/spdx.py --fix adds it)")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
