#!/usr/bin/env python3
"""tools/include_graph on small trees written here, each with a README whose
layer table is what the check reads: a clean tree passes; a cycle inside
machine/, an include or a link its row does not grant (upward or downward), a
link cycle and a table out of date fail with the file, line and rule printed;
program entry, a row's one-file grant and the folders that are no layers
pass."""

import os
import subprocess
import sys
import tempfile

SCRIPT = sys.argv[1]

# The shape of the real table, small: machine takes one header of translated,
# frontend stands above sdk but may not use it, coop takes one header of sdk.
TABLE = {
    "platform": "nothing of ours",
    "machine": "`platform`, `translated/regions.h` (the globals)",
    "translated": "`machine`",
    "sdk": "`platform`, `machine`",
    "frontend": "`platform`, `gfx`",
    "gfx": "`platform`, `machine`",
    "coop": "`machine`, `sdk/os/queue.h` (the queue)",
    "program": "every layer",
    "tests": "",
}


def readme(table):
    rows = "".join(f"| `{folder}/` | what {folder} holds | {may} |\n" for folder, may in table.items())
    return "# A checkout\n\n## Layout\n\n| folder | what it holds | may use |\n|---|---|---|\n" + rows + "\nAfter.\n"


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full) or root, exist_ok=True)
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
    "README.md": readme(TABLE),
    "platform/files.h": "",
    "platform/CMakeLists.txt": "kv_subsystem(platform LINK Threads::Threads)\n",
    "machine/hw/bus.cpp": include("machine/hw/bus.h", "machine/hw/dev.h", "platform/files.h"),
    "machine/hw/bus.h": "",
    "machine/hw/dev.h": "",
    "machine/cpu/run_loop.cpp": include("translated/regions.h"),
    "machine/CMakeLists.txt": "# links no translated code\nkv_subsystem(machine LINK platform fmt::fmt)\n",
    "translated/regions.h": "",
    "translated/support.h": include("machine/hw/bus.h"),
    "translated/CMakeLists.txt": "kv_subsystem(translated LINK machine)\n",
    "sdk/pad.cpp": include("machine/hw/bus.h", "<vector>", "sdk/generated_table.h"),
    "sdk/pad.h": "",
    "sdk/os/queue.h": "",
    "sdk/CMakeLists.txt": "kv_subsystem(sdk LINK platform machine SDL3::SDL3)\n",
    "gfx/window.h": include("machine/hw/bus.h"),
    "gfx/CMakeLists.txt": "kv_subsystem(gfx LINK\n  platform # the clock\n  machine)\n",
    "frontend/page.h": include("gfx/window.h"),
    "frontend/CMakeLists.txt": "kv_subsystem(frontend LINK gfx platform EXCLUDE tool.cpp)\n"
                               "target_link_libraries(frontend PRIVATE ${EXTRA} PNG::PNG)\n",
    "coop/state.cpp": include("sdk/os/queue.h", "machine/hw/bus.h"),
    "coop/CMakeLists.txt": "kv_subsystem(coop LINK machine sdk)\n",
    "program/program_main.cpp": include("machine/hw/bus.h", "sdk/pad.h", "frontend/page.h", "coop/state.h"),
    "program/CMakeLists.txt": "kv_subsystem(program LINK machine sdk gfx frontend coop)\n",
    "tests/machine/bus_test.cpp": include("frontend/page.h"),
    "tests/CMakeLists.txt": "add_library(test_support STATIC support.cpp)\ntarget_link_libraries(test_support sdk)\n",
    "demo/main.c": "",
}
expect("clean tree", CLEAN, 0)


