#!/usr/bin/env bash
# The rename benchmark in one command:
#
#   bash bench/run.sh [Google Benchmark flags, e.g. --benchmark_filter=Rename/]
#   bash bench/run.sh --corpus=unicode [...]   the Unicode corpus, Utf8 flows
#
# Installs the packages (scripts/deps.sh bench), builds bench_rename with the
# `bench` preset (or in $BUILD_DIR when set), runs the agreement check (the
# program stops with status 1 if an engine's output differs from ours for
# a reason other than flavour), the allocation audit and the timings
# ($REPS repetitions, default 5, interleaved in random order; $MIN_TIME
# seconds each, default 0.2), and
# writes the medians and ratios of that one run as Markdown tables to
# <build>/perf/results.md (raw: results.json, console.txt).
set -euo pipefail
cd "$(dirname "$0")/.."

. bench/build-env.sh
cmake --build "$build" -j "$(nproc)" --target bench_rename
out="$build/perf"
mkdir -p "$out"
# What was measured: the commit, and whether the sources differed from it.
revision="${REVISION:-$(git rev-parse --short HEAD 2>/dev/null || echo unknown)}"
if git rev-parse --git-dir >/dev/null 2>&1 && ! git diff --quiet HEAD -- src bench 2>/dev/null; then
  revision="$revision with uncommitted changes in src/ or bench/"
fi

"$build/bench/bench_rename" \
  --benchmark_repetitions="${REPS:-5}" --benchmark_report_aggregates_only=true \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time="${MIN_TIME:-0.2}" \
  --benchmark_out="$out/results.json" --benchmark_out_format=json "$@" | tee "$out/console.txt"

python3 - "$out/results.json" "$revision" > "$out/results.md" <<'PY'
import json, re, sys

