#!/usr/bin/env bash
# Says which tests of the last ctest run were skipped, and why: the reason a
# GoogleTest case gave (GTEST_SKIP() << ...) or the "SKIP:" line of a script.
# Reads the JUnit report that ctest wrote with --output-junit.
# Usage: scripts/skipped-tests.sh REPORT.xml
set -euo pipefail
report=$1
[[ -f $report ]] || exit 0
python3 - "$report" <<'PYTHON'
import sys
import xml.etree.ElementTree as tree

skipped = []
for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.find("skipped") is None:
        continue
    lines = [line.strip() for line in (case.findtext("system-out") or "").splitlines()]
    reason = ""
    for i, line in enumerate(lines):
        if line.endswith(": Skipped") and i + 1 < len(lines):
            reason = lines[i + 1]
        elif line.startswith("SKIP: "):
            reason = line[len("SKIP: "):]
        if reason:
            break
    skipped.append((case.get("name"), reason or "no reason given"))
if skipped:
    print(f"{len(skipped)} test(s) skipped:")
    for name, reason in skipped:
        print(f"  {name}: {reason}")
PYTHON
