#!/usr/bin/python3
"""platform/TEMPLATE.md against the sides it describes.

The template's table names, for each side, the files it has and the types,
functions and targets that fill each place. A side renamed or a file moved
without the table would mislead the engineer who copies it, so every name in
a side's column must still be there: a file name as a file of that side (or
of platform/common, where the sides share it), any other name as a word of
the platform's sources or build files.

    template_check.py SOURCE_DIR
"""

import os
import re
import sys

SIDES = ("desktop", "web", "libretro", "headless")
NAME = re.compile(r"`([^`]+)`")
# `name.{h,cpp}` stands for both files.
BRACES = re.compile(r"^(.*)\.\{([\w,]+)\}$")
FILE = re.compile(r"^[\w.]+\.(cpp|h|js|css|html)$")


def table_rows(text):
    """The template's table as lists of cells, header first."""
    rows = []
    for line in text.splitlines():
        if line.startswith("|") and not set(line) <= set("|- "):
            rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
    return rows


def files_named(name):
    match = BRACES.match(name)
    if match:
        return [match.group(1) + "." + ext for ext in match.group(2).split(",")]
    return [name] if FILE.match(name) else []


def platform_words(platform):
    words = set()
    for folder, _, files in os.walk(platform):
        for file in files:
            if file.endswith((".cpp", ".h", ".js", ".txt", ".cmake")):
                with open(os.path.join(folder, file), encoding="utf-8") as f:
                    words.update(re.findall(r"[A-Za-z_][\w]*", f.read()))
    return words


def problems(source):
    platform = os.path.join(source, "platform")
    with open(os.path.join(platform, "TEMPLATE.md"), encoding="utf-8") as f:
        rows = table_rows(f.read())
    header, body = rows[0], rows[1:]
    missing_sides = [side for side in SIDES if side not in header]
    if missing_sides:
        return ["the table has no column for %s" % ", ".join(missing_sides)]
    words = platform_words(platform)
    found = []
    checked = 0
    for row in body:
        for side in SIDES:
            for name in NAME.findall(row[header.index(side)]):
                files = files_named(name)
                for file in files:
                    checked += 1
                    if not any(os.path.isfile(os.path.join(platform, folder, file)) for folder in (side, "common")):
                        found.append("%s: %s names %s, which is not in platform/%s/" % (row[0], side, file, side))
                if files or not re.fullmatch(r"[A-Za-z_]\w*", name):
                    continue
                checked += 1
                if name not in words:
                    found.append("%s: %s names %s, which platform/ never mentions" % (row[0], side, name))
    if checked == 0:
        found.append("the table names nothing to check")
    return found


def main():
    found = problems(sys.argv[1])
    for line in found:
        print("platform/TEMPLATE.md: " + line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