data = json.load(open(sys.argv[1]))
# Medians of the repetitions; with a single repetition, the one run.
med, single = {}, {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") == "median":
        med[b["run_name"]] = b
    elif b.get("run_type") == "iteration":
        single.setdefault(b["run_name"], b)
for name, b in single.items():
    med.setdefault(name, b)
reps = max((b.get("repetitions", 1) for b in data["benchmarks"]), default=1)

def ns(name):
    b = med.get(name)
    return b["ns_per_name_rule"] * 1e9 if b and "ns_per_name_rule" in b else None

def fmt(v):
    if v is None:
        return "-"
    return "%.0f" % v if v >= 100 else "%.1f" % v

ctx = data["context"]
print("Run of %s (sources %s) on %s (%d CPUs, %s MHz, load %s); medians of %d repetitions.\n"
      % (ctx.get("date", "?"), sys.argv[2], ctx.get("host_name", "?"), ctx.get("num_cpus", 0),
         ctx.get("mhz_per_cpu", "?"), " ".join("%.1f" % x for x in ctx.get("load_avg", [])), reps))

# The repetitions run interleaved in random order (so a slow spell of the
# machine spreads over all flows); the tables keep a fixed order.
ORDER = ["ours-fresh", "plugin-pass", "ours-cached", "pcre2-per-application", "pcre2-once",
         "pcre2-jit-once", "std-regex-per-application", "std-regex-once", "boost-regex-once",
         "re2-once", "ours-fresh-utf8", "ours-cached-utf8", "pcre2-utf-per-application", "pcre2-utf-once",
         "pcre2-utf-jit-once", "floor"]
def rank(flow):
    return ORDER.index(flow) if flow in ORDER else len(ORDER)
flows = sorted((n[len("Rename/"):] for n in med if n.startswith("Rename/")), key=rank)
if flows:
    base = "ours-fresh" if ns("Rename/ours-fresh") else "ours-fresh-utf8"
    ref = ns("Rename/" + base)
    print("## Corpus: ns per name-rule\n")
    print("| flow | ns per name-rule | relative to %s | allocations per name-rule |" % base)
    print("|---|---:|---:|---:|")
    for f in flows:
        v = ns("Rename/" + f)
        rel = "%.2fx" % (v / ref) if v and ref else "-"
        print("| %s | %s | %s | %.2f |" % (f, fmt(v), rel, med["Rename/" + f]["allocs_per_name_rule"]))
    def ratio(a, b):
        x, y = ns("Rename/" + a), ns("Rename/" + b)
        return (x / y) if x and y else None
    goals = [
        ("pcre2-per-application / ours-fresh", ratio("pcre2-per-application", "ours-fresh"), ">= 5", lambda r: r >= 5),
        ("std-regex-per-application / ours-fresh", ratio("std-regex-per-application", "ours-fresh"), ">= 100", lambda r: r >= 100),
        ("ours-cached / pcre2-jit-once", ratio("ours-cached", "pcre2-jit-once"), "<= 1", lambda r: r <= 1),
        ("ours-cached / floor", ratio("ours-cached", "floor"), "<= 1.5", lambda r: r <= 1.5),
        ("ours-fresh-utf8 / pcre2-utf-per-application", ratio("ours-fresh-utf8", "pcre2-utf-per-application"),
         "<= 0.25", lambda r: r <= 0.25),
        ("ours-cached-utf8 / pcre2-utf-jit-once", ratio("ours-cached-utf8", "pcre2-utf-jit-once"), "<= 1",
         lambda r: r <= 1),
        # the two below are goals in instructions (bench/callgrind.sh 2000 utf8); here in time
        ("ours-fresh-utf8 / ours-fresh", ratio("ours-fresh-utf8", "ours-fresh"), "<= 1.15 (instructions)",
         lambda r: r <= 1.15),
        ("ours-cached-utf8 / ours-cached", ratio("ours-cached-utf8", "ours-cached"), "<= 1.15 (instructions)",
         lambda r: r <= 1.15),
    ]
    goals = [g for g in goals if g[1]]
    print("\n## Goals (ratios of the medians above)\n")
    print("| ratio | measured | goal | met |")
    print("|---|---:|---:|---|")
    for label, r, goal, ok in goals:
        print("| %s | %s | %s | %s |" % (label, "%.2f" % r if r else "-", goal, ("yes" if ok(r) else "**no**") if r else "-"))

growth = {}
for n in med:
    m = re.match(r"Growth/([^/]+)/len:(\d+)/rules:(\d+)$", n)
    if m:
        growth.setdefault(m.group(1), {})[(int(m.group(2)), int(m.group(3)))] = ns(n)
if growth:
    lengths = sorted({k[0] for g in growth.values() for k in g})
    counts = sorted({k[1] for g in growth.values() for k in g})
    print("\n## Cost growth: ns per name-rule\n")
    print("| flow | length | " + " | ".join("%d rules" % c for c in counts) + " | ns per character (%d rules) |" % counts[-1])
    print("|---|---:|" + "---:|" * (len(counts) + 1))
    for f, g in sorted(growth.items(), key=lambda item: rank(item[0])):
        for L in lengths:
            cells = [fmt(g.get((L, c))) for c in counts]
            last = g.get((L, counts[-1]))
            print("| %s | %d | %s | %s |" % (f, L, " | ".join(cells), "%.2f" % (last / L) if last else "-"))

rules = [l.split("\t")[0] for f in ("bench/corpus/rules.txt", "bench/corpus/rules-unicode.txt")
         for l in open(f) if l.strip() and not l.startswith("#")]
compiles = sorted((n[len("Compile/"):] for n in med if n.startswith("Compile/")),
                  key=lambda r: rules.index(r) if r in rules else len(rules))
if compiles:
    print("\n## Our compiler: ns per mask\n")
    print("| rule | compile (kept object) | allocations | fresh object + compile | allocations |")
    print("|---|---:|---:|---:|---:|")
    for r in compiles:
        a, b = med["Compile/" + r], med.get("ObjectCompile/" + r)
        print("| %s | %.0f | %.0f | %s | %s |" % (r, a["real_time"], a["allocs_per_compile"],
              "%.0f" % b["real_time"] if b else "-", "%.0f" % b["allocs_per_compile"] if b else "-"))
PY
echo "tables: $out/results.md"
cat "$out/results.md"