# Includes: each case a tree with one change, and the line it must print.
INCLUDE_CASES = [
    ("upward include", {"machine/hw/dev.cpp": include("sdk/pad.h")},
     "machine/hw/dev.cpp:1: machine includes sdk/pad.h, which its row of the README's table does not grant "
     "(may use: platform, translated/regions.h)"),
    ("downward include the row leaves out", {"frontend/page.cpp": include("gfx/window.h", "sdk/pad.h")},
     "frontend/page.cpp:2: frontend includes sdk/pad.h, which its row of the README's table does not grant "
     "(may use: gfx, platform)"),
    ("another header of a folder granted one file", {"machine/cpu/run_loop.cpp": include("translated/support.h")},
     "machine/cpu/run_loop.cpp:1: machine includes translated/support.h, which its row"),
    ("another header of sdk beside the granted one", {"coop/state.cpp": include("sdk/os/queue.h", "sdk/pad.h")},
     "coop/state.cpp:2: coop includes sdk/pad.h, which its row"),
    ("program entry from below", {"machine/hw/dev.cpp": include("program/program_main.h"),
                                  "program/program_main.h": ""},
     "machine/hw/dev.cpp:1: machine includes program/program_main.h, which its row"),
    ("renderer up", {"gfx/window.cpp": include("frontend/page.h"), "frontend/page.cpp": include("gfx/window.h")},
     "gfx/window.cpp:1: gfx includes frontend/page.h, which its row"),
    ("a layer including the tests' fixtures", {"sdk/pad.cpp": include("tests/support/fake.h"),
                                               "tests/support/fake.h": ""},
     "sdk/pad.cpp:1: sdk includes tests/support/fake.h, which its row"),
    ("the lowest layer including anything", {"platform/files.cpp": include("platform/files.h", "machine/hw/bus.h")},
     "platform/files.cpp:2: platform includes machine/hw/bus.h, which its row of the README's table does not "
     "grant (may use: nothing of ours)"),
]
cycle = dict(CLEAN)
cycle["machine/hw/dev.cpp"] = include("machine/hw/dev.h", "machine/hw/bus.h")
expect("cycle", cycle, 1, "include cycle in machine/", "machine/hw/dev.cpp:2: includes machine/hw/bus.h")

header_cycle = dict(CLEAN)
header_cycle["machine/hw/dev.h"] = include("machine/hw/bus.h")
header_cycle["machine/hw/bus.h"] = include("machine/hw/dev.h")
expect("cycle of headers", header_cycle, 1, "include cycle in machine/")

# Links: kv_subsystem's LINK list and target_link_libraries, one case a row.
LINK_CASES = [
    ("link the row leaves out", {"frontend/CMakeLists.txt": "kv_subsystem(frontend LINK gfx platform sdk)\n"},
     "frontend/CMakeLists.txt:1: frontend links sdk of sdk/, which the row of frontend in the README's table "
     "does not grant (may use: gfx, platform)"),
    ("link on a later line of target_link_libraries",
     {"sdk/CMakeLists.txt": "kv_subsystem(sdk LINK platform machine)\n"
                            "target_link_libraries(sdk PUBLIC\n  SDL3::SDL3\n  frontend)\n"},
     "sdk/CMakeLists.txt:4: sdk links frontend of frontend/, which the row of sdk"),
    ("a layer linking the tests' library", {"gfx/CMakeLists.txt": "kv_subsystem(gfx LINK platform test_support)\n"},
     "gfx/CMakeLists.txt:1: gfx links test_support of tests/, which the row of gfx"),
]
for name, changes, text in INCLUDE_CASES + LINK_CASES:
    files = dict(CLEAN)
    files.update(changes)
    expect(name, files, 1, text)

# A cycle both rows allow: machine and translated grant each other here.
link_cycle = dict(CLEAN)
link_cycle["README.md"] = readme(dict(TABLE, machine="`platform`, `translated`"))
link_cycle["machine/CMakeLists.txt"] = "kv_subsystem(machine LINK platform translated)\n"
expect("link cycle", link_cycle, 1, "link cycle between the subsystem libraries:",
       "machine/CMakeLists.txt:1: machine links translated", "translated/CMakeLists.txt:1: translated links machine")

# The table itself must be true of the tree.
stale = dict(CLEAN)
stale["README.md"] = readme(dict(TABLE, coop="`machine`, `sdk/os/gone.h`"))
expect("a row naming a file that does not exist", stale, 1,
       "README.md:13: the row of coop names `sdk/os/gone.h`, which does not exist")

unknown = dict(CLEAN)
unknown["README.md"] = readme(dict(TABLE, gfx="`platform`, `machine`, `renderer`"))
expect("a row naming a folder the table lacks", unknown, 1,
       "the row of gfx names `renderer`, which is no layer of the table")

unlisted = dict(CLEAN)
unlisted["views/CMakeLists.txt"] = "# Views.\nkv_subsystem(views LINK machine)\n"
expect("a subsystem with no row", unlisted, 1,
       "views/CMakeLists.txt:2: the subsystem views has no row in the README's layer table")

no_table = dict(CLEAN)
no_table["README.md"] = "# A checkout\n\nNo table.\n"
expect("a README without the table", no_table, 1, "README.md: no layer table")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("include_graph: all cases pass")
