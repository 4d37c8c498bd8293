#!/usr/bin/env python3
"""Host instructions a guest instruction costs, by kind, for each program of
translated_bench (or of a program that takes its --count-translated=NAME and
--count-native=NAME the same way).

  kinds.py BENCH [PROGRAM...]

Runs BENCH under callgrind once per program and build, counting only the
calls of counted_translated_calls and counted_native_calls, and splits the
translated run's host instructions by what the generated line (or the support
function inlined into it, or the function called) that they belong to does:

  entry/pc   a block's label and its store of `pc`
  budget     budgeted transfers: chain_budget, region_step, loop_step and
             their entry_map and region_floor tests
  call/ret   region calls and returns, leaf calls, `lr` stores, the tests of
             `pc` after a call
  computed   computed branches: the jump table, a function's known-return
             switch, the re-dispatch of the run loop
  mem        memory accesses on their inline path and the loop range tests
  mem slow   memory accesses through the slow path
  reg        guest register loads and stores left in the code: a line that
             only moves a Machine field to or from a local
  rest       everything else (the arithmetic itself among it)

Guest instructions are counted from the same run: the instructions (their
`// WORD` comments) of a text block of the generated code, from one label to
the next, each ran as often as the most often run host instruction of its
lines. The figure is exact for the host instructions and close for the guest
ones (a guest block left in its middle counts whole).
"""

import os
import re
import subprocess
import sys
import tempfile
from collections import defaultdict

KINDS = ["entry/pc", "budget", "call/ret", "computed", "mem", "mem slow", "reg", "rest"]
CALLS = 3  # kKindCalls in translated_bench.cpp

WORD = re.compile(r"//\s+[0-9A-F]{8}\s*$")
LABEL = re.compile(r"^.*\b[A-Z]+_[0-9A-F]{8}:(?!:)")
BOUNDARY = re.compile(r"^(\}|[A-Za-z].*\)\s*\{?\s*$|\w+: \{$)")
FIELD = r"c\.(?:gpr|ps0|ps1|fpr|cr|ctr|lr|xer|fpscr|gqr|msr)(?:\[\d+\])?"
LOCAL = r"[A-Za-z_][A-Za-z_0-9]*"
MOVE = re.compile(
    rf"^(?:(?:const\s+)?[\w:<>]+\s+{LOCAL}\s*=\s*{FIELD};|{FIELD}\s*=\s*{LOCAL};|{LOCAL}\s*=\s*{FIELD};|\s)+$"
)

SUPPORT_KINDS = [
    (re.compile(r"(_slow|slow_)"), "mem slow"),
    (re.compile(r"computed|dispatch"), "computed"),
    (re.compile(r"region_call|region_of|code_enterable|leaf"), "call/ret"),
    (re.compile(r"budget|region_step|loop_step|loop_floor|sure_passes|taken_way|floor"), "budget"),
    (re.compile(r"load|store|fits|range_below|apart|gather|ram|swap|fastmem|limit"), "mem"),
]


def moves_only(t):
    """A line of moves between Machine fields (or the budget and the RAM
    base) and their locals, as a loop's head and its ways out hold them, with
    maybe the label that follows them."""
    t = re.sub(r"[LWM]_[0-9A-F]{8}:.*$", "", t).strip()
    statements = [x.strip() for x in t.split(";") if x.strip()]
    if not statements or not re.search(FIELD, t):
        return False
    plain = re.compile(rf"^(?:{LOCAL}|{FIELD}|g_machine\.ram|chain_budget)\s*=\s*"
                       rf"(?:{LOCAL}|{FIELD}|g_machine\.ram|chain_budget|\w+\(\s*[\w.\[\]]+\s*\)|"
                       rf"\w+(?:<\w+>)?\([\w.\[\]]*\))$")
    return all(plain.match(x) for x in statements)


def line_kind(text):
    t = text.strip()
    if moves_only(t) or MOVE.match(t):
        return "reg"
    if "_slow" in t:
        return "mem slow"
    if re.search(r"region_call\(|region_dispatch_helper\(|leaf_[0-9A-F]{8}\(|c\.lr = |if \(c\.pc [!=]= ", t):
        return "call/ret"
    if re.search(r"jump_table|^dispatch:|goto dispatch|^return_[0-9A-F]+:|goto return_|switch \(n\)|case 0x|"
                 r"rotl32\(c\.pc|computed_", t):
        return "computed"
    if re.search(r"region_step|loop_step|chain_budget|budget_l|floor_l|entry_map|loop_sure_passes", t):
        return "budget"
    if re.search(r"^c\.pc = 0x[0-9A-F]+u;$|^[LWM]_[0-9A-F]{8}:", t):
        return "entry/pc"
    if re.search(r"load_|store_|ram_l|loop_range_below|loop_apart|\bea\b", t):
        return "mem"
    return "rest"


def support_functions(path):
    """Line number -> name of the function of the support header it lies in."""
    names = {}
    current = ""
    head = re.compile(r"^(?:\[\[[^\]]*\]\]\s*)?(?:inline|static|template|constexpr|\w[\w:<>,\s\*&]*)\s*"
                      r"\b(\w+)\s*\([^;]*$")
    try:
        with open(path, encoding="utf-8") as f:
            for number, text in enumerate(f, 1):
                if text and not text[0].isspace() and not text.startswith(("//", "#", "}")):
                    m = head.match(text)
                    if m:
                        current = m.group(1)
                names[number] = current
    except OSError:
        pass
    return names


