#!/usr/bin/env python3
"""Checks the layers of the source tree by its #include lines.

    CheckIncludes.py ROOT         checks ROOT's layer folders; prints each fault, exit 1 on any
    CheckIncludes.py --self-test  runs the checker on small trees that each hold one fault

Linking catches a call into a layer that a library does not link, but not a header-only use
(an inline function, a constant, a type). So every "#include" of every source is read:
  - a layer includes only its own headers and those of the layers below it
    (platform <- geometry <- import, view <- shell); import and view do not know each other;
  - only the shell includes Qt (<Q...> headers);
  - an included header exists;
  - no two units (X.h with X.cpp) include each other, directly or through others;
  - the tests of a layer (tests/<layer>/) include no header of a layer it may not include,
    and no Qt below the shell, so each layer's test program links that layer alone.
"""

import os
import re
import sys
import tempfile

# Each layer and the layers it may include, itself included.
ALLOWED = {
    "platform": {"platform"},
    "geometry": {"geometry", "platform"},
    "import": {"import", "geometry", "platform"},
    "view": {"view", "geometry", "platform"},
    "shell": {"shell", "import", "view", "geometry", "platform"},
}
QT_LAYERS = {"shell"}

LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SYSTEM_INCLUDE = re.compile(r"^\s*#\s*include\s+<([^>]+)>")


def sources(root):
    for layer in sorted(ALLOWED):
        folder = os.path.join(root, layer)
        if not os.path.isdir(folder):
            continue
        for name in sorted(os.listdir(folder)):
            if name.endswith((".h", ".cpp")):
                yield layer, f"{layer}/{name}"


def unit_of(path):
    return os.path.splitext(path)[0]


def find_cycle(graph):
    """One cycle of units as a list (first unit repeated at the end), or None."""
    state = {}
    stack = []

    def visit(unit):
        state[unit] = "open"
        stack.append(unit)
        for target in sorted(graph.get(unit, ())):
            if state.get(target) == "open":
                return stack[stack.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        stack.pop()
        state[unit] = "done"
        return None

    for unit in sorted(graph):
        if unit not in state:
            found = visit(unit)
            if found:
                return found
    return None


def check(root):
    faults = []
    units = {}
    for layer, path in sources(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as text:
            lines = text.read().splitlines()
        for number, line in enumerate(lines, 1):
            where = f"{path}:{number}"
            local = LOCAL_INCLUDE.match(line)
            if local:
                included = local.group(1)
                target_layer = included.split("/", 1)[0] if "/" in included else None
                if target_layer in ALLOWED:
                    if target_layer not in ALLOWED[layer]:
                        faults.append(f"{where}: {layer}/ includes {included}, a header of {target_layer}/")
                    elif not os.path.isfile(os.path.join(root, included)):
                        faults.append(f"{where}: {included} does not exist")
                    elif unit_of(included) != unit_of(path):
                        units.setdefault(unit_of(path), set()).add(unit_of(included))
                else:
                    faults.append(f"{where}: {included} is not named from a layer folder")
            system = SYSTEM_INCLUDE.match(line)
            if system and system.group(1).startswith("Q") and layer not in QT_LAYERS:
                faults.append(f"{where}: {layer}/ includes the toolkit header <{system.group(1)}>")
    cycle = find_cycle(units)
    if cycle:
        faults.append("units include each other: " + " -> ".join(cycle))
    return faults + check_tests(root)


def check_tests(root):
    faults = []
    for layer, path in sources(os.path.join(root, "tests")):
        with open(os.path.join(root, "tests", path), encoding="utf-8", errors="replace") as text:
            lines = text.read().splitlines()
        for number, line in enumerate(lines, 1):
            where = f"tests/{path}:{number}"
            local = LOCAL_INCLUDE.match(line)
            target_layer = local.group(1).split("/", 1)[0] if local else None
            if target_layer in ALLOWED and target_layer not in ALLOWED[layer]:
                faults.append(f"{where}: the tests of {layer}/ include {local.group(1)}, "
                              f"a header of {target_layer}/")
            system = SYSTEM_INCLUDE.match(line)
            if system and system.group(1).startswith("Q") and layer not in QT_LAYERS:
                faults.append(f"{where}: the tests of {layer}/ include the toolkit header "
                              f"<{system.group(1)}>")
    return faults


def self_test():
    """Each case is a tree with one fault; the checker must name it, and pass the sound tree."""
    sound = {
        "platform/Errors.h": "",
        "geometry/Store.h": '#include "platform/Errors.h"\n',
        "import/Reader.cpp": '#include "geometry/Store.h"\n',
        "view/View.h": '#include "geometry/Store.h"\n',
        "shell/Window.cpp": '#include <QWidget>\n#include "view/View.h"\n#include "import/Reader.h"\n',
        "import/Reader.h": "",
    }
    cases = [
        ("header of the shell in view", {"view/View.cpp": '#include "shell/Settings.h"\n', "shell/Settings.h": ""},
         "view/ includes shell/Settings.h"),
        ("view in import", {"import/Load.cpp": '#include "view/View.h"\n'}, "import/ includes view/View.h"),
        ("import in view", {"view/Fit.cpp": '#include "import/Reader.h"\n'}, "view/ includes import/Reader.h"),
        ("geometry in platform", {"platform/Box.h": '#include "geometry/Store.h"\n'},
         "platform/ includes geometry/Store.h"),
        ("Qt below the shell", {"view/Paint.cpp": "#include <QImage>\n"}, "toolkit header <QImage>"),
        ("shell header in a geometry test",
         {"tests/geometry/StoreTest.cpp": '#include "shell/Settings.h"\n', "shell/Settings.h": ""},
         "the tests of geometry/ include shell/Settings.h"),
        ("missing header", {"geometry/Sort.cpp": '#include "geometry/Sort.h"\n'}, "geometry/Sort.h does not exist"),
        ("units in a cycle", {"shell/A.cpp": '#include "shell/B.h"\n', "shell/A.h": "",
                              "shell/B.cpp": '#include "shell/A.h"\n', "shell/B.h": ""},
         "units include each other: shell/A -> shell/B -> shell/A"),
    ]
    failures = []
    for name, extra, expected in [("sound tree", {}, None)] + cases:
        with tempfile.TemporaryDirectory() as root:
            for path, text in {**sound, **extra}.items():
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as out:
                    out.write(text)
            faults = check(root)
        if expected is None:
            if faults:
                failures.append(f"{name}: unexpected {faults}")
        elif len(faults) != 1 or expected not in faults[0]:
            failures.append(f"{name}: expected one fault naming '{expected}', got {faults}")
    for failure in failures:
        print(failure)
    print("self-test: " + ("every fault caught" if not failures else "the checker missed faults"))
    return 1 if failures else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    print("layer includes: " + ("clean" if not faults else f"{len(faults)} fault(s)"))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
