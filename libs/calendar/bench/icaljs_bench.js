// Times the ical.js package (or node's JSON.parse) on a benchmark file:
// prints the milliseconds of the fastest of a few passes.
//
//   node icaljs_bench.js <tests/node folder> <file> parse|fields|json
//
// parse: the bare ICAL.parse of the text; fields: the parse, then every
// event's start, end, summary, rule, exceptions, categories, status,
// priority, URL and alarm triggers; json: JSON.parse of the text.
'use strict';
const fs = require('fs');
const path = require('path');

const [nodeDir, file, mode] = process.argv.slice(2);
const text = fs.readFileSync(file, 'utf8');
let ICAL = null;
if (mode !== 'json') ICAL = require(require.resolve('ical.js', { paths: [path.join(nodeDir, 'node_modules')] }));

function fields() {
  const cal = new ICAL.Component(ICAL.parse(text));
  let n = 0;
  for (const ev of cal.getAllSubcomponents('vevent')) {
    const e = new ICAL.Event(ev);
    const got = [e.uid, e.summary, e.startDate, e.endDate, ev.getFirstPropertyValue('rrule'),
      ev.getAllProperties('exdate').map((p) => p.getValues()), ev.getFirstProperty('categories')?.getValues(),
      ev.getFirstPropertyValue('status'), ev.getFirstPropertyValue('priority'), ev.getFirstPropertyValue('url'),
      ev.getAllSubcomponents('valarm').map((a) => a.getFirstPropertyValue('trigger'))];
    n += got.length;
  }
  return n;
}

const run = { parse: () => ICAL.parse(text), fields, json: () => JSON.parse(text) }[mode];
const passes = mode === 'fields' ? 1 : 5;
let best = Infinity;
for (let i = 0; i < passes; i++) {
  const t0 = process.hrtime.bigint();
  run();
  best = Math.min(best, Number(process.hrtime.bigint() - t0) / 1e6);
}
console.log(best.toFixed(3));
