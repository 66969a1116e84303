// Checks that every formula the math tests expect our parser to accept is
// also accepted by KaTeX. Runs the math test binary once with
// VT_MATH_ACCEPTED set, so the list is exactly what the tests parsed.
//
//   node katex_oracle.js <math_tests binary> <tests/node folder>
//
// Exit 77 (skipped) only when KaTeX is not installed.
'use strict';
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

// Formulas the two parsers knowingly read differently, with why.
const KNOWN_DISAGREEMENTS = new Map([
  // Our subset takes any one atom as an unbraced argument, a command with
  // its own arguments included; KaTeX wants such an argument braced.
  ['\\sqrt'.repeat(255) + ' x', 'an unbraced command argument with arguments of its own'],
  ['\\mathbb '.repeat(255) + 'R', 'an unbraced command argument with arguments of its own'],
  // A prime after a superscript joins it; KaTeX calls it a double superscript.
  ["x^2'", 'a prime after a superscript'],
  // The bold italic face command of our subset; KaTeX has no such command.
  ['\\mathbfit{\\alpha}', 'no bold italic face command in KaTeX'],
]);

const [testBinary, nodeDir] = process.argv.slice(2);
let katex;
try {
  katex = require(require.resolve('katex', { paths: [path.join(nodeDir, 'node_modules')] }));
} catch (e) {
  console.log('skipped: katex is not installed under ' + nodeDir + ' (run scripts/install-test-deps)');
  process.exit(77);
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vt-math-oracle-'));
const listFile = path.join(dir, 'accepted.jsonl');
const run = spawnSync(testBinary, ['--gtest_brief=1'], {
  env: { ...process.env, VT_MATH_ACCEPTED: listFile },
  encoding: 'utf8',
  maxBuffer: 64 * 1024 * 1024,
});
if (run.status !== 0) {
  console.error('the math tests failed, so their accepted formulas are not known:');
  console.error(run.stdout + run.stderr);
  process.exit(1);
}
const formulas = fs.existsSync(listFile)
  ? [...new Set(fs.readFileSync(listFile, 'utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l)))]
  : [];
fs.rmSync(dir, { recursive: true, force: true });
if (formulas.length === 0) {
  console.error('the math tests recorded no accepted formulas');
  process.exit(1);
}

const short = (f) => JSON.stringify(f.length > 80 ? f.slice(0, 77) + '...' : f);
const rejected = [];
for (const f of formulas) {
  let error = null;
  try {
    katex.renderToString(f, { throwOnError: true });
  } catch (e) {
    error = e.message;
  }
  if (KNOWN_DISAGREEMENTS.has(f)) {
    if (!error) console.log('note: KaTeX now accepts ' + short(f) + ', listed as a known disagreement');
    continue;
  }
  if (error) rejected.push(short(f) + ': ' + error);
}
console.log(`${formulas.length} accepted formulas checked against KaTeX ${katex.version}`);
if (rejected.length) {
  console.error(`KaTeX rejects ${rejected.length} of them:`);
  for (const r of rejected) console.error('  ' + r);
  process.exit(1);
}
