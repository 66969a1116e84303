// Reads iCalendar files with the ical.js package, for the oracle test of the
// feed import.
//
//   node icaljs_oracle.js <tests/node folder> <file>...
//
// Prints one JSON line per file: {"file", "ok", "events"} where each event is
// what ical.js read of the properties the import uses, before any of our own
// rules (feed_oracle.py applies those to every reader alike), or
// {"file", "ok": false, "error"} when ical.js refuses the file. Exit 77 when
// the package is not installed.
'use strict';
const fs = require('fs');
const path = require('path');

const [nodeDir, ...files] = process.argv.slice(2);
let ICAL;
try {
  ICAL = require(require.resolve('ical.js', { paths: [path.join(nodeDir, 'node_modules')] }));
} catch (e) {
  console.log('skipped: ical.js is not installed under ' + nodeDir + ' (run scripts/install-test-deps)');
  process.exit(77);
}

// [year, month, day, hour, minute] or [year, month, day] for a date.
function time(t) {
  if (!t || typeof t !== 'object' || !('year' in t)) return null;
  return t.isDate ? [t.year, t.month, t.day] : [t.year, t.month, t.day, t.hour, t.minute];
}

function zoneLabel(prop) {
  const tzid = prop.getParameter('tzid');
  if (tzid) return Array.isArray(tzid) ? tzid[0] : tzid;
  const v = prop.getFirstValue();
  return v && v.zone && v.zone.tzid === 'UTC' ? 'UTC' : null;
}

function timeProp(ev, name) {
  const p = ev.getFirstProperty(name);
  if (!p) return null;
  return { time: time(p.getFirstValue()), tz: zoneLabel(p) };
}

const DAY_NAMES = ['', 'SU', 'MO', 'TU', 'WE', 'TH', 'FR', 'SA'];

function rule(ev) {
  const p = ev.getFirstProperty('rrule');
  if (!p) return null;
  const r = p.getFirstValue();
  const out = { FREQ: r.freq || null };
  if (r.interval !== undefined && r.interval !== null && r.interval !== 1) out.INTERVAL = r.interval;
  if (r.count) out.COUNT = r.count;
  if (r.until) out.UNTIL = time(r.until);
  if (r.wkst !== undefined && r.wkst !== null && r.wkst !== ICAL.Time.MONDAY) out.WKST = DAY_NAMES[r.wkst] || String(r.wkst);
  for (const [k, v] of Object.entries(r.parts || {})) out[k] = v.map(String);
  return out;
}

function trigger(alarm) {
  const p = alarm.getFirstProperty('trigger');
  if (!p) return null;
  const v = p.getFirstValue();
  const related = p.getParameter('related');
  if (!(v instanceof ICAL.Duration)) return { kind: 'date' };
  return {
    kind: 'duration',
    negative: v.isNegative,
    minutes: v.weeks * 10080 + v.days * 1440 + v.hours * 60 + v.minutes,
    seconds: v.seconds,
    related: related ? String(related) : null,
  };
}

function event(ev) {
  const text = (name) => {
    const p = ev.getFirstProperty(name);
    if (!p) return null;
    const v = p.getFirstValue();
    return v === null || v === undefined ? '' : String(v);
  };
  const cats = ev.getFirstProperty('categories');
  const exdates = [];
  for (const p of ev.getAllProperties('exdate')) for (const v of p.getValues()) exdates.push(time(v));
  const prio = ev.getFirstProperty('priority');
  return {
    uid: text('uid'),
    summary: text('summary'),
    dtstart: timeProp(ev, 'dtstart'),
    dtend: timeProp(ev, 'dtend'),
    recurrence_id: timeProp(ev, 'recurrence-id'),
    rrule: rule(ev),
    exdates,
    categories: cats ? cats.getValues().map(String) : null,
    status: text('status'),
    priority: prio ? prio.getFirstValue() : null,
    url: text('url'),
    triggers: ev.getAllSubcomponents('valarm').map(trigger).filter((t) => t !== null),
  };
}

for (const file of files) {
  let line;
  try {
    const parsed = ICAL.parse(fs.readFileSync(file, 'utf8'));
    const roots = Array.isArray(parsed[0]) ? parsed : [parsed];
    const events = [];
    for (const root of roots) {
      const cal = new ICAL.Component(root);
      if (cal.name !== 'vcalendar') continue;
      for (const ev of cal.getAllSubcomponents('vevent')) events.push(event(ev));
    }
    line = { file, ok: true, events };
  } catch (e) {
    line = { file, ok: false, error: String(e && e.message ? e.message : e) };
  }
  console.log(JSON.stringify(line));
}
