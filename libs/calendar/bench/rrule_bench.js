// Times the rrule package on a benchmark workload: prints milliseconds per
// pass (parse and expand every series over the window).
//
//   TZ=UTC node rrule_bench.js <tests/node folder> <workload.json>
'use strict';
const fs = require('fs');
const path = require('path');

const [nodeDir, file] = process.argv.slice(2);
const { RRule } = require(require.resolve('rrule', { paths: [path.join(nodeDir, 'node_modules')] }));
const w = JSON.parse(fs.readFileSync(file, 'utf8'));

const stamp = (t) => new Date(Date.UTC(+t.slice(0, 4), +t.slice(5, 7) - 1, +t.slice(8, 10), +(t.slice(11, 13) || 0),
  +(t.slice(14, 16) || 0)));
const rfc = (rule) => rule.split(';').map((p) => (p.startsWith('UNTIL=') ? 'UNTIL=' + p.slice(6).replace(/-/g, '') +
  'T235959Z' : p)).join(';') + ';WKST=MO';
const after = stamp(w.from);
const before = new Date(stamp(w.to).getTime() + 86399000);

function pass() {
  let n = 0;
  for (const s of w.series) {
    const options = RRule.parseString(rfc(s.rule));
    options.dtstart = stamp(s.start);
    n += new RRule(options).between(after, before, true).length;
  }
  return n;
}

pass();
let passes = 0;
const began = process.hrtime.bigint();
let elapsed = 0;
while (passes < 3 || elapsed < 1000) {
  pass();
  ++passes;
  elapsed = Number(process.hrtime.bigint() - began) / 1e6;
}
console.log((elapsed / passes).toFixed(4));
