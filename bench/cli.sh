#!/usr/bin/env bash
# End-to-end timings of the program: options that touch no vault, and the
# reading subcommands on the 10,000-note vault (which open and index it).
# $1 is the bench build folder. Uses hyperfine when it is installed, else a
# small timer of its own (wall time of whole runs, output discarded).
set -euo pipefail
build="$1"
cli="$build/apps/vellumtide-cli/vellumtide-cli"
vaults="${VT_BENCH_VAULTS:-$build/vaults}"
vault="$vaults/10000"
if [[ ! -d "$vault" ]]; then
  echo "no 10,000-note vault under $vaults; skipping the program timings" >&2
  exit 0
fi

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 20 --runs 200 "$cli --version" "$cli help"
  hyperfine -N --warmup 2 --runs 15 "$cli --vault $vault info" "$cli --vault $vault search ananda --limit 20"
  exit 0
fi

python3 - "$cli" "$vault" <<'EOF'
import statistics, subprocess, sys, time

cli, vault = sys.argv[1], sys.argv[2]

def timed(args, warmup, runs):
    for _ in range(warmup):
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        times.append((time.perf_counter() - start) * 1000)
    print(f"{' '.join(args[1:]):<50} mean {statistics.mean(times):8.2f} ms  "
          f"median {statistics.median(times):8.2f} ms  min {min(times):8.2f} ms  ({runs} runs)")

timed([cli, "--version"], 20, 200)
timed([cli, "help"], 20, 200)
timed([cli, "--vault", vault, "info"], 2, 15)
timed([cli, "--vault", vault, "search", "ananda", "--limit", "20"], 2, 15)
EOF
