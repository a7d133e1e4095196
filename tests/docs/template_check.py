#!/usr/bin/python3
"""The engineer's documents against the tree they describe.

An engineer who takes the project over reads docs/architecture.md,
docs/porting.md, platform/TEMPLATE.md and the README's pointers before the
code. A file renamed, a class split or a member dropped without them would
send that reader to something that is not there, so what can be checked
mechanically is:

- every file or folder they name (a path from the top of the tree, or a file
  name alone, which must be some file of the tree) exists;
- every name in `code` that reads as one of ours (a Class, a Class::member, a
  snake_case_name, a function() or an UPPER_CASE_NAME) is in the sources; a
  Class::member is in the files that declare the class (or their .cpp);
- in the template's table, every name in a side's column is that side's: a
  file of platform/<side>/ (or platform/common/), any other name a word of
  platform/.

Names that are not ours (RetroArch's, the browser's) stand in NOT_OURS. What
claims say in words stays for a reader to check.

    template_check.py SOURCE_DIR
"""

import os
import re
import sys

DOCUMENTS = ("docs/architecture.md", "docs/porting.md", "platform/TEMPLATE.md")
# The README's section that points into the documents and the code.
README_SECTION = ("README.md", "## Where to read next")

# Names in the documents that belong to the tools and systems we build on,
# not to the sources: RetroArch's environment calls, the browser's key
# codes, a C library's feature macro.
NOT_OURS = {
    "GET_AUDIO_VIDEO_ENABLE",
    "SET_SYSTEM_AV_INFO",
    "Digit0",
    "Digit9",
    "_XOPEN_SOURCE",
}
# Files a build makes or a system holds, never in the tree.
PRODUCTS = {"racer.js", "racer.wasm", "retroarch.cfg"}
# A variable the documents name after its class (`host.start()`).
VARIABLES = {"host": "GameHost"}

TOP_FOLDERS = ("platform", "tests", "game", "random", "docs", "bench", "cmake", "scripts", "packaging", "assets")
FILE_EXTENSIONS = ("cpp", "h", "py", "js", "mjs", "md", "cmake", "txt", "json", "info", "map", "def", "cfg", "sh",
                   "css", "html", "webmanifest", "hex")
SOURCE_EXTENSIONS = (".cpp", ".h", ".js", ".mjs", ".py", ".txt", ".cmake", ".json", ".info", ".map", ".def", ".cfg",
                     ".sh", ".html", ".css", ".webmanifest")
SKIPPED_FOLDERS = ("node_modules", "corpus")

CODE = re.compile(r"`([^`\n]+(?:\n[^`\n]+)?)`")
# A path from the top of the tree, in code or in words: platform/runtime/,
# tests/e2e, game/entry.cpp, main_row_keys.{h,cpp}.
PATH = re.compile(r"(?<![\w./<>~-])((?:%s)/[\w.{},<>*-]*(?:/[\w.{},<>*-]*)*)" % "|".join(TOP_FOLDERS))
# A file name alone.
FILE = re.compile(r"(?<![\w./<>{-])([A-Za-z_][\w-]*(?:\.[\w-]+)*\.(?:%s|\{[\w,]+\}))(?![\w.{-])"
                  % "|".join(FILE_EXTENSIONS))
# `Name`, `Class::member`, `function()`, `function(arguments)`, `host.start()`.
IDENTIFIER = re.compile(r"^~?([A-Za-z_]\w*(?:(?:::|\.)~?[A-Za-z_]\w*)*)(\([^()]*\))?$")
# `name` (`where.h` ...): the name is in that file.
NAME_WHERE = re.compile(r"`([^`\n]+)`\s*\(`([\w./-]+\.(?:h|cpp))`")
BRACES = re.compile(r"^(.*)\.\{([\w,]+)\}$")
DEFINITION = re.compile(r"\b(?:class|struct|union|namespace|enum(?:\s+class)?)\s+([A-Za-z_]\w*)\b(?!\s*;)")
WORD = re.compile(r"[A-Za-z_]\w*")

SIDES = ("desktop", "web", "libretro", "headless")
TABLE_FILE = re.compile(r"^[\w.]+\.(cpp|h|js|css|html)$")


