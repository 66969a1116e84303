// A small agenda loader in JavaScript, the peer of the agenda benchmark: it
// reads the same vault as `calendar.agenda` (the event notes of `Calendar/`,
// expanded with the rrule package, the `due` dates and the dated task lines
// of the other notes) and lists the items of a date window.
//
//   TZ=UTC node agenda_reference.js <tests/node folder> <vault> <from> <to> [--once]
//
// Prints one line: milliseconds per pass (read, parse and expand the whole
// vault), the number of items, and an order-free checksum of the items (the
// sum of the 32-bit FNV-1a hashes of "{id}|{start}"), so that the harness
// can tell that both list the same items. One pass is run first and not
// counted; with --once that pass is the only one (for whole-process
// timings). Exit 77 when the package is not installed.
'use strict';
const fs = require('fs');
const path = require('path');

const [nodeDir, vault, fromText, toText, once] = process.argv.slice(2);
let rrule;
try {
  rrule = require(require.resolve('rrule', { paths: [path.join(nodeDir, 'node_modules')] }));
} catch (e) {
  console.error('rrule is not installed under ' + nodeDir + ' (run scripts/install-test-deps)');
  process.exit(77);
}

const EMOJI = '\u{1F4C5}';
const TIME = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/;

// Event times as pseudo-UTC dates (floating times); null when not a time.
function stamp(t) {
  const m = TIME.exec(t);
  if (!m) return null;
  const d = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +(m[4] || 0), +(m[5] || 0)));
  return d.getUTCDate() === +m[3] ? d : null;
}
const isTimed = (t) => t.length > 10;
const day = (t) => t.slice(0, 10);

function text(d, timed) {
  const p = (v) => String(v).padStart(2, '0');
  const date = d.getUTCFullYear() + '-' + p(d.getUTCMonth() + 1) + '-' + p(d.getUTCDate());
  return timed ? date + 'T' + p(d.getUTCHours()) + ':' + p(d.getUTCMinutes()) : date;
}

// The frontmatter block as key -> raw value (first occurrence wins).
function frontmatter(body) {
  if (!body.startsWith('---\n')) return null;
  const end = body.indexOf('\n---', 3);
  if (end < 0) return null;
  const keys = new Map();
  for (const line of body.slice(4, end).split('\n')) {
    const colon = line.indexOf(':');
    if (colon <= 0 || line[0] === ' ' || line[0] === '-') continue;
    const key = line.slice(0, colon);
    if (!keys.has(key)) keys.set(key, line.slice(colon + 1).trim());
  }
  return keys;
}

function unquote(v) {
  if (v.length >= 2 && v[0] === "'" && v[v.length - 1] === "'") return v.slice(1, -1).replace(/''/g, "'");
  return v;
}
const list = (v) => (v && v.startsWith('[') ? v.slice(1, -1).split(',').map((s) => s.trim()).filter((s) => s) : []);

const rfc = (rule) => rule.split(';').map((p) => (p.startsWith('UNTIL=') ? 'UNTIL=' + p.slice(6).slice(0, 10)
  .replace(/-/g, '') + 'T235959Z' : p)).join(';') + ';WKST=MO';

function walk(dir, rel, out) {
  for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
    if (e.name.startsWith('.')) continue;
    const r = rel ? rel + '/' + e.name : e.name;
    if (e.isDirectory()) walk(path.join(dir, e.name), r, out);
    else if (e.isFile() && e.name.toLowerCase().endsWith('.md')) out.push(r);
  }
}

function pass() {
  const after = stamp(fromText);
  const before = new Date(stamp(toText).getTime() + 86399000);
  const paths = [];
  walk(vault, '', paths);
  paths.sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)));
  const items = [];
  for (const p of paths) {
    const body = fs.readFileSync(path.join(vault, p), 'utf8');
    if (p.startsWith('Calendar/')) {
      const fm = frontmatter(body);
      if (!fm || !fm.has('title') || !fm.has('start')) continue;
      const start = fm.get('start');
      const end = fm.get('end');
      const repeat = fm.has('repeat') ? unquote(fm.get('repeat')) : null;
      if (!repeat) {
        const last = day(end || start);
        if (last >= fromText && day(start) <= toText) items.push([p, start]);
        continue;
      }
      const options = rrule.RRule.parseString(rfc(repeat));
      options.dtstart = stamp(start);
      const set = new rrule.RRuleSet();
      set.rrule(new rrule.RRule(options));
      for (const x of list(fm.get('exceptions'))) set.exdate(stamp(x));
      for (const d of set.between(after, before, true)) items.push([p, text(d, isTimed(start))]);
      continue;
    }
    const fm = frontmatter(body);
    let count = 0;
    if (fm && fm.has('due')) {
      const due = unquote(fm.get('due'));
      if (stamp(due)) {
        ++count;
        if (day(due) >= fromText && day(due) <= toText) items.push([p, day(due)]);
      }
    }
    if (!body.includes(EMOJI)) continue;
    const lines = body.split('\n');
    for (let n = 0; n < lines.length && count < 1000; ++n) {
      const m = /^\s*[-*+]\s*\[[ xX]\](.*)$/.exec(lines[n].replace(/\r$/, ''));
      if (!m) continue;
      const at = m[1].indexOf(EMOJI);
      if (at < 0) continue;
      const rest = m[1].slice(at + EMOJI.length).trimStart();
      const date = rest.slice(0, 10);
      if (!/^\d{4}-\d{2}-\d{2}$/.test(date) || !stamp(date)) continue;
      if ((m[1].slice(0, at).trim() + ' ' + rest.slice(10).trim()).trim() === '') continue;
      ++count;
      if (date >= fromText && date <= toText) items.push([p + ':' + (n + 1), date]);
    }
  }
  return items;
}

function fnv(s) {
  let h = 0x811c9dc5;
  for (const b of Buffer.from(s, 'utf8')) h = Math.imul(h ^ b, 0x01000193) >>> 0;
  return h;
}

let began = process.hrtime.bigint();
const items = pass();
let passes = 0;
let elapsed = 0;
if (once === '--once') {
  passes = 1;
  elapsed = Number(process.hrtime.bigint() - began) / 1e6;
}
began = process.hrtime.bigint();
while (passes < 1 || elapsed < 1000) {
  pass();
  ++passes;
  elapsed = Number(process.hrtime.bigint() - began) / 1e6;
}
let sum = 0;
for (const [id, start] of items) sum = (sum + fnv(id + '|' + start)) >>> 0;
console.log((elapsed / passes).toFixed(2), items.length, sum);
