#!/usr/bin/env python3
"""Runs the README's commands as written, so that the README cannot drift from the program.

Every line of a ```sh block is a command; each block runs in one bash (set -euo pipefail) from
the top of the tree, with a home folder of its own and no display, so that tools/run.sh takes
its private one. `bash tools/test-all.sh` is not run again: it is what .ci/run runs, and this
script is its last step. Fenced blocks must name their language, and shell blocks must be
`sh`, so that no command hides in a block this script would pass over. The Performance
table's figures must be docs/performance.md's or docs/performance-history.md's.

    python3 tools/readme_commands.py [--list]    (--list: the checks, and the commands unrun)
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(ROOT, "README.md")
CI_ENTRY = "bash tools/test-all.sh"
SHELL_LANGUAGES = {"bash", "shell", "console", "shell-session", "zsh", "sh-session"}


def blocks(text):
    """(language, first line number, lines) of each fenced block."""
    found, lines = [], text.split("\n")
    i = 0
    while i < len(lines):
        fence = re.match(r"^\s*```(\S*)\s*$", lines[i])
        if fence:
            start, body = i + 1, []
            i += 1
            while i < len(lines) and not re.match(r"^\s*```\s*$", lines[i]):
                body.append(lines[i])
                i += 1
            found.append((fence.group(1), start + 1, body))
        i += 1
    return found


def performance_figures(text):
    """The numbers in the data rows of the README's Performance table."""
    section = text.split("\n## Performance", 1)[1].split("\n## ", 1)[0]
    figures = []
    for row in re.findall(r"^\|(.*)\|\s*$", section, re.M):
        cells = [c.strip() for c in row.split("|")]
        # The rule under the heading, not a row that leaves its workload to the one above.
        if len(cells) < 3 or (cells[0] and set(cells[0]) <= set("-: ")) or cells[0] == "workload":
            continue
        for cell in cells[2:]:
            figures += re.findall(r"\d+(?:\.\d+)?", cell)
    return figures


def main():
    text = open(README).read()
    problems = []
    commands = []
    for language, line, body in blocks(text):
        if not language:
            problems.append(f"README.md:{line}: a fenced block without a language")
        elif language in SHELL_LANGUAGES:
            problems.append(f"README.md:{line}: shell commands belong in ```sh blocks, not ```{language}")
        elif language == "sh":
            lines = [l for l in body if l.strip() and not l.strip().startswith("#")]
            commands.append((line, lines))

    ci = open(os.path.join(ROOT, ".ci", "run")).read()
    # The line that runs it, by exec or as a command whose status the script keeps.
    if not re.search(r"^\s*(exec\s+)?" + re.escape(CI_ENTRY) + r"(\s|$)", ci, re.M):
        problems.append(f".ci/run does not run `{CI_ENTRY}`")

    # The figures come from the runs of today's build or, for the rounds before, the history.
    perf = "".join(open(os.path.join(ROOT, "docs", name)).read()
                   for name in ("performance.md", "performance-history.md"))
    figures = performance_figures(text)
    if not figures:
        problems.append("README.md: no figures found in the Performance table")
    for figure in figures:
        if not re.search(r"(?<![\d.])" + re.escape(figure) + r"(?![\d.])", perf):
            problems.append(f"README.md: the Performance figure {figure} is in neither "
                            "docs/performance.md nor docs/performance-history.md")

    listing = "--list" in sys.argv
    with tempfile.TemporaryDirectory(prefix="orvel-readme-home-") as home:
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["HOME"] = home
        for line, lines in commands:
            if listing:
                print(f"README.md:{line}: " + " ; ".join(lines))
                continue
            if lines == [CI_ENTRY]:
                print(f"== README.md:{line}: {CI_ENTRY}: the CI run itself (.ci/run)")
                continue
            print(f"== README.md:{line}: " + " ; ".join(lines), flush=True)
            try:
                result = subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(lines)],
                                        cwd=ROOT, env=env, timeout=1200)
                code = result.returncode
            except subprocess.TimeoutExpired:
                code = "timed out"
            if code != 0:
                problems.append(f"README.md:{line}: `{' ; '.join(lines)}` ended with {code}")

    for problem in problems:
        print("FAIL  " + problem, file=sys.stderr)
    print(f"README commands: {len(commands)} blocks, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
