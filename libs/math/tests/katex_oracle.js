// Checks that every formula the math tests expect our parser to accept is
// also accepted by KaTeX, and that every formula they expect refused is
// refused by KaTeX too, except the differences listed below with their
// reasons. A listed difference that has gone away fails as well, so the
// lists cannot go stale. Runs the math test binary once with
// VT_MATH_ACCEPTED and VT_MATH_REFUSED set, so the lists are exactly what
// the tests parsed.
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

// Formulas our tests expect refused that KaTeX accepts: our subset is
// smaller, or bounded where KaTeX is not.
const KNOWN_REFUSED_BY_US_ONLY = new Map([
  ['x^ ~', 'a script takes no space command as its argument'],
  ["x'^2", 'a superscript after a prime is a second superscript in our subset'],
  ['\\mathtt{x}', 'no typewriter face in our subset'],
  ['a\\\\b', 'a line break only inside an environment'],
  ['\\&', 'no escaped ampersand in our subset'],
  ['\\langle x\\rangle', 'angle brackets only as \\left..\\right delimiters'],
  ['\\left< x\\right>', 'no < and > as delimiters'],
  ['a\nb', 'line breaks and tabs are not white space in our sources'],
  ['a\tb', 'line breaks and tabs are not white space in our sources'],
  ['\u00e9', 'no text characters outside the ASCII letters in math'],
  ['ab\ufffd', 'no text characters outside the ASCII letters in math'],
  ['\\text {a}', 'a command argument is braced directly after the command'],
  ['\\frac~1', 'a space command is no argument'],
  ['x'.repeat(20001), 'our cap of 20000 characters'],
  ['\u00e9'.repeat(20000), 'no text characters outside the ASCII letters in math'],
  ['\u00e9'.repeat(20001), 'our cap of 20000 characters'],
  ['{'.repeat(65) + 'x' + '}'.repeat(65), 'our cap of 64 nested groups'],
  ['\\left('.repeat(1500) + 'x' + '\\right)'.repeat(1500), 'our cap of 256 nested atoms'],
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
const refusedFile = path.join(dir, 'refused.jsonl');
const run = spawnSync(testBinary, ['--gtest_brief=1'], {
  env: { ...process.env, VT_MATH_ACCEPTED: listFile, VT_MATH_REFUSED: refusedFile },
  encoding: 'utf8',
  maxBuffer: 64 * 1024 * 1024,
});
if (run.status !== 0) {
  console.error('the math tests failed, so their accepted formulas are not known:');
  console.error(run.stdout + run.stderr);
  process.exit(1);
}
const readList = (file) =>
  fs.existsSync(file)
    ? [...new Set(fs.readFileSync(file, 'utf8').split('\n').filter((l) => l).map((l) => JSON.parse(l)))]
    : [];
const formulas = readList(listFile);
const refused = readList(refusedFile);
fs.rmSync(dir, { recursive: true, force: true });
if (formulas.length === 0 || refused.length === 0) {
  console.error('the math tests recorded no accepted or no refused formulas');
  process.exit(1);
}

const short = (f) => JSON.stringify(f.length > 80 ? f.slice(0, 77) + '...' : f);
// The error KaTeX gives, or null when it accepts. Strict-mode complaints
// about LaTeX compatibility are not refusals.
const katexError = (f) => {
  try {
    katex.renderToString(f, { throwOnError: true, strict: 'ignore' });
    return null;
  } catch (e) {
    return e.message;
  }
};

const failures = [];
for (const f of formulas) {
  const error = katexError(f);
  if (KNOWN_DISAGREEMENTS.has(f)) {
    if (!error) failures.push('KaTeX now accepts ' + short(f) + ', listed as a known disagreement');
    continue;
  }
  if (error) failures.push('KaTeX rejects ' + short(f) + ': ' + error);
}
const refusedSet = new Set(refused);
for (const f of refused) {
  const error = katexError(f);
  if (KNOWN_REFUSED_BY_US_ONLY.has(f)) {
    if (error) failures.push('KaTeX now refuses ' + short(f) + ' too, listed as refused by us only');
    continue;
  }
  if (!error) failures.push('KaTeX accepts ' + short(f) + ' (' + f.length + ' bytes), which the tests expect refused');
}
for (const [f] of KNOWN_DISAGREEMENTS) {
  if (!formulas.includes(f)) failures.push(short(f) + ' is listed as a known disagreement but no test accepts it');
}
for (const [f] of KNOWN_REFUSED_BY_US_ONLY) {
  if (!refusedSet.has(f)) failures.push(short(f) + ' is listed as refused by us only but no test refuses it');
}
console.log(`${formulas.length} accepted and ${refused.length} refused formulas checked against KaTeX ${katex.version}`);
if (failures.length) {
  console.error(`${failures.length} differences from KaTeX that are not listed:`);
  for (const r of failures) console.error('  ' + r);
  process.exit(1);
}
