#!/usr/bin/env bash
# The lint check of every note of the 10,000-note vault (the engine
# benchmark BM_LintEveryNote: titles gathered once, default settings and
# with spelling on) side by side with markdownlint-cli2 on the same files,
# with its defaults and with only the seven rules both linters have, and the
# ratios. markdownlint-cli2 is the copy the test set-up installs under
# tests/node; without it (or node) this step is skipped. $1 is the bench
# build folder.
set -euo pipefail
build="$1"
vaults="${VT_BENCH_VAULTS:-$build/vaults}"
node_dir="$(cd "$(dirname "$0")/../tests/node" && pwd)"
cli2="$node_dir/node_modules/markdownlint-cli2/markdownlint-cli2-bin.mjs"
if [[ ! -d "$vaults/10000" ]]; then
  echo "no 10,000-note vault under $vaults; skipping the lint comparison" >&2
  exit 0
fi
if ! command -v node >/dev/null || [[ ! -f "$cli2" ]]; then
  echo "markdownlint-cli2 is not installed under tests/node; skipping the lint comparison" >&2
  exit 0
fi
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
cat >"$config/.markdownlint-cli2.jsonc" <<'JSON'
{ "config": { "default": false, "MD001": true, "MD004": true, "MD009": true, "MD022": true, "MD024": true, "MD031": true, "MD032": true } }
JSON
echo "load: $(uptime)"
python3 - "$build/libs/engine/engine_bench" "$cli2" "$config/.markdownlint-cli2.jsonc" "$vaults" <<'PY'
import json, os, resource, subprocess, sys, time

bench, cli2, seven, vaults = sys.argv[1:5]
vault = os.path.join(vaults, "10000")

def peer(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(["node", cli2, *args, "**/*.md"], cwd=vault, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    return wall, cpu

out = subprocess.run([bench, "--benchmark_filter=BM_LintEveryNote", "--benchmark_format=json"],
                     env={**os.environ, "VT_BENCH_VAULTS": vaults}, capture_output=True, text=True, check=True)
ours = {}
for b in json.loads(out.stdout)["benchmarks"]:
    arm = "spelling on" if b["name"].startswith("BM_LintEveryNote/1") else "defaults"
    ours[arm] = (b["real_time"] / 1000, b["cpu_time"] / 1000)
peers = {"markdownlint-cli2 defaults": peer([]), "markdownlint-cli2 seven rules": peer(["--config", seven])}
for name, (wall, cpu) in {**{f"ours, {k}": v for k, v in ours.items()}, **peers}.items():
    print(f"{name:<34} {wall:8.2f} s wall {cpu:8.2f} s cpu")
for arm, (wall, cpu) in ours.items():
    for name, (pwall, pcpu) in peers.items():
        print(f"ours, {arm:<12} vs {name:<30} {pwall / wall:6.1f}x faster (wall)  {pcpu / cpu:6.1f}x (cpu)")
PY
