#!/usr/bin/env python3
"""The tests a ctest run skipped, and why (the GTEST_SKIP message), from its JUnit file.

Usage: skipped.py CTEST_JUNIT_XML [--fail-on TOOL...]

Prints one line per skipped test. With --fail-on, exits 1 when a test was skipped for a
missing tool that is one of TOOLs (the skip says "missing tool: TOOL"), so that a machine
that could have installed it cannot pass by skipping.
"""
import re
import sys
import xml.etree.ElementTree as ET

MARKER = re.compile(r"missing tool: (\S+)")


def skip_reason(output):
    """The message GoogleTest printed after "Skipped", as one line."""
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if re.search(r": Skipped$", line) or line == "Skipped":
            why = []
            for l in lines[i + 1:]:
                if not l.strip() or l.startswith("[  SKIPPED ]"):
                    break
                why.append(l.strip())
            return " ".join(why) or "(no reason given)"
    return "(no reason given)"


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    path, fail_on = args[0], set()
    if len(args) > 1:
        if args[1] != "--fail-on":
            sys.exit(__doc__)
        fail_on = set(args[2:])
    try:
        root = ET.parse(path).getroot()
    except (OSError, ET.ParseError) as e:
        sys.exit(f"skipped.py: {path}: {e}")
    skipped = []
    for case in root.iter("testcase"):
        if case.get("status") != "skipped" and case.find("skipped") is None:
            continue
        out = case.findtext("system-out") or ""
        skipped.append((case.get("name"), skip_reason(out)))
    if skipped:
        print(f"Skipped tests ({len(skipped)}):")
        for name, why in sorted(skipped):
            print(f"  {name}: {why}")
    else:
        print("No test was skipped.")
    bad = [(n, w) for n, w in skipped for t in MARKER.findall(w) if t in fail_on]
    for name, why in bad:
        print(f"skipped.py: {name} was skipped for a tool tools/deps.sh installs: {why}", file=sys.stderr)
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
