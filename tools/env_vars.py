#!/usr/bin/env python3
"""The check of `make env-vars`: each of the program's QUELLIX_ environment variables is named in one file of
client/src only, and docs/environment.md's table lists exactly the variables the code names, each with that file.

A variable is named where its name stands alone in a string literal ("QUELLIX_SIM_THREAD"), which is where it is
read or where the constant that reads it is defined; comments and log lines that mention a name do not count.
Exits 1 and says why when a name is named in more than one file, is missing from the table, is listed in the table
but no longer read, or is listed with another file.
"""

import argparse
import re
import sys
from pathlib import Path

NAMED = re.compile(r'"(QUELLIX_[A-Z0-9_]+)"')
# A table row of docs/environment.md: | `NAME` | effect | default | `path` | kind |
ROW = re.compile(r"^\|\s*`(?P<name>[A-Z][A-Z0-9_]*)`\s*\|(?P<cells>.*)\|\s*$")
PATH_CELL = re.compile(r"`([^`]+)`")
SOURCE_SUFFIXES = {".h", ".cpp"}
READ_IN_COLUMN = 2  # the cells after the name: effect, default, read in, kind


def named_in_code(source_root: Path) -> dict[str, set[str]]:
    """Each QUELLIX_ name and the files (relative to client/src) that name it."""
    names: dict[str, set[str]] = {}
    for path in sorted(source_root.rglob("*")):
        if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        relative = path.relative_to(source_root).as_posix()
        for match in NAMED.finditer(text):
            names.setdefault(match.group(1), set()).add(relative)
    return names


def listed_in_table(table: Path) -> tuple[dict[str, str | None], list[str]]:
    """Each QUELLIX_ name of the table and the file its row names (None when the row names none)."""
    listed: dict[str, str | None] = {}
    problems: list[str] = []
    for number, line in enumerate(table.read_text(encoding="utf-8").splitlines(), start=1):
        row = ROW.match(line)
        if not row or not row.group("name").startswith("QUELLIX_"):
            continue
        name = row.group("name")
        if name in listed:
            problems.append(f"{table.name}:{number}: {name} is listed twice")
        cells = row.group("cells").split("|")
        read_in = None
        if len(cells) > READ_IN_COLUMN:
            found = PATH_CELL.search(cells[READ_IN_COLUMN])
            read_in = found.group(1) if found else None
        listed[name] = read_in
    return listed, problems


def check(repo: Path) -> list[str]:
    source_root = repo / "client" / "src"
    table = repo / "docs" / "environment.md"
    named = named_in_code(source_root)
    if not table.is_file():
        return [f"{table.relative_to(repo)} is missing: it lists every environment variable the program reads"]
    listed, problems = listed_in_table(table)
    table = table.relative_to(repo)
    for name, files in sorted(named.items()):
        if len(files) > 1:
            problems.append(
                f"{name} is named in {len(files)} files of client/src ({', '.join(sorted(files))}): read it in one "
                "place and hand the value to whoever needs it"
            )
        if name not in listed:
            problems.append(f"{name} is read in client/src/{min(files)} but missing from {table}")
        elif len(files) == 1 and listed[name] != f"client/src/{next(iter(files))}":
            problems.append(
                f"{table} says {name} is read in {listed[name] or 'no file'}, but it is read in "
                f"client/src/{next(iter(files))}"
            )
    for name in sorted(set(listed) - set(named)):
        problems.append(f"{table} lists {name}, which no file of client/src reads any more")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--repo", type=Path, default=Path(__file__).resolve().parent.parent)
    args = parser.parse_args()
    problems = check(args.repo)
    for problem in problems:
        print(f"env-vars: {problem}", file=sys.stderr)
    if problems:
        return 1
    named = named_in_code(args.repo / "client" / "src")
    print(f"env-vars: {len(named)} QUELLIX_ variables, each read in one file and listed in docs/environment.md")
    return 0


if __name__ == "__main__":
    sys.exit(main())
