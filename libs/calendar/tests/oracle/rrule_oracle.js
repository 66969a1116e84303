// Expands recurrence cases with the rrule package, for the oracle test.
//
//   TZ=UTC node rrule_oracle.js <tests/node folder> <input.json>
//
// Input: [{dtstart, rrule, exdates, after, before}] with times written
// YYYYMMDDTHHMMSS, taken as pseudo-UTC (floating times). Output on stdout: one
// array of such times per case, the occurrences from `after` to `before`
// inclusive. Exit 77 when the package is not installed.
'use strict';
const fs = require('fs');
const path = require('path');

const [nodeDir, inputFile] = process.argv.slice(2);
let rrule;
try {
  rrule = require(require.resolve('rrule', { paths: [path.join(nodeDir, 'node_modules')] }));
} catch (e) {
  console.log('skipped: rrule is not installed under ' + nodeDir + ' (run scripts/install-test-deps)');
  process.exit(77);
}

function parse(t) {
  const n = (a, b) => Number(t.slice(a, b));
  return new Date(Date.UTC(n(0, 4), n(4, 6) - 1, n(6, 8), n(9, 11), n(11, 13), n(13, 15)));
}

function format(d) {
  const p = (v, w) => String(v).padStart(w, '0');
  return p(d.getUTCFullYear(), 4) + p(d.getUTCMonth() + 1, 2) + p(d.getUTCDate(), 2) + 'T' +
    p(d.getUTCHours(), 2) + p(d.getUTCMinutes(), 2) + p(d.getUTCSeconds(), 2);
}

const cases = JSON.parse(fs.readFileSync(inputFile, 'utf8'));
const out = cases.map((c) => {
  const options = rrule.RRule.parseString(c.rrule);
  options.dtstart = parse(c.dtstart);
  const set = new rrule.RRuleSet();
  set.rrule(new rrule.RRule(options));
  for (const x of c.exdates) set.exdate(parse(x));
  return set.between(parse(c.after), parse(c.before), true).map(format);
});
process.stdout.write(JSON.stringify(out));
