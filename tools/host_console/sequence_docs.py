#!/usr/bin/env python3
"""The sequence diagrams of the README, made from the end-to-end scenarios
by zk2-host --sequence, so that they cannot go stale.

  sequence_docs.py --host build/native/tools/host_console/zk2-host --update
      plays each scenario and writes docs/<scenario>.md and the README's
      copy of it (between <!-- sequence: <scenario> --> and <!-- /sequence -->);
  sequence_docs.py --host ... --check
      plays them again and fails when the flow differs from the files.

Requests and messages between the application and the provider are in a
fixed order, and so are the lines on the serial wire; how the two
interleave can differ by a line from run to run (the provider writes to the
telephone on a thread of its own), so --check compares each of them in
order, and the notes, but not their interleaving."""

import argparse
import difflib
import pathlib
import re
import subprocess
import sys
import tempfile

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCENARIOS = ["incoming_call", "transfer"]


def readme_block(readme, name):
    match = re.search(r"<!-- sequence: %s -->\n(.*?)<!-- /sequence -->" % re.escape(name), readme,
                      re.S)
    return match.group(1) if match else None


def play(host, name):
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / (name + ".md")
        done = subprocess.run([host, "--simulate", "--batch", "--script",
                               str(SOURCE / "tests/e2e/scenarios" / (name + ".scn")),
                               "--sequence", str(out)], capture_output=True, text=True, timeout=120)
        if done.returncode != 0:
            sys.exit("%s failed:\n%s%s" % (name, done.stdout, done.stderr))
        return out.read_text()


def channels(diagram):
    """The diagram's lines in three ordered lists: application and provider,
    provider and telephone, notes."""
    out = {"tapi": [], "wire": [], "notes": [], "other": []}
    for line in diagram.splitlines():
        text = line.strip()
        if "Phone->>" in text or "->>Phone" in text:
            out["wire"].append(text)
        elif "App" in text.split(":")[0] and "->>" in text:
            out["tapi"].append(text)
        elif text.startswith("Note"):
            out["notes"].append(text)
        else:
            out["other"].append(text)
    return out


def differences(name, where, want, have):
    problems = []
    for channel, lines in channels(want).items():
        other = channels(have)[channel]
        if lines != other:
            problems.append("%s (%s, %s):\n%s" % (name, where, channel, "\n".join(
                difflib.unified_diff(lines, other, "committed", "played", lineterm=""))))
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--host", required=True)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--update", action="store_true")
    mode.add_argument("--check", action="store_true")
    args = parser.parse_args()

    readme_path = SOURCE / "README.md"
    readme = readme_path.read_text()
    problems = []
    for name in SCENARIOS:
        diagram = play(args.host, name)
        doc = SOURCE / "docs" / (name + ".md")
        if args.update:
            doc.write_text(diagram)
            block = "<!-- sequence: %s -->\n%s<!-- /sequence -->" % (name, diagram)
            readme, count = re.subn(r"<!-- sequence: %s -->\n.*?<!-- /sequence -->" % name,
                                    lambda _: block, readme, flags=re.S)
            if count != 1:
                problems.append("README.md has no place <!-- sequence: %s --> for it" % name)
            continue
        if not doc.exists():
            problems.append("%s is missing (run with --update)" % doc)
        else:
            problems += differences(name, str(doc.relative_to(SOURCE)), doc.read_text(), diagram)
        block = readme_block(readme, name)
        if block is None:
            problems.append("README.md does not show %s" % name)
        else:
            problems += differences(name, "README.md", block, diagram)
    if args.update:
        readme_path.write_text(readme)
    if problems:
        sys.exit("\n".join(problems) + "\nThe flows changed: run tools/host_console/sequence_docs.py "
                 "--host <zk2-host> --update and commit docs/ and README.md.")
    print("sequence diagrams: " + ("written" if args.update else "as committed"))


if __name__ == "__main__":
    main()