def library_functions(path):
    """Line number -> name of the function of a standard header it lies in,
    by the nearest head line above it."""
    names = {}
    current = ""
    head = re.compile(r"^\s*(?:[\w:<>,*&]+\s+)*(\w+)\s*\([^;{}]*\)\s*(?:const\s*)?(?:noexcept\s*)?\{?\s*$")
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, text in enumerate(f, 1):
                m = head.match(text)
                if m and not re.match(r"\s*(if|while|for|switch|return|else)\b", text):
                    current = m.group(1)
                names[number] = current
    except OSError:
        pass
    return names


def run_callgrind(bench, mode, name, out):
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", "--dump-instr=yes",
               "--compress-strings=no", "--compress-pos=no", f"--toggle-collect=*counted_{mode}_calls*",
               bench, f"--count-{mode}={name}"]
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        raise RuntimeError(f"{name} {mode}: {done.stderr.strip().splitlines()[-1:]}")


def parse(path):
    """Self cost lines: [(file, function, address, line, cost)] and the total."""
    costs = []
    total = 0
    fl = fi = fn = ""
    skip = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for raw in f:
            if raw.startswith("fl="):
                fl = fi = raw[3:].strip()
            elif raw.startswith(("fi=", "fe=")):
                fi = raw[3:].strip()
            elif raw.startswith("fn="):
                fn = raw[3:].strip()
                fi = fl
            elif raw.startswith("calls="):
                skip = True
            elif raw.startswith("summary:"):
                total = int(raw.split()[1])
            elif raw[:1].isdigit() or raw.startswith("0x"):
                if skip:
                    skip = False
                    continue
                parts = raw.split()
                if len(parts) >= 3:
                    costs.append((fi, fn, int(parts[0], 0), int(parts[1]), int(parts[2])))
    return costs, total


def classify(costs):
    sources = {}
    support = {}
    by_kind = defaultdict(int)
    exec_by_line = defaultdict(int)  # (file, line) -> most often run host instruction
    for file, fn, _address, line, cost in costs:
        generated = "_generated/" in file
        if generated:
            if file not in sources:
                try:
                    with open(file, encoding="utf-8") as f:
                        sources[file] = f.read().split("\n")
                except OSError:
                    sources[file] = []
            lines = sources[file]
            text = lines[line - 1] if 0 < line <= len(lines) else ""
            kind = line_kind(text)
            exec_by_line[(file, line)] = max(exec_by_line[(file, line)], cost)
        elif file.endswith("generated_support.h") or file.endswith("guest_memory.h"):
            if file not in support:
                support[file] = support_functions(file)
            name = support[file].get(line, "")
            kind = next((k for pattern, k in SUPPORT_KINDS if pattern.search(name)), "rest")
        elif file.startswith("/usr/include/"):
            # The standard library's inline functions: a byte swap belongs to a
            # memory access.
            if file not in support:
                support[file] = library_functions(file)
            kind = "mem" if support[file].get(line, "") == "byteswap" else "rest"
        elif "run_loop" in file or "run_loop" in fn:
            kind = "computed"
        elif "/memory/" in file:
            kind = "mem slow"
        else:
            kind = "rest"
        by_kind[kind] += cost
    guest = 0
    for file, lines in sources.items():
        # Text blocks from one label to the next: a guest block (or a loop's
        # copy of one) whose instructions all run as often as the most often
        # run host instruction among its lines. The store of `pc` before a
        # block's B_ label runs only for the ways in that need it.
        count = copies = 0
        for number, text in enumerate(lines, 1):
            starts = LABEL.match(text) is not None and not text.startswith("B_")
            if starts or BOUNDARY.match(text):
                guest += count * copies
                count = copies = 0
            if WORD.search(text):
                copies += 1
            skipped = number < len(lines) and lines[number].startswith("B_")
            if not skipped:
                count = max(count, exec_by_line.get((file, number), 0))
        guest += count * copies
    return by_kind, guest


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    bench = argv[1]
    names = argv[2:] or ["crc32", "sort", "matmul", "psvec", "script", "skin"]
    rows = []
    with tempfile.TemporaryDirectory(dir=os.path.dirname(os.path.abspath(bench))) as work:
        for name in names:
            try:
                t_out = os.path.join(work, f"{name}.translated")
                n_out = os.path.join(work, f"{name}.native")
                run_callgrind(bench, "translated", name, t_out)
                run_callgrind(bench, "native", name, n_out)
            except (OSError, RuntimeError) as e:
                print(f"kinds: {e}", file=sys.stderr)
                return 1
            costs, total = parse(t_out)
            _, native_total = parse(n_out)
            by_kind, guest = classify(costs)
            rows.append((name, total, native_total, guest, by_kind))
    print("\nhost instructions per guest instruction by kind (callgrind, %d calls each):" % CALLS)
    head = "  %-8s %9s %9s %7s" % ("program", "guest/call", "host/call", "vs nat")
    print(head + "".join(" %8s" % k for k in KINDS) + " %8s" % "all")
    for name, total, native_total, guest, by_kind in rows:
        g = max(guest, 1)
        cells = "".join(" %8.2f" % (by_kind.get(k, 0) / g) for k in KINDS)
        print("  %-8s %9d %9d %6.2fx%s %8.2f" % (name, guest // CALLS, total // CALLS, total / max(native_total, 1),
                                             cells, total / g))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
