#!/usr/bin/env python3
"""Each folder of src/framework is one library; its files may include only the folders its library links to,
directly or through another, so that an include against the layers fails here rather than at some later link."""
import pathlib
import re
import sys

FRAMEWORK = pathlib.Path(__file__).resolve().parents[2] / "src" / "framework"
LIBRARY = re.compile(r"varnu_library\(\s*trellis_(\w+)(.*?)\)", re.S)
INCLUDE = re.compile(r'#include "framework/(\w+)/')


def linked_folders() -> dict[str, set[str]]:
    direct = {}
    for cmake in FRAMEWORK.glob("*/CMakeLists.txt"):
        for match in LIBRARY.finditer(cmake.read_text()):
            folder, body = match.groups()
            if folder != cmake.parent.name:
                sys.exit(f"{cmake}: trellis_{folder} is not named after its folder")
            direct[folder] = set(re.findall(r"\btrellis_(\w+)", body))
    closure = {}

    def reach(folder: str) -> set[str]:
        if folder not in closure:
            closure[folder] = {folder}
            for dependency in direct.get(folder, ()):
                closure[folder] |= reach(dependency)
        return closure[folder]

    return {folder: reach(folder) for folder in direct}


def main() -> int:
    allowed = linked_folders()
    faults = []
    for source in sorted(FRAMEWORK.glob("*/*.[ch]pp")):
        folder = source.parent.name
        if folder not in allowed:
            faults.append(f"{source}: its folder has no library")
            continue
        for line_number, line in enumerate(source.read_text().splitlines(), 1):
            match = INCLUDE.match(line)
            if match and match.group(1) not in allowed[folder]:
                faults.append(f"{source}:{line_number}: {folder}/ does not link to {match.group(1)}/")
    print("\n".join(faults) or f"{len(allowed)} framework folders include only what they link to")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
