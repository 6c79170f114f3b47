#!/bin/sh
# Runs the benchmarks (fastest of several repetitions), prints one table of each goal row's ratio, and
# draws the thread scaling of member calls into build/bench/thread-scaling.svg. Arguments: the build
# folder (default build) and the number of repetitions (default 5).
set -e
cd "$(dirname "$0")/.."
BUILD=${1:-build}
REPS=${2:-5}
./scripts/setup.sh
[ -x "$BUILD/bench/invoke_bench" ] || ./scripts/build.sh
OUT="$BUILD/bench"
run() {
  name=$1
  shift
  echo "running $name" >&2
  "$OUT/$name" --benchmark_repetitions="$REPS" --benchmark_out="$OUT/$name.json" --benchmark_out_format=json \
    "$@" >/dev/null
}
run invoke_bench --benchmark_filter='BM_CSharp_InvokeMethod(_Floor)?/|BM_Gxhost_(Prepared|RuntimeInvoke_Floor|RuntimeInvoke_LoopFloor|InvokeMethod_Floor)/|BM_(CSharp|Gxhost)_IdentifierWork_Floor/|BM_Typed_MathMax'
run convert_bench --benchmark_filter='Scalar|Identifier|AddHostValues|_I32(_Floor)?/1000$|String_To(Managed|Host)(_Floor)?/10$'
run event_bench
run catalogue_bench --benchmark_filter='SystemXml'
python3 - "$OUT" <<'PY'
import json, sys, collections
out = sys.argv[1]
rows = collections.defaultdict(list)
for name in ("invoke_bench", "convert_bench", "event_bench", "catalogue_bench"):
    for b in json.load(open(f"{out}/{name}.json"))["benchmarks"]:
        if b.get("run_type") == "iteration" and "error_occurred" not in b:
            rows[b["run_name"]].append(b)

def time(name):      # the fastest repetition's time per call, in ns
    unit = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}
    return min(b["real_time"] * unit[b["time_unit"]] for b in rows[name])

def rate(name):      # the fastest repetition's calls per second over all threads
    return max(b["items_per_second"] for b in rows[name])

def threads(base, n):
    return f"{base}/real_time/threads:{n}"

def gain(base, n=8):
    return rate(threads(base, n)) / rate(threads(base, 1))

table = [
    ("InvokeMethod from C#: gain 1->8 threads / MethodInfo.Invoke's gain",
     gain("BM_CSharp_InvokeMethod") / gain("BM_CSharp_InvokeMethod_Floor"), ">=", 0.8),
    ("prepared gxhost call: gain 1->8 threads / direct mono_runtime_invoke's gain",
     gain("BM_Gxhost_Prepared") / gain("BM_Gxhost_RuntimeInvoke_Floor"), ">=", 0.8),
    ("prepared call, identifiers only, 1 thread / direct mono_runtime_invoke (one scope)",
     rate(threads("BM_Gxhost_RuntimeInvoke_LoopFloor", 1)) / rate(threads("BM_Gxhost_Prepared", 1)), "<=", 3),
    ("InvokeMethod from C#, 1 thread / MethodInfo.Invoke",
     rate(threads("BM_CSharp_InvokeMethod_Floor", 1)) / rate(threads("BM_CSharp_InvokeMethod", 1)), "<=", 0.6),
    ("int32 converted in and freed / box + GC handle new and free",
     time("BM_Scalar_I32_InAndFree") / time("BM_Scalar_I32_InAndFree_Floor"), "<=", 2),
    ("1,000 int32 to .NET / new array + memcpy",
     time("BM_ToManaged_I32/1000") / time("BM_ToManaged_I32_Floor/1000"), "<=", 2),
    ("1,000 int32 to the host / new handle + memcpy",
     time("BM_ToHost_I32/1000") / time("BM_ToHost_I32_Floor/1000"), "<=", 2),
    ("10-character string to .NET / mono_string_new_len",
     time("BM_String_ToManaged/10") / time("BM_String_ToManaged_Floor/10"), "<=", 2),
    ("10-character string to the host / UTF-8 + new handle",
     time("BM_String_ToHost/10") / time("BM_String_ToHost_Floor/10"), "<=", 2),
    ("event to a host callback with write-back / platform invoke",
     time("BM_EventToHostCallback") / time("BM_EventToPlatformInvoke"), "<=", 10),
    ("ListMethodsInClass of System.Xml / reflection's listing",
     time("BM_ListMethodsInClass/SystemXml") / time("BM_ReflectionMethods/SystemXml"), "<=", 1.5),
    ("ListMethodsInClass of System.Xml / reflection's listing + the host's blocks",
     time("BM_ListMethodsInClass/SystemXml") / time("BM_ReflectionMethodsAndBlocks/SystemXml"), "<=", 1.5),
]
print(f"{'row':78} {'measured':>9} {'goal':>7}  met")
for label, value, op, goal in table:
    met = value >= goal if op == ">=" else value <= goal
    print(f"{label:78} {value:9.2f} {op}{goal:5}  {'yes' if met else 'no'}")
