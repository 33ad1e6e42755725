#!/usr/bin/env python3
"""Prints, for every test that did not pass in a ctest run, its name and the first lines that say
why (a failed assertion, a sanitizer report, a time-out), read from ctest's LastTest.log.

A CI log is often seen only by its end, after the stage times: this makes the end name what
failed. Usage: failed-tests.py <build folder> <label>
"""
import re
import sys
from pathlib import Path

# Lines that usually say why a test failed, the first ones of a section are shown.
REASON = re.compile(
    r": Failure$|^Expected|^  Actual|^Value of|Which is|ERROR: (Address|Leak|Thread)Sanitizer"
    r"|runtime error:|terminate called|what\(\):|Assertion .* failed|Timeout|timed out"
    r"|Error|error:",
)
MAX_REASON_LINES = 4
# "[  FAILED  ] Suite.Name (12 ms)", not the summary's "[  FAILED  ] 2 tests, listed below:".
FAILED_TEST = re.compile(r"^\[  FAILED  \] [A-Za-z_][\w/]*\.[\w/]+")


def sections(log_text):
    """Yields (name, status, output lines) for every test of the log."""
    current = None
    lines = []
    for line in log_text.splitlines():
        started = re.match(r"^\d+/\d+ Testing: (.+)$", line)
        if started:
            current, lines = started.group(1), []
            continue
        if current is None:
            continue
        if line.startswith("Test ") and line.rstrip().endswith(".") and not line.startswith("Test time"):
            yield current, line.strip(), lines
            current = None
            continue
        lines.append(line)


# A Node test file's failures, in its TAP output: "not ok 2 - <name>", then an indented block
# with the error's text (a Playwright wait adds what it waited for) and the stack, whose line
# in the test file says which step failed.
NODE_FAILED = re.compile(r"^not ok \d+ - ")
NODE_REASON = re.compile(r"^\s+(- waiting for|.*(Timeout|Error|expected|!==|failed))|\.test\.mjs:\d+:\d+\)", re.I)


def node_reasons(lines):
    """For each failed test of a Node test file: its name, the error's first lines and where."""
    reasons = []
    for i, line in enumerate(lines):
        if not NODE_FAILED.match(line):
            continue
        reasons.append(line.strip())
        block = []
        for body in lines[i + 1:]:
            if body.strip() == "...":
                break
            block.append(body)
        error = [l for l in block if NODE_REASON.search(l) and not l.strip().startswith(("error:", "name:", "code:", "expected:", "actual:", "operator:"))]
        where = [l for l in error if ".test.mjs:" in l][:1]
        reasons += ["  " + l.strip() for l in [l for l in error if l not in where][:2] + where]
    return reasons


def main():
    build, label = Path(sys.argv[1]), sys.argv[2]
    log = build / "Testing" / "Temporary" / "LastTest.log"
    if not log.exists():
        return
    for name, status, lines in sections(log.read_text(errors="replace")):
        if status in ("Test Passed.", "Test Skipped."):
            continue
        # A shard of grouped tests names each test that failed in a "[  FAILED  ] Suite.Name"
        # line; for a test of its own, that line only repeats the name.
        # Each is named twice, after the test and in the summary.
        named = (FAILED_TEST.match(l.strip()) for l in lines)
        failed = [] if "." in name else list(dict.fromkeys(m.group(0) for m in named if m))
        # A Node test file's reasons are already chosen and short; other output is cut.
        node = node_reasons(lines)
        if node:
            reasons = failed + node
        else:
            reasons = failed + [l.strip() for l in lines if REASON.search(l) and "[  FAILED  ]" not in l]
            reasons = reasons[:MAX_REASON_LINES + len(failed)]
        # The time tells a time-out apart from a failure, which the status does not.
        took = next((l.split("=", 1)[1].strip() for l in lines if l.startswith("Test time")), "")
        print(f"{label}: {name} ({status[5:-1].lower()}{', ' + took if took else ''})")
        for reason in reasons:
            print(f"    {reason[:300]}")


if __name__ == "__main__":
    main()
