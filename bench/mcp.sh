#!/usr/bin/env bash
# The MCP server as an agent meets it: the SDK client's connect, its first
# search, tool calls and the exit on the 10,000-note vault, the connect and
# exit on the others, and the tool calls on the 100,000-note vault. $1 is the
# bench build folder.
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
echo "load: $(uptime)"
node "$root/libs/mcp/bench/sdk_connect.js" "$cli" "$root/tests/node" "$vaults/10000" 10
for n in 1000 100000; do
  [[ -d "$vaults/$n" ]] && node "$root/libs/mcp/bench/sdk_connect.js" "$cli" "$root/tests/node" "$vaults/$n" 5 connect-only
done
if [[ -d "$vaults/100000" ]]; then
  node "$root/libs/mcp/bench/sdk_connect.js" "$cli" "$root/tests/node" "$vaults/100000" 5 calls-only
fi