class Tree:
    """The tree's files, and the words and definitions of its sources."""

    def __init__(self, source, skip=()):
        self.source = source
        self.paths = set()
        self.folders = set()
        self.names = set()
        self.words_of = {}
        self.text_of = {}
        self.defined_in = {}
        for folder, subfolders, files in os.walk(source):
            relative = os.path.relpath(folder, source)
            relative = "" if relative == "." else relative.replace(os.sep, "/")
            subfolders[:] = [s for s in subfolders
                             if not s.startswith(".") and s not in SKIPPED_FOLDERS
                             and not (relative == "" and s.startswith("build"))]
            if relative:
                self.folders.add(relative)
            for file in files:
                path = relative + "/" + file if relative else file
                self.paths.add(path)
                self.names.add(file)
                if file.endswith(SOURCE_EXTENSIONS) and not path.startswith(skip):
                    self._read(path)
        self.words = set().union(*self.words_of.values()) if self.words_of else set()

    def _read(self, path):
        with open(os.path.join(self.source, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        self.words_of[path] = set(WORD.findall(text))
        self.text_of[path] = text
        for name in DEFINITION.findall(text):
            self.defined_in.setdefault(name, set()).add(path)

    def in_file(self, word, file):
        """True when `word` is in `file` (a path, or a name alone: any file so
        named), or in its .h or .cpp."""
        paths = [file] if "/" in file else [p for p in self.paths if p.rsplit("/", 1)[-1] == file]
        for path in paths:
            stem = os.path.splitext(path)[0]
            if any(word in self.words_of.get(candidate, ()) for candidate in (path, stem + ".h", stem + ".cpp")):
                return True
        return False

    def exists(self, path):
        path = path.rstrip("/")
        return path in self.paths or path in self.folders

    def member_of(self, owner, member):
        """True when `member` is declared or defined in a file that defines
        `owner`, or in its .h or .cpp: the name followed by what follows a
        member's name (a call's or a list's parenthesis, a brace, an end, an
        initialiser), not merely a word there (an argument of that name)."""
        declared = re.compile(r"\b%s\s*[({;=,}\[]" % re.escape(member))
        for path in self.defined_in.get(owner, ()):
            stem = os.path.splitext(path)[0]
            for candidate in (path, stem + ".h", stem + ".cpp"):
                if declared.search(self.text_of.get(candidate, "")):
                    return True
        return False


def expand(name):
    """`name.{h,cpp}` stands for both files."""
    match = BRACES.match(name)
    if match:
        return [match.group(1) + "." + extension for extension in match.group(2).split(",")]
    return [name]


def reads_as_ours(name, called):
    """A name of the code rather than a word: qualified, joined by underscores,
    capitalised (a class), or called."""
    return called or "::" in name or "_" in name or name[0].isupper()


def name_problem(tree, name, called):
    """Why `name` (from `code`) is not in the sources, or None."""
    parts = re.split(r"::|\.", name.replace("~", ""))
    if "." in name:
        # Only a variable of ours is followed by a dot; else a file or the browser's.
        if parts[0] not in VARIABLES:
            return None
        parts[0] = VARIABLES[parts[0]]
    if parts[0] == "std" or name in NOT_OURS:
        return None
    if not reads_as_ours(name, called):
        return None
    if len(parts) == 1:
        return None if parts[0] in tree.words else "%s is not in the sources" % name
    owner = parts[0]
    if owner not in tree.defined_in:
        return "%s: no class, struct, enum or namespace %s in the sources" % (name, owner)
    for inner in parts[1:]:
        if not tree.member_of(owner, inner):
            return "%s: %s is not in the files that declare %s" % (name, inner, owner)
        # A nested class names the next part's owner; anything else is the end.
        if inner not in tree.defined_in:
            break
        owner = inner
    return None


def file_problem(tree, name):
    """Why the file or folder `name` is not in the tree, or None."""
    if "<" in name or "*" in name or name in PRODUCTS:
        return None
    for path in expand(name.rstrip(".,;:")):
        if "/" in path:
            if not tree.exists(path):
                return "%s is no file or folder of the tree" % path
        elif path not in tree.names:
            return "%s is no file of the tree" % path
    return None


def without_fences(text):
    """The text with its fenced blocks' backticks taken out, line breaks kept."""
    out = []
    fenced = False
    for line in text.split("\n"):
        if line.startswith("```"):
            fenced = not fenced
            out.append("")
            continue
        out.append(line.replace("`", " ") if fenced else line)
    return "\n".join(out)


def document_problems(tree, label, text):
    """Every name in `text` that the tree lacks, as "label:line: why"."""
    found = []
    text = without_fences(text)

    def line_of(offset):
        return text.count("\n", 0, offset) + 1

    seen = set()

    def report(offset, why):
        if why and (line_of(offset), why) not in seen:
            seen.add((line_of(offset), why))
            found.append((line_of(offset), why))

    for match in PATH.finditer(text):
        report(match.start(), file_problem(tree, match.group(1)))
    for match in FILE.finditer(text):
        report(match.start(), file_problem(tree, match.group(1)))
    for match in NAME_WHERE.finditer(text):
        name, file = match.group(1), match.group(2)
        identifier = IDENTIFIER.match(name)
        if identifier and file_problem(tree, file) is None:
            last = re.split(r"::|\.", identifier.group(1))[-1].replace("~", "")
            if not tree.in_file(last, file):
                report(match.start(), "%s is not in %s, which the text says holds it" % (name, file))
    for match in CODE.finditer(text):
        code = match.group(1).strip()
        identifier = IDENTIFIER.match(code)
        if identifier and not FILE.fullmatch(code):
            report(match.start(), name_problem(tree, identifier.group(1), identifier.group(2) is not None))
    return ["%s:%d: %s" % (label, line, why) for line, why in sorted(found)]


def readme_section(text, heading):
    start = text.find(heading)
    if start < 0:
        return None
    end = text.find("\n## ", start + len(heading))
    return text[start:] if end < 0 else text[start:end]


# ---- The template's table, side by side.

def table_rows(text):
    """The template's table as lists of cells, header first."""
    rows = []
    for line in text.splitlines():
        if line.startswith("|") and not set(line) <= set("|- "):
            rows.append([cell.strip() for cell in line.strip().strip("|").split("|")])
    return rows


def table_problems(source, template):
    platform = os.path.join(source, "platform")
    rows = table_rows(template)
    if not rows:
        return ["platform/TEMPLATE.md: the table is gone"]
    header, body = rows[0], rows[1:]
    missing_sides = [side for side in SIDES if side not in header]
    if missing_sides:
        return ["platform/TEMPLATE.md: the table has no column for %s" % ", ".join(missing_sides)]
    words = set()
    for folder, _, files in os.walk(platform):
        for file in files:
            if file.endswith((".cpp", ".h", ".js", ".txt", ".cmake")):
                with open(os.path.join(folder, file), encoding="utf-8") as f:
                    words.update(WORD.findall(f.read()))
    found = []
    checked = 0
    for row in body:
        for side in SIDES:
            for name in re.findall(r"`([^`]+)`", row[header.index(side)]):
                files = [f for f in expand(name) if TABLE_FILE.match(f)]
                for file in files:
                    checked += 1
                    if not any(os.path.isfile(os.path.join(platform, folder, file)) for folder in (side, "common")):
                        found.append("platform/TEMPLATE.md: %s: %s names %s, which is not in platform/%s/"
                                     % (row[0], side, file, side))
                if files or not re.fullmatch(r"[A-Za-z_]\w*", name):
                    continue
                checked += 1
                if name not in words:
                    found.append("platform/TEMPLATE.md: %s: %s names %s, which platform/ never mentions"
                                 % (row[0], side, name))
    if checked == 0:
        found.append("platform/TEMPLATE.md: the table names nothing to check")
    return found


# ---- The check's own rules, tried on names that are not there.

FIXTURE = """\
The screen is `platform/runtime/screen.h`, drawn by `Runtime::set_pixel` and
shown by `FrontEnd::key` (`front_end.h`); `run_game()` starts it.
Stale: `platform/runtime/no_such_file.h`, platform/no_such_folder/, `gone_file.cpp`,
`FrontEnd::no_such_member`, `FrontEnd::press`, `NoSuchClass::key`, `no_such_function()`,
`no_such_name_of_ours`, `Runtime` (`stale_holder.h`), `FrontEnd` (`runtime.h`).
"""
FIXTURE_STALE = ("no_such_file.h", "no_such_folder", "gone_file.cpp", "FrontEnd::no_such_member", "FrontEnd::press",
                 "NoSuchClass::key", "no_such_function", "no_such_name_of_ours", "stale_holder.h",
                 "FrontEnd is not in runtime.h")


def rule_problems(tree):
    """The rules must find every stale name of the fixture and nothing else."""
    found = document_problems(tree, "fixture", FIXTURE)
    problems = []
    for stale in FIXTURE_STALE:
        if not any(stale in line for line in found):
            problems.append("the check no longer catches a stale name: %s" % stale)
    for line in found:
        if not any(stale in line for stale in FIXTURE_STALE):
            problems.append("the check refuses a name that is there: %s" % line)
    return problems


def problems(source):
    # The check's own fixture names what is not there: it is no source.
    tree = Tree(source, skip=("tests/docs/",))
    found = rule_problems(tree)
    for document in DOCUMENTS:
        with open(os.path.join(source, document), encoding="utf-8") as f:
            text = f.read()
        found += document_problems(tree, document, text)
        if document == "platform/TEMPLATE.md":
            found += table_problems(source, text)
    readme, heading = README_SECTION
    with open(os.path.join(source, readme), encoding="utf-8") as f:
        section = readme_section(f.read(), heading)
    if section is None:
        found.append("%s: no section %s" % (readme, heading))
    else:
        found += document_problems(tree, readme + " (" + heading.lstrip("# ") + ")", section)
    return found


def main():
    if len(sys.argv) != 2:
        print("usage: template_check.py SOURCE_DIR", file=sys.stderr)
        return 2
    found = problems(sys.argv[1])
    for line in found:
        print(line)
    if found:
        print("%d names in the documents are not in the tree" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
