// Real MCP clients against `vellumtide-cli mcp` over stdio: the TypeScript
// SDK v1, the SDK v2 client in its "legacy" mode and in its "auto" mode
// (which probes `server/discover` first and must fall back to `initialize`),
// and the inspector CLI run from its own build folder.
//
//   node sdk_clients.js <vellumtide-cli> <tests/node folder>
//
// Exit 77 (skipped) only when the packages are not installed.
'use strict';
const assert = require('assert/strict');
const { spawn, spawnSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { createRequire } = require('module');

const cli = path.resolve(process.argv[2]);
const nodeDir = process.argv[3];
const need = createRequire(path.join(path.resolve(nodeDir), 'package.json'));
let v1, v1stdio, v2, v2stdio, inspectorBuild;
try {
  v1 = need('@modelcontextprotocol/sdk/client/index.js');
  v1stdio = need('@modelcontextprotocol/sdk/client/stdio.js');
  v2 = need('@modelcontextprotocol/client');
  v2stdio = need('@modelcontextprotocol/client/stdio');
  inspectorBuild = path.dirname(need.resolve('@modelcontextprotocol/inspector-cli/build/index.js'));
} catch (e) {
  console.log('skipped: the MCP client packages are not installed under ' + nodeDir + ' (run scripts/install-test-deps)');
  process.exit(77);
}

const INBOX = '# Inbox\nmeet the gardener on friday\n';
const PLAN = '---\ntitle: Plan\ntags: [work]\n---\n# Plan\nsee [[Inbox]]\n';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vt-mcp-sdk-'));
const vault = path.join(root, 'vault');
const configDir = path.join(root, 'config');
fs.mkdirSync(path.join(vault, 'Projects'), { recursive: true });
fs.mkdirSync(configDir);
fs.writeFileSync(path.join(vault, 'Inbox.md'), INBOX);
fs.writeFileSync(path.join(vault, 'Projects', 'Plan.md'), PLAN);
// A name with a space and letters outside ASCII.
const ODD = 'Projects/Café Anan 6391.md';
fs.writeFileSync(path.join(vault, ODD), '# Café\n');
const env = { ...process.env, VELLUMTIDE_CONFIG_DIR: configDir };
delete env.VELLUMTIDE_VAULT;

function serverParams(flags) {
  return { command: cli, args: ['--vault', vault, 'mcp', ...flags], env, stderr: 'pipe' };
}

// Connects a client, hands it to `body`, and always closes it; the server's
// standard error is collected for the mode line.
async function session(sdk, stdio, flags, options, body) {
  const transport = new stdio.StdioClientTransport(serverParams(flags));
  let stderr = '';
  transport.stderr.on('data', (chunk) => { stderr += chunk; });
  const client = new sdk.Client({ name: 'vt-test', version: '1.0.0' }, options);
  const started = Date.now();
  await client.connect(transport);
  const connectMs = Date.now() - started;
  try {
    await body(client, connectMs);
  } finally {
    await client.close();
  }
  return stderr;
}

function structured(result) {
  assert.equal(result.content.length, 1);
  assert.equal(result.content[0].type, 'text');
  assert.deepEqual(JSON.parse(result.content[0].text), result.structuredContent);
  return result.structuredContent;
}

// The read-only round every client makes: tools, resources, a read, a search.
async function readingRound(client) {
  assert.equal(client.getServerVersion().name, 'vellumtide');
  // A progress callback makes the client send `_meta` with the request.
  const tools = (await client.listTools(undefined, { onprogress: () => {} })).tools;
  const names = tools.map((t) => t.name);
  for (const name of ['read_note', 'search', 'write_note', 'note_read', 'list_notes']) assert.ok(names.includes(name), name);
  assert.ok(!names.includes('note_write'), 'writing command tools are hidden without --write');

  const resources = (await client.listResources()).resources;
  assert.deepEqual(resources.map((r) => r.name), ['Inbox.md', ODD, 'Projects/Plan.md']);
  assert.equal(resources[0].uri, 'note://Inbox.md');
  assert.equal(resources[0].mimeType, 'text/markdown');
  // Every address is a URI a client can parse and hand back.
  for (const r of resources) {
    const url = new URL(r.uri);
    assert.equal(url.protocol, 'note:');
    const back = await client.readResource({ uri: url.href });
    assert.equal(back.contents[0].text, fs.readFileSync(path.join(vault, r.name), 'utf8'), r.uri);
  }

  const read = await client.callTool({ name: 'read_note', arguments: { path: 'Projects/Plan.md' } });
  assert.equal(read.isError, false);
  const note = structured(read);
  assert.equal(note.content, PLAN);
  assert.deepEqual(note.frontmatter, { title: 'Plan', tags: ['work'] });
  assert.match(note.hash, /^[0-9a-f]{16}$/);

  const found = structured(await client.callTool({ name: 'search', arguments: { query: 'gardener' } }));
  assert.deepEqual(found.hits.map((h) => h.path), ['Inbox.md']);
  // What the listing shows under the name is what the call takes.
  const searchTool = tools.find((t) => t.name === 'search');
  const sample = { string: 'x', integer: 5, number: 1, boolean: false, array: [], object: {} };
  const every = {};
  for (const [name, schema] of Object.entries(searchTool.inputSchema.properties)) every[name] = sample[schema.type];
  every.query = 'gardener';
  assert.ok(Object.keys(every).length > 2, JSON.stringify(every));
  const full = await client.callTool({ name: 'search', arguments: every });
  assert.equal(full.isError, false, JSON.stringify(full));
  assert.deepEqual(structured(full).hits.map((h) => h.path), ['Inbox.md']);

  const resource = await client.readResource({ uri: 'note://Inbox.md' });
  assert.deepEqual(resource.contents, [{ uri: 'note://Inbox.md', mimeType: 'text/markdown', text: INBOX }]);
}

async function sdkV1() {
  const stderr = await session(v1, v1stdio, [], undefined, async (client) => {
    await readingRound(client);
    const refused = await client.callTool({ name: 'write_note', arguments: { path: 'Inbox.md', content: 'x\n' } });
    assert.equal(refused.isError, true);
    assert.deepEqual(structured(refused).error, {
      code: 'read_only',
      message: '`note.write` writes to the vault: this server runs with --write off',
    });
  });
  assert.equal(fs.readFileSync(path.join(vault, 'Inbox.md'), 'utf8'), INBOX);
  assert.ok(stderr.includes(`vellumtide-cli: serving ${vault} on stdio, read-only\n`), stderr);

  await session(v1, v1stdio, ['--write'], undefined, async (client) => {
    const { hash } = structured(await client.callTool({ name: 'read_note', arguments: { path: 'Inbox.md' } }));
    const written = structured(await client.callTool({
      name: 'write_note', arguments: { path: 'Inbox.md', content: 'new text\n', expected_hash: hash },
    }));
    assert.equal(written.changed, true);
    assert.equal(fs.readFileSync(path.join(vault, 'Inbox.md'), 'utf8'), 'new text\n');
    const stale = await client.callTool({
      name: 'write_note', arguments: { path: 'Inbox.md', content: 'lost\n', expected_hash: hash },
    });
    assert.equal(stale.isError, true);
    assert.equal(structured(stale).error.code, 'conflict');
    // Put the note back for the clients that follow.
    structured(await client.callTool({ name: 'write_note', arguments: { path: 'Inbox.md', content: INBOX } }));
  });
}

async function sdkV2(mode) {
  const options = { versionNegotiation: { mode, probe: { timeoutMs: 30000 } } };
  await session(v2, v2stdio, [], options, async (client, connectMs) => {
    // An answer to the probe, not its time-out, must bring the fallback.
    assert.ok(connectMs < 15000, `connect took ${connectMs} ms`);
    await readingRound(client);
  });
}

function inspector(method, extra) {
  const run = spawnSync(process.execPath, ['index.js', cli, '--method', method, ...extra, '--', '--vault', vault, 'mcp'], {
    cwd: inspectorBuild, env, encoding: 'utf8', timeout: 120000,
  });
  assert.equal(run.status, 0, `inspector ${method}: ${run.stderr}`);
  return JSON.parse(run.stdout);
}

function inspectorCli() {
  const names = inspector('tools/list', []).tools.map((t) => t.name);
  assert.ok(names.includes('read_note') && names.includes('vault_info'));
  const called = inspector('tools/call', ['--tool-name', 'read_note', '--tool-arg', 'path=Inbox.md']);
  assert.equal(called.isError, false);
  assert.equal(called.structuredContent.content, INBOX);
  const read = inspector('resources/read', ['--uri', 'note://Projects/Plan.md']);
  assert.equal(read.contents[0].text, PLAN);
}

// A client that stops reading: the server ends with the transport error,
// exit code 1, and its session is closed in order (the vault lock is gone).
async function clientGone() {
  const child = spawn(cli, ['--vault', vault, 'mcp', '--write'], { env, stdio: ['pipe', 'pipe', 'pipe'] });
  child.stdout.destroy();
  let stderr = '';
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  child.stdin.end('{"jsonrpc":"2.0","id":1,"method":"ping"}\n');
  const [code, signal] = await new Promise((resolve) => child.on('exit', (c, s) => resolve([c, s])));
  assert.equal(signal, null, stderr);
  assert.equal(code, 1, stderr);
  assert.ok(stderr.includes('the mcp server stopped: mcp transport: '), stderr);
  assert.ok(!fs.existsSync(path.join(vault, '.vellumtide', 'lock')));
}

// A stand-in for the running desktop application on the control channel:
// it lists `search` and answers every run with `result`.
async function fakeApp(appVault, result) {
  const server = net.createServer((socket) => {
    let buffer = '';
    socket.on('data', (chunk) => {
      buffer += chunk;
      let nl;
      while ((nl = buffer.indexOf('\n')) >= 0) {
        const request = JSON.parse(buffer.slice(0, nl));
        buffer = buffer.slice(nl + 1);
        const answer = request.method === 'commands'
          ? [{ id: 'search', label: 'Search', menu_path: [], doc: 'app search', enabled: true,
            params: [{ name: 'query', kind: 'string', required: true, doc: 'q' }] }]
          : result;
        socket.write(JSON.stringify({ id: request.id, ok: true, result: answer }) + '\n');
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  fs.mkdirSync(path.join(appVault, '.vellumtide'), { recursive: true });
  const file = path.join(appVault, '.vellumtide', 'control.json');
  fs.writeFileSync(file, JSON.stringify({ port: server.address().port, token: 't', pid: process.pid, started: 1 }),
    { mode: 0o600 });
  return server;
}

// Structured content is an object or absent: a result of another JSON kind
// comes as text alone, which every client takes.
async function nonObjectResult() {
  const appVault = path.join(root, 'app-vault');
  fs.mkdirSync(appVault);
  const app = await fakeApp(appVault, ['Inbox.md', 2]);
  try {
    for (const [sdk, stdio] of [[v1, v1stdio], [v2, v2stdio]]) {
      const transport = new stdio.StdioClientTransport({
        command: cli, args: ['--vault', appVault, 'mcp', '--via-control'], env, stderr: 'pipe',
      });
      const client = new sdk.Client({ name: 'vt-test', version: '1.0.0' });
      await client.connect(transport);
      try {
        const found = await client.callTool({ name: 'search', arguments: { query: 'x' } });
        assert.equal(found.isError, false);
        assert.equal(found.structuredContent, undefined);
        assert.deepEqual(JSON.parse(found.content[0].text), ['Inbox.md', 2]);
      } finally {
        await client.close();
      }
    }
  } finally {
    app.close();
  }
}

async function main() {
  const steps = [
    ['client gone', clientGone],
    ['SDK v1', sdkV1],
    ['SDK v2 legacy', () => sdkV2('legacy')],
    ['SDK v2 auto', () => sdkV2('auto')],
    ['inspector CLI', inspectorCli],
    ['non-object result', nonObjectResult],
  ];
  let failed = 0;
  for (const [name, step] of steps) {
    try {
      await step();
      console.log(`ok: ${name}`);
    } catch (e) {
      failed++;
      console.log(`FAILED: ${name}\n${e.stack || e}`);
    }
  }
  fs.rmSync(root, { recursive: true, force: true });
  process.exit(failed ? 1 : 0);
}

main();
