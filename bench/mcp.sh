#!/usr/bin/env bash
# The MCP server as an agent meets it: the SDK client's connect and search
# calls on the 10,000-note vault. $1 is the bench build folder.
set -euo pipefail
build="$1"
root="$(cd "$(dirname "$0")/.." && pwd)"
cli="$build/apps/vellumtide-cli/vellumtide-cli"
vaults="${VT_BENCH_VAULTS:-$build/vaults}"
if [[ ! -d "$vaults/10000" ]]; then
  echo "no 10,000-note vault under $vaults; skipping the MCP timings" >&2
  exit 0
fi
if ! command -v node >/dev/null; then
  echo "node is not installed; skipping the MCP timings" >&2
  exit 0
fi
"$root/scripts/install-test-deps"
node "$root/libs/mcp/bench/sdk_connect.js" "$cli" "$root/tests/node" "$vaults/10000" 10