add = time("BM_Gxhost_AddHostValues") / 1e3
print(f"{'Add(i, 2) with host values in and out through gxhost (us)':78} {add:9.2f} {'<=0.9':>7}  {'yes' if add <= 0.9 else 'no'}")
typed = time("BM_Typed_MathMax") / time("BM_Typed_MathMax_Floor")
print(f"{'typed Math.Max(3, 5) / boxes, mono_runtime_invoke and unbox':78} {typed:9.2f} {'<=':>2}{3:5}  {'yes' if typed <= 3 else 'no'}")

# What bounds the member-call rows: the runtime's own work of a call by identifiers (two handle reads, the
# call, a handle made and one freed), with no bridge code, measured beside the same floors.
print("\nthe runtime's own work of a call by identifiers, beside the same floors (a bound of the rows above):")
bounds = [
    ("gain 1->8 threads in the C# loops' scopes / MethodInfo.Invoke's gain",
     gain("BM_CSharp_IdentifierWork_Floor") / gain("BM_CSharp_InvokeMethod_Floor")),
    ("gain 1->8 threads with a scope per call / direct mono_runtime_invoke's gain",
     gain("BM_Gxhost_IdentifierWork_Floor") / gain("BM_Gxhost_RuntimeInvoke_Floor")),
    ("1 thread with a scope per call / direct mono_runtime_invoke (one scope)",
     rate(threads("BM_Gxhost_RuntimeInvoke_LoopFloor", 1)) / rate(threads("BM_Gxhost_IdentifierWork_Floor", 1))),
    ("1 thread in one scope / MethodInfo.Invoke",
     rate(threads("BM_CSharp_InvokeMethod_Floor", 1)) / rate(threads("BM_CSharp_IdentifierWork_Floor", 1))),
]
for label, value in bounds:
    print(f"{label:78} {value:9.2f}")

# What bounds the conversions to .NET: besides its copy, each hands out an identifier, a handle made in
# one host call and freed in another, which the copy floors leave out.
print("\nconversions to .NET beside their copy floor plus an identifier's (a bound of the rows above):")
identifier = time("BM_Identifier_InAndFree_Floor")
for label, row, floor in [("1,000 int32 to .NET", "BM_ToManaged_I32/1000", "BM_ToManaged_I32_Floor/1000"),
                          ("10-character string to .NET", "BM_String_ToManaged/10", "BM_String_ToManaged_Floor/10")]:
    print(f"{label + ' / (copy floor + identifier floor)':78} {time(row) / (time(floor) + identifier):9.2f}")

with open(f"{out}/thread-scaling.dat", "w") as f:
    f.write("# threads InvokeMethod(C#) MethodInfo.Invoke(C#) prepared mono_runtime_invoke MethodInfo.Invoke(C)"
            " identifier-work(C# scopes) identifier-work(scope per call)\n")
    bases = ["BM_CSharp_InvokeMethod", "BM_CSharp_InvokeMethod_Floor", "BM_Gxhost_Prepared",
             "BM_Gxhost_RuntimeInvoke_Floor", "BM_Gxhost_InvokeMethod_Floor", "BM_CSharp_IdentifierWork_Floor",
             "BM_Gxhost_IdentifierWork_Floor"]
    for n in (1, 2, 4, 8, 16):
        f.write(f"{n} " + " ".join(f"{rate(threads(b, n)) / 1e6:.4f}" for b in bases) + "\n")
PY
gnuplot <<EOF2
set terminal svg size 900,560 dynamic
set output "$OUT/thread-scaling.svg"
set title "Member calls: throughput of all threads together"
set xlabel "threads"
set ylabel "million calls per second"
set logscale x 2
set xtics (1, 2, 4, 8, 16)
set key left top
set grid
plot "$OUT/thread-scaling.dat" using 1:2 with linespoints title "InvokeMethod from C#", \
     "" using 1:3 with linespoints title "MethodInfo.Invoke from C#", \
     "" using 1:4 with linespoints title "prepared gxhost call", \
     "" using 1:5 with linespoints title "mono_runtime_invoke from C (a scope per call)", \
     "" using 1:6 with linespoints title "MethodInfo.Invoke from C", \
     "" using 1:7 with linespoints dashtype 2 title "runtime's identifier work (C# loops' scopes)", \
     "" using 1:8 with linespoints dashtype 2 title "runtime's identifier work (a scope per call)"
EOF2
echo "thread scaling: $OUT/thread-scaling.svg"
