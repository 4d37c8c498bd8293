#!/usr/bin/env python3
"""tools/include_graph on small trees written here: a clean tree passes; a
cycle inside machine/ and an include that climbs the layers fail with the
offending lines printed; program entry and the allowed machine-translated
include pass."""

import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as out:
                out.write(text)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


def include(*paths):
    return "".join(f'#include "{p}"\n' for p in paths)


failures = []


def expect(name, files, code, *texts):
    got, out = run(files)
    if got != code or any(t not in out for t in texts):
        failures.append(f"{name}: exit {got}, output:\n{out}")


CLEAN = {
    "platform/files.h": "",
    "machine/hw/bus.cpp": include("machine/hw/bus.h", "machine/hw/dev.h", "platform/files.h"),
    "machine/hw/bus.h": "",
    "machine/hw/dev.h": "",
    "machine/cpu/run_loop.cpp": include("translated/regions.h"),
    "translated/regions.h": "",
    "sdk/pad.cpp": include("machine/hw/bus.h", "<vector>"),
    "program/program_main.cpp": include("machine/hw/bus.h", "sdk/pad.h", "frontend/page.h"),
    "sdk/pad.h": "",
    "frontend/page.h": "",
    "tests/machine/bus_test.cpp": include("frontend/page.h"),
}
expect("clean tree", CLEAN, 0)

cycle = dict(CLEAN)
cycle["machine/hw/dev.cpp"] = include("machine/hw/dev.h", "machine/hw/bus.h")
expect("cycle", cycle, 1, "include cycle in machine/", "machine/hw/dev.cpp:2: includes machine/hw/bus.h")

header_cycle = dict(CLEAN)
header_cycle["machine/hw/dev.h"] = include("machine/hw/bus.h")
header_cycle["machine/hw/bus.h"] = include("machine/hw/dev.h")
expect("cycle of headers", header_cycle, 1, "include cycle in machine/")

upward = dict(CLEAN)
upward["machine/hw/dev.cpp"] = include("sdk/pad.h")
expect("upward include", upward, 1, "machine/hw/dev.cpp:1: machine includes sdk/pad.h of the upper layer sdk")

entry = dict(CLEAN)
entry["machine/hw/dev.cpp"] = include("program/program_main.h")
entry["program/program_main.h"] = ""
expect("program entry from below", entry, 1,
       "machine/hw/dev.cpp:1: machine includes program/program_main.h of the upper layer program")

renderer = dict(CLEAN)
renderer["gfx/window.cpp"] = include("frontend/page.h")
renderer["frontend/page.cpp"] = include("gfx/window.h")
renderer["gfx/window.h"] = ""
expect("renderer up", renderer, 1, "gfx/window.cpp:1: gfx includes frontend/page.h of the upper layer frontend")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("include_graph: all cases pass")
