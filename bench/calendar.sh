#!/usr/bin/env bash
# Whole-process timings of the calendar on the calendar bench vault
# (scripts/make-bench-vaults): `run calendar.agenda` over 31 days and over a
# year beside the JavaScript peer (libs/engine/bench/agenda_reference.js,
# rrule) loading the same window once, then `run calendar.reminders_tick` on
# a private copy of the vault (it writes the reminder state), with the peak
# memory of one run of each against twice the result's compact JSON plus
# 64 MiB. $1 is the bench build folder. Uses hyperfine when it is installed,
# else reports one timed run of each.
set -euo pipefail
build="$1"
here="$(cd "$(dirname "$0")/.." && pwd)"
cli="$build/apps/vellumtide-cli/vellumtide-cli"
vault="${VT_BENCH_VAULTS:-$build/vaults}/calendar"
if [[ ! -f "$vault/.done" ]]; then
  echo "no calendar vault under ${VT_BENCH_VAULTS:-$build/vaults}; skipping the calendar timings" >&2
  exit 0
fi
echo "load: $(uptime)"
month='{"from":"2027-03-01","to":"2027-03-31"}'
year='{"from":"2027-01-01","to":"2027-12-31"}'
tick='{"now":"2027-06-15T09:00"}'
reference() { echo "env TZ=UTC node $here/libs/engine/bench/agenda_reference.js $here/tests/node $vault $1 $2 --once"; }
have_reference=0
if command -v node >/dev/null && [[ -d "$here/tests/node/node_modules/rrule" ]]; then have_reference=1; fi

# Peak resident memory of one run, in MiB, beside the bound of its result.
memory() {
  local what="$1" out
  shift
  out="$(mktemp)"
  local kb
  kb="$(/usr/bin/time -f '%M' "$@" 2>&1 >"$out" | tail -n 1)"
  python3 - "$what" "$kb" "$out" <<'EOF'
import json, sys
what, kb, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
with open(path, encoding="utf-8") as f:
    compact = len(json.dumps(json.load(f), separators=(",", ":"), ensure_ascii=False).encode())
bound = 2 * compact + 64 * 1048576
print(f"peak memory of {what}: {kb / 1024:.0f} MiB; result {compact / 1048576:.1f} MiB of compact JSON, "
      f"bound {bound / 1048576:.0f} MiB: {'within' if kb * 1024 <= bound else 'OVER'}")
EOF
  rm -f "$out"
}

copy="$(mktemp -d)"
trap 'rm -rf "$copy"' EXIT
cp -r "$vault" "$copy/vault"
rm -rf "$copy/vault/.vellumtide"

if command -v hyperfine >/dev/null; then
  # hyperfine splits each command as a shell would: the JSON goes in quotes.
  hyperfine -N --warmup 2 --runs 10 "$cli --vault $vault run calendar.agenda '$month'" \
    "$cli --vault $vault run calendar.agenda '$year'"
  if [[ $have_reference == 1 ]]; then
    hyperfine -N --warmup 1 --runs 3 "$(reference 2027-03-01 2027-03-31)" "$(reference 2027-01-01 2027-12-31)"
  fi
  hyperfine -N --warmup 2 --runs 10 "$cli --vault $copy/vault run calendar.reminders_tick '$tick'"
else
  for w in "$month" "$year"; do
    start=$(date +%s%N)
    "$cli" --vault "$vault" run calendar.agenda "$w" >/dev/null
    echo "run calendar.agenda $w: $(( ($(date +%s%N) - start) / 1000000 )) ms"
  done
fi
if [[ -x /usr/bin/time ]]; then
  memory "calendar.agenda over a year" "$cli" --vault "$vault" run calendar.agenda "$year"
  memory "calendar.agenda over 31 days" "$cli" --vault "$vault" run calendar.agenda "$month"
  memory "calendar.reminders_tick" "$cli" --vault "$copy/vault" run calendar.reminders_tick "$tick"
fi
