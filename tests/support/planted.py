"""Rows that hold a check of the docs to the faults it is there for: each row
plants one fault in a scratch copy of the tree and expects the check to fail
with a line that names it; a row without a fault expects the copy to pass. A
check run only on the tree as it stands passes whether or not it looks, so
only a planted fault shows that it does.

A driver gives its checks (how each is run on a tree) and its rows, and calls
run(). A fault is planted by replacing a text that must stand exactly once in
its file, so a row whose text the tree no longer has fails as such instead of
passing on a tree it left as it was.
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile

# What a copy leaves out: what builds and clones write.
LEFT_OUT = {"build", "dist", ".git"}
# Where a check's prepare() puts what it makes from the tree (the texts the zip
# carries); a fault planted there is planted after they are made.
MADE = "made"


class PlantError(Exception):
    pass


class Replace:
    """A text of a file replaced where it stands count times (count None: its
    first time of any); "{line}" in a row's words stands for the line where the
    new text first differs from the old."""

    def __init__(self, path, old, new, count=1):
        self.path, self.old, self.new, self.count = path, old, new, count

    def plant(self, tree):
        path = os.path.join(tree, self.path)
        data = open(path, "rb").read()
        old, new = (self.old, self.new) if isinstance(self.old, bytes) else (self.old.encode(), self.new.encode())
        found = data.count(old)
        if found != self.count and not (self.count is None and found):
            raise PlantError(f"{self.path} holds {self.old!r} {found} times, not {self.count or 'once or more'}: the "
                             "row no longer plants its fault; change the row to the tree as it now reads")
        at = data.find(old)
        with open(path, "wb") as f:
            f.write(data.replace(old, new, 1 if self.count is None else -1))
        # The line where the planted text first differs from what stood there.
        same = os.path.commonprefix([old, new])
        rest = new[len(same):]
        return data.count(b"\n", 0, at) + same.count(b"\n") + 1 + len(rest) - len(rest.lstrip(b"\n"))


class Edit:
    """A file rewritten by a function of its text, which must change it."""

    def __init__(self, path, change):
        self.path, self.change = path, change

    def plant(self, tree):
        path = os.path.join(tree, self.path)
        data = open(path, "rb").read()
        changed = self.change(data)
        if changed == data:
            raise PlantError(f"{self.path}: the row's change leaves it as it was, so it plants no fault")
        with open(path, "wb") as f:
            f.write(changed)
        return None


class Remove:
    """A file taken away."""

    def __init__(self, path):
        self.path = path

    def plant(self, tree):
        try:
            os.remove(os.path.join(tree, self.path))
        except FileNotFoundError:
            raise PlantError(f"{self.path} is not there to take away")
        return None


class Row:
    def __init__(self, check, what, plants=(), words=None, code=None):
        """words: what the check's output must say; code: its exit code, 1 (a
        fault named) for a row with words, 0 for a row without."""
        self.check, self.what, self.plants = check, what, list(plants)
        self.words = [words] if isinstance(words, str) else list(words or [])
        self.code = code if code is not None else (1 if words else 0)


class Check:
    def __init__(self, name, command, prepare=None):
        """command(tree) gives the check's command line on a tree; prepare(tree),
        when given, makes what the check reads from the tree into tree/made."""
        self.name, self.command, self.prepare = name, command, prepare


def copy_tree(root, to):
    root = os.path.abspath(root)
    shutil.copytree(root, to, symlinks=True,
                    ignore=lambda folder, names: [n for n in names if os.path.abspath(folder) == root and n in LEFT_OUT])


def run_row(root, checks, row):
    """The row's failure, or None."""
    check = checks[row.check]
    label = f"[{row.check}: {row.what}]"
    with tempfile.TemporaryDirectory() as scratch:
        tree = os.path.join(scratch, "tree")
        copy_tree(root, tree)
        line = None
        try:
            made = [p for p in row.plants if p.path.split("/")[0] == MADE]
            for plant in [p for p in row.plants if p not in made]:
                line = line or plant.plant(tree)
            if check.prepare:
                os.makedirs(os.path.join(tree, MADE), exist_ok=True)
                check.prepare(tree)
            for plant in made:
                line = line or plant.plant(tree)
        except (PlantError, subprocess.CalledProcessError) as e:
            return f"{label} {e}"
        run = subprocess.run(check.command(tree), capture_output=True, text=True, cwd=tree)
        output = (run.stdout + run.stderr).replace(tree + os.sep, "").replace(tree, ".")
        words = [w.replace("{line}", str(line)) for w in row.words]
        missing = [w for w in words if w not in output]
        if run.returncode != row.code or missing:
            said = f", and no {' nor '.join(map(repr, missing))} in its output" if missing else ""
            return f"{label} exit {run.returncode}, not {row.code}{said}:\n{output}"
    return None


def run(root, checks, rows, jobs=None):
    """Runs every row, a few at once; prints what failed and returns the exit
    code."""
    checks = {check.name: check for check in checks}
    jobs = jobs or int(os.environ.get("QLK_FAULT_JOBS", "4"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        failures = [f for f in pool.map(lambda row: run_row(root, checks, row), rows) if f]
    for failure in failures:
        print(failure)
    named = sorted({row.check for row in rows})
    if failures:
        print(f"{len(failures)} of {len(rows)} fault rows failed")
        return 1
    print(f"fault rows ok: {len(rows)} rows of {', '.join(named)}, each fault named and each tree as it stands passed")
    return 0


def changed_lines(pattern, change):
    """An Edit's function: each line matching pattern (a regular expression on
    bytes) becomes change(match)."""
    regex = re.compile(pattern, re.M)
    return lambda data: regex.sub(change, data)
