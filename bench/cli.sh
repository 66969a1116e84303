#!/usr/bin/env bash
# End-to-end timings of the program: options that touch no vault, and the
# reading subcommands on the 10,000-note vault (which open and index it).
# $1 is the bench build folder.
set -euo pipefail
build="$1"
cli="$build/apps/vellumtide-cli/vellumtide-cli"
vaults="$build/vaults"
[[ -d "$vaults/10000" ]] || vaults=/work/wt/benchvaults
vault="$vaults/10000"
if ! command -v hyperfine >/dev/null; then
  echo "hyperfine is not installed; skipping the program timings" >&2
  exit 0
fi
hyperfine -N --warmup 20 --runs 200 "$cli --version" "$cli help"
hyperfine -N --warmup 2 --runs 15 "$cli --vault $vault info" "$cli --vault $vault search lorem --limit 20"
