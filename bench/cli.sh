#!/usr/bin/env bash
# End-to-end timings of the program, each run a fresh process: options that
# touch no vault, then `read` of one note, `search` and `info` on the
# 10,000- and 100,000-note vaults, beside a case-insensitive count of the
# same word by ripgrep on all cores and on one (when it is installed), with
# the peak memory of one run of each. $1 is the bench build folder. Uses
# hyperfine when it is installed, else a small timer of its own (wall time
# of whole runs, output discarded).
set -euo pipefail
build="$1"
cli="$build/apps/vellumtide-cli/vellumtide-cli"
vaults="${VT_BENCH_VAULTS:-$build/vaults}"
word="ananda"
if [[ ! -d "$vaults/10000" ]]; then
  echo "no 10,000-note vault under $vaults; skipping the program timings" >&2
  exit 0
fi
echo "load: $(uptime)"

# The note `read` opens: the first one in the vault's top folder.
first_note() { find "$1" -maxdepth 1 -name '*.md' -print | LC_ALL=C sort | head -n 1; }

peak() {  # peak resident memory of one run, in MB
  if [[ -x /usr/bin/time ]]; then
    /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n 1 | awk '{printf "%.0f MB", $1 / 1024}'
  fi
}

if command -v hyperfine >/dev/null; then
  hyperfine -N --warmup 20 --runs 200 "$cli --version" "$cli help"
  for n in 10000 100000; do
    vault="$vaults/$n"
    [[ -d "$vault" ]] || continue
    note="$(basename "$(first_note "$vault")")"
    runs=15
    [[ $n == 100000 ]] && runs=5
    cmds=("$cli --vault $vault read '$note'" "$cli --vault $vault search $word --limit 5" "$cli --vault $vault info")
    if command -v rg >/dev/null; then
      cmds+=("rg -c -i $word $vault" "rg -j1 -c -i $word $vault")
    fi
    hyperfine -N -i --warmup 2 --runs "$runs" "${cmds[@]}"
    echo "peak memory on $n notes ($(du -sm --exclude=.vellumtide "$vault" | cut -f1) MB of files):" \
      "info $(peak "$cli" --vault "$vault" info), search $(peak "$cli" --vault "$vault" search "$word" --limit 5)"
  done
  exit 0
fi

python3 - "$cli" "$vaults" "$word" <<'EOF'
import os, shutil, statistics, subprocess, sys, time

cli, vaults, word = sys.argv[1], sys.argv[2], sys.argv[3]

def timed(args, warmup, runs):
    for _ in range(warmup):
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times.append((time.perf_counter() - start) * 1000)
    print(f"{' '.join(args):<70} mean {statistics.mean(times):8.2f} ms  "
          f"median {statistics.median(times):8.2f} ms  min {min(times):8.2f} ms  ({runs} runs)")

timed([cli, "--version"], 20, 200)
timed([cli, "help"], 20, 200)
for n in ("10000", "100000"):
    vault = os.path.join(vaults, n)
    if not os.path.isdir(vault):
        continue
    notes = sorted(f for f in os.listdir(vault) if f.endswith(".md"))
    runs = 15 if n == "10000" else 5
    timed([cli, "--vault", vault, "read", notes[0]], 2, runs)
    timed([cli, "--vault", vault, "search", word, "--limit", "5"], 2, runs)
    timed([cli, "--vault", vault, "info"], 2, runs)
    if shutil.which("rg"):
        timed(["rg", "-c", "-i", word, vault], 2, runs)
        timed(["rg", "-j1", "-c", "-i", word, vault], 2, runs)
EOF
