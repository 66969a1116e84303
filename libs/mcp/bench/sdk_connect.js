// What an agent waits for with the SDK v1 client over stdio: connecting
// (spawn, take the lock, initialize; the indexes are built meanwhile), a
// connect followed by its first `search` (which waits for the indexes),
// then `search`, `get_backlinks` and `vault_info` calls once the indexes are
// built (each tool's first call of a session and its repeats), and the time
// from the end of the server's input to its exit.
//
//   node sdk_connect.js <vellumtide-cli> <tests/node folder> <vault> [runs] [connect-only|calls-only]
//
// Prints the median and the slowest of each, against its target.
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

// The note paths of the vault's top folder, for backlink questions.
function notes(count) {
  return fs.readdirSync(vault).filter((f) => f.endsWith('.md')).sort().slice(0, count);
}

async function timed(client, name, args) {
  const start = process.hrtime.bigint();
  const r = await client.callTool({ name, arguments: args });
  const took = ms(process.hrtime.bigint() - start);
  if (r.isError) throw new Error(name + ' failed: ' + JSON.stringify(r.structuredContent));
  return took;
}

// From the end of the server's input to its exit, after one answered request.
function exitTime() {
  const { spawn } = require('child_process');
  return new Promise((resolve, reject) => {
    const child = spawn(cli, ['--vault', vault, 'mcp'], { stdio: ['pipe', 'pipe', 'ignore'] });
    let ended = null;
    child.stdout.once('data', () => {
      ended = process.hrtime.bigint();
      child.stdin.end();
    });
    child.on('exit', () => (ended ? resolve(ms(process.hrtime.bigint() - ended)) : reject(new Error('no answer'))));
    child.stdin.write(JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: {
      protocolVersion: '2025-06-18', capabilities: {}, clientInfo: { name: 'vt-bench', version: '1' } } }) + '\n');
  });
}

// Waits until the server has used no CPU for half a second (its background
// build has ended), at most two minutes.
async function idle(pid) {
  const ticks = () => {
    const fields = fs.readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  };
  const sleep = (t) => new Promise((r) => setTimeout(r, t));
  let last = ticks();
  let quiet = 0;
  for (let waited = 0; quiet < 2 && waited < 120000; waited += 250) {
    await sleep(250);
    const now = ticks();
    quiet = now - last <= 1 ? quiet + 1 : 0;
    last = now;
  }
}

async function main() {
  const mode = process.argv[6] || '';
  const line = (what, xs, target) =>
    console.log(`${what}: median ${median(xs).toFixed(1)} ms, slowest ${Math.max(...xs).toFixed(1)} ms ` +
                `over ${xs.length} (target ${target} ms: ${median(xs) <= target ? 'met' : 'missed'})`);
  console.log(`vault ${vault}`);
  if (mode !== 'calls-only') {
    // The client's first connect also loads and compiles the client's own
    // code (25-50 ms with a stand-in server that answers at once): it is
    // shown apart, and the timed spawns come after it.
    const warm = await connect();
    await warm.client.close();
    console.log(`first connect of this client, its own warm-up included: ${warm.took.toFixed(1)} ms`);
    const connects = [];
    const exits = [];
    for (let i = 0; i < runs; i++) {
      const { client, took } = await connect();
      connects.push(took);
      await client.close();
      exits.push(await exitTime());
    }
    line('connect (spawn, lock, initialize)', connects, 20);
    line('end of input to exit', exits, 10);
    if (mode === 'connect-only') return;
  }
  const words = queries(60);
  if (mode !== 'calls-only') {
    const firsts = [];
    for (let i = 0; i < Math.min(runs, 5); i++) {
      const start = process.hrtime.bigint();
      const { client } = await connect();
      await timed(client, 'search', { query: words[i % words.length] });
      firsts.push(ms(process.hrtime.bigint() - start));
      await client.close();
    }
    line('connect and a first search', firsts, 200);
  }
  // Each tool's first call of a session and its repeats, once the build has
  // ended; the sessions start with each tool in turn.
  const paths = notes(60);
  const args = {
    search: (i) => ({ query: words[i % words.length] }),
    get_backlinks: (i) => ({ path: paths[i % paths.length] }),
    vault_info: () => ({}),
  };
  const names = Object.keys(args);
  const firsts = Object.fromEntries(names.map((n) => [n, []]));
  const repeats = Object.fromEntries(names.map((n) => [n, []]));
  for (let s = 0; s < names.length; s++) {
    const { client } = await connect();
    await idle(client.transport.pid);
    const order = names.slice(s).concat(names.slice(0, s));
    for (const n of order) firsts[n].push(await timed(client, n, args[n](s)));
    for (let i = 1; i <= 20; i++) {
      for (const n of order) repeats[n].push(await timed(client, n, args[n](s + i)));
    }
    await client.close();
  }
  for (const n of names) {
    line(`${n} tool call, first of a session after the build`, firsts[n], 5);
    line(`${n} tool call, repeated`, repeats[n], 5);
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
