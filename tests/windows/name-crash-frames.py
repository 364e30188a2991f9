"""Names the frames of a wine crash report by the unstripped copies of its modules. Wine's
debugger names only what a module exports (and reads no DWARF 5), and the installed programs are
stripped, so a frame of ours reads "in zuvek-launcher (+0x1a2b3)". This prints the report with the
function, source file and line (inlined callers too) under each frame that an unstripped module
in one of the folders covers.
Usage: name-crash-frames.py REPORT FOLDER..."""
import bisect
import os
import re
import subprocess
import sys

MODULE_LINE = re.compile(r"^PE\s+([0-9a-f]+)-([0-9a-f]+)\s+\S+\s+(\S+)\s*$", re.I)
FRAME_LINE = re.compile(r"^(=>| )\s*\d+ 0x([0-9a-f]+)\b.*? in (\S+) ", re.I)


def modules_of(report):
    """Where each module lies: (start, size)."""
    places = {}
    for line in report:
        match = MODULE_LINE.match(line)
        if match:
            start, end = int(match.group(1), 16), int(match.group(2), 16)
            places[match.group(3).lower()] = (start, end - start)
    return places


def candidate_files(folders):
    """Every copy of each module below the folders; a build folder also holds stripped ones."""
    files = {}
    for folder in folders:
        for here, _, names in os.walk(folder):
            for name in sorted(names):
                stem, extension = os.path.splitext(name)
                if extension.lower() in (".exe", ".dll"):
                    files.setdefault(stem.lower(), []).append(os.path.join(here, name))
    return files


def image_layout(path):
    """The module's preferred address and the sizes in memory its copies may have: whole, and
    stripped of its debug sections (the installed copies), which come last."""
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", "-h", path], capture_output=True,
                          text=True, check=False).stdout
    base = re.search(r"^ImageBase\s+([0-9a-f]+)", dump, re.M)
    size = re.search(r"^SizeOfImage\s+([0-9a-f]+)", dump, re.M)
    if not base or not size:
        return None, set()
    base = int(base.group(1), 16)
    ends = [int(vma, 16) + int(length, 16) for name, length, vma in
            re.findall(r"^\s*\d+ (\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s", dump, re.M)
            if not name.startswith(".debug")]
    page = 0x1000
    stripped = (max(ends) + page - 1) // page * page - base if ends else None
    return base, {int(size.group(1), 16), stripped}


def functions_of(path):
    """The functions of the module's symbol table, by address: the name to fall back on where the
    module's debug information names only its source files (the libraries' release builds)."""
    table = subprocess.run(["x86_64-w64-mingw32-nm", "-n", "-C", "--defined-only", path],
                           capture_output=True, text=True, check=False).stdout
    functions = []
    for line in table.splitlines():
        address, kind, name = (line.split(" ", 2) + ["", ""])[:3]
        if kind in ("t", "T"):
            functions.append((int(address, 16), name))
    return functions


def named(path, functions, address):
    lines = subprocess.run(["x86_64-w64-mingw32-addr2line", "-f", "-C", "-i", "-e", path,
                            hex(address)], capture_output=True, text=True,
                           check=False).stdout.splitlines()
    pairs = list(zip(lines[0::2], lines[1::2]))
    if pairs and pairs[0][0] == "??":
        at = bisect.bisect_right(functions, (address, "\uffff")) - 1
        if at >= 0:
            start, function = functions[at]
            pairs = [(f"{function}+{address - start:#x}", pairs[0][1])]
    return [f"{function} at {place}" for function, place in pairs if function != "??"]


def main():
    with open(sys.argv[1], encoding="utf-8", errors="replace") as source:
        report = source.read().splitlines()
    places = modules_of(report)
    candidates = candidate_files(sys.argv[2:])
    files, bases, functions = {}, {}, {}
    for line in report:
        print(line)
        match = FRAME_LINE.match(line)
        module = match.group(3).lower() if match else None
        if module not in places:
            continue
        start, size = places[module]
        if module not in files:
            # The copy of the same build: a build folder holds the next version's launcher too.
            files[module], bases[module], functions[module] = None, None, []
            for path in candidates.get(module, []):
                base, sizes = image_layout(path)
                table = functions_of(path) if size in sizes else []
                if table:
                    files[module], bases[module], functions[module] = path, base, table
                    break
        if files[module] is None:
            continue
        address = bases[module] + int(match.group(2), 16) - start
        # A caller's frame holds the address its call returns to, which may be the next line's.
        if match.group(1) != "=>":
            address -= 1
        for name in named(files[module], functions[module], address):
            print(f"        {name}")


main()
