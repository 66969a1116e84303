// What an agent waits for with the SDK v1 client over stdio: connecting
// (spawn, open and index the vault, initialize) and then `search` calls.
//
//   node sdk_connect.js <vellumtide-cli> <tests/node folder> <vault> [runs]
//
// Prints the median and the slowest of each, against the targets of 0.5 s
// per connect and 20 ms per search.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const [cliArg, nodeDir, vault, runsText] = process.argv.slice(2);
const cli = path.resolve(cliArg);
const runs = Number(runsText || 10);
const need = createRequire(path.join(path.resolve(nodeDir), 'package.json'));
let sdk, stdio;
try {
  sdk = need('@modelcontextprotocol/sdk/client/index.js');
  stdio = need('@modelcontextprotocol/sdk/client/stdio.js');
} catch (e) {
  console.log('the SDK is not installed under ' + nodeDir + '; skipping the MCP timings');
  process.exit(0);
}

// Words of the vault's own text, so that searches find something.
function queries(count) {
  const words = new Set();
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      if (words.size >= count) return;
      if (e.name.startsWith('.')) continue;
      const p = path.join(dir, e.name);
      if (e.isDirectory()) walk(p);
      else if (e.name.endsWith('.md')) {
        for (const w of fs.readFileSync(p, 'utf8').match(/\b[a-z]{5,}\b/g) || []) {
          words.add(w);
          if (words.size >= count) return;
        }
      }
    }
  };
  walk(vault);
  return [...words];
}

const ms = (ns) => Number(ns) / 1e6;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function connect() {
  const transport = new stdio.StdioClientTransport({
    command: cli, args: ['--vault', vault, 'mcp'], stderr: 'ignore', env: process.env,
  });
  const client = new sdk.Client({ name: 'vt-bench', version: '1.0.0' });
  const start = process.hrtime.bigint();
  await client.connect(transport);
  return { client, took: ms(process.hrtime.bigint() - start) };
}

async function main() {
  const connects = [];
  for (let i = 0; i < runs; i++) {
    const { client, took } = await connect();
    connects.push(took);
    await client.close();
  }
  const { client } = await connect();
  const searches = [];
  for (const query of queries(50)) {
    const start = process.hrtime.bigint();
    const r = await client.callTool({ name: 'search', arguments: { query } });
    searches.push(ms(process.hrtime.bigint() - start));
    if (r.isError) throw new Error('search failed: ' + JSON.stringify(r.structuredContent));
  }
  await client.close();
  const line = (what, xs, target) =>
    console.log(`${what}: median ${median(xs).toFixed(1)} ms, slowest ${Math.max(...xs).toFixed(1)} ms ` +
                `over ${xs.length} (target ${target} ms: ${median(xs) <= target ? 'met' : 'missed'})`);
  console.log(`vault ${vault}`);
  line('connect (spawn, open, index, initialize)', connects, 500);
  line('search tool call', searches, 20);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
