// The feed sync cycle as the desktop application runs it, against a real
// HTTPS server on 127.0.0.1:
//
//   node sync_cycle.js <vellumtide-cli> <tests/node folder>
//
// A self-signed certificate is made in a temporary folder; the server (port
// 0, loopback only, stopped with the script or after 60 s) serves a feed of
// our own and one of the `ical` package's corpus files with entity tags (304
// on a match) and answers 500 for a third address. The feeds are subscribed
// with https:// and webcal:// addresses that carry a token in the path and
// in the query; a followed Google calendar is answered from a JSON fixture.
// Each round runs calendar.sync_due, fetches every due address trusting only
// that certificate, and hands the answer (text and ETag, not modified, or a
// failure that echoes the address, as fetch libraries do) to
// calendar.sync_apply. Then the agenda, the caches and the sync log are
// checked, and that no secret shows anywhere but in sync_due's answer and
// the feed list. Exit 77 when openssl or the corpus is missing.
'use strict';
const { spawnSync } = require('child_process');
const assert = require('assert');
const fs = require('fs');
const https = require('https');
const os = require('os');
const path = require('path');

const [cli, nodeDir] = process.argv.slice(2);
const corpusFile = path.join(nodeDir, 'node_modules', 'ical', 'test', 'test2.ics');
if (!fs.existsSync(corpusFile)) {
  console.log('skipped: the ical corpus is not installed (run scripts/install-test-deps)');
  process.exit(77);
}
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'vt-sync-'));
process.on('exit', () => fs.rmSync(tmp, { recursive: true, force: true }));
const openssl = spawnSync('openssl', ['req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '1', '-subj', '/CN=127.0.0.1',
  '-addext', 'subjectAltName=IP:127.0.0.1', '-keyout', path.join(tmp, 'key.pem'), '-out', path.join(tmp, 'cert.pem')],
{ encoding: 'utf8' });
if (openssl.error || openssl.status !== 0) {
  console.log('skipped: openssl cannot make a certificate: ' + (openssl.error || openssl.stderr));
  process.exit(77);
}
const cert = fs.readFileSync(path.join(tmp, 'cert.pem'));
const key = fs.readFileSync(path.join(tmp, 'key.pem'));

const PATH_TOKEN = 'p4th-t0ken-9f8e7d';
const QUERY_TOKEN = 'qu3ry-t0ken-1a2b3c';
const HOLIDAY_KEY = 'h0liday-key-5566';
const SECRETS = [PATH_TOKEN, QUERY_TOKEN, HOLIDAY_KEY];

const TEAM_ICS = [
  'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//vellumtide tests//team//EN',
  'BEGIN:VEVENT', 'UID:standup@team.test', 'DTSTART;TZID=Europe/Berlin:20240501T090000',
  'DTEND;TZID=Europe/Berlin:20240501T091500', 'RRULE:FREQ=DAILY;COUNT=5', 'SUMMARY:Standup',
  'BEGIN:VALARM', 'TRIGGER:-PT10M', 'ACTION:DISPLAY', 'END:VALARM', 'END:VEVENT',
  'BEGIN:VEVENT', 'UID:standup@team.test', 'RECURRENCE-ID;TZID=Europe/Berlin:20240503T090000',
  'DTSTART;TZID=Europe/Berlin:20240503T110000', 'SUMMARY:Standup (moved)', 'END:VEVENT',
  'BEGIN:VEVENT', 'UID:offsite@team.test', 'DTSTART;VALUE=DATE:20240506', 'DTEND;VALUE=DATE:20240508',
  'SUMMARY:Offsite\\, day one', 'CATEGORIES:Travel,Team', 'END:VEVENT',
  'BEGIN:VEVENT', 'SUMMARY:no start', 'END:VEVENT',
  'END:VCALENDAR', ''].join('\r\n');
const GOOGLE_ANSWER = JSON.stringify({
  kind: 'calendar#events',
  items: [
    { id: 'g1', summary: 'Dentist', start: { dateTime: '2024-05-02T15:00:00+02:00', timeZone: 'Europe/Berlin' },
      end: { dateTime: '2024-05-02T16:00:00+02:00' }, reminders: { useDefault: false, overrides: [{ method: 'popup', minutes: 30 }] } },
    { id: 'g2', start: { date: '2024-05-04' }, end: { date: '2024-05-05' }, status: 'cancelled' },
    { summary: 'no start' },
  ],
});
const served = { 200: 0, 304: 0, 500: 0, ifNoneMatch: [] };
const bodies = {
  [`/private/${PATH_TOKEN}/team.ics`]: { text: TEAM_ICS, etag: '"team-v1"' },
  '/cal/holidays.ics': { text: fs.readFileSync(corpusFile, 'utf8'), etag: 'W/"holidays-1"' },
};

const server = https.createServer({ key, cert }, (req, res) => {
  const url = new URL(req.url, 'https://127.0.0.1');
  const body = bodies[url.pathname];
  if (!body) {
    served[500]++;
    res.writeHead(500, { 'content-type': 'text/plain' });
    return res.end('server error');
  }
  const tag = req.headers['if-none-match'];
  if (tag) served.ifNoneMatch.push(tag);
  if (tag === body.etag) {
    served[304]++;
    res.writeHead(304, { etag: body.etag });
    return res.end();
  }
  served[200]++;
  res.writeHead(200, { 'content-type': 'text/calendar', etag: body.etag });
  res.end(body.text);
});
const deadline = setTimeout(() => {
  console.error('the sync cycle took over 60 s');
  server.close();
  process.exit(1);
}, 60000);
deadline.unref();

const vault = path.join(tmp, 'vault');
fs.mkdirSync(vault);
const outputs = [];
function run(id, params) {
  const r = spawnSync(cli, ['--vault', vault, 'run', id, JSON.stringify(params)], { encoding: 'utf8' });
  assert.strictEqual(r.status, 0, `${id} failed: ${r.stderr}${r.stdout}`);
  if (id !== 'calendar.sync_due') outputs.push(r.stdout + r.stderr);
  return JSON.parse(r.stdout);
}

function fetch(address, etag) {
  return new Promise((resolve) => {
    const headers = etag ? { 'if-none-match': etag } : {};
    const req = https.get(address, { ca: cert, headers, timeout: 10000 }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { text += c; });
      res.on('end', () => {
        if (res.statusCode === 304) resolve({ not_modified: true });
        else if (res.statusCode === 200) resolve(res.headers.etag ? { text, etag: res.headers.etag } : { text });
        else resolve({ error: `GET ${address} failed with status ${res.statusCode}` });
      });
    });
    req.on('error', (e) => resolve({ error: `GET ${address}: ${e.message}` }));
  });
}

async function round(now) {
  const due = run('calendar.sync_due', { now });
  for (const feed of due.feeds) {
    assert.ok(feed.url.startsWith('https://127.0.0.1:') || feed.url.startsWith('google://calendar/'), feed.url);
    const answer = feed.url.startsWith('google://') ? { text: GOOGLE_ANSWER } : await fetch(feed.url, feed.etag);
    const applied = run('calendar.sync_apply', { id: feed.id, now, ...answer });
    assert.strictEqual(applied.id, feed.id);
  }
  return due.feeds.map((f) => f.id);
}

const read = (rel) => fs.readFileSync(path.join(vault, rel), 'utf8');
const cache = (id) => JSON.parse(read(`.vellumtide/calendar-cache/${id}.json`));

server.listen(0, '127.0.0.1', async () => {
  try {
    const port = server.address().port;
    run('calendar.feed_add', { name: 'Team', url: `https://127.0.0.1:${port}/private/${PATH_TOKEN}/team.ics?token=${QUERY_TOKEN}` });
    run('calendar.feed_add', { name: 'Holidays', url: `webcal://127.0.0.1:${port}/cal/holidays.ics?key=${HOLIDAY_KEY}` });
    run('calendar.feed_add', { name: 'Broken', url: `https://127.0.0.1:${port}/private/${PATH_TOKEN}/broken.ics?token=${QUERY_TOKEN}` });
    run('calendar.google_calendars', { calendars: [{ id: 'work@group.test', name: 'Work', enabled: true }] });

    // 1: everything is due; the broken address fails.
    assert.deepStrictEqual(await round('2024-05-01T10:00'), ['team', 'holidays', 'broken', 'google-work']);
    assert.deepStrictEqual([served[200], served[500]], [2, 1]);
    const team = cache('team');
    assert.strictEqual(team.status.etag, '"team-v1"');
    assert.deepStrictEqual([team.status.events, team.status.skipped], [3, 1]);
    assert.deepStrictEqual(team.events[0].event.exceptions, ['2024-05-03T09:00']);
    assert.strictEqual(team.events[0].event.tz, 'Europe/Berlin');
    assert.ok(cache('holidays').status.events > 0);
    const broken = cache('broken').status;
    assert.strictEqual(broken.error, 'GET <feed> failed with status 500');
    assert.strictEqual(broken.fetched_at, null);
    assert.deepStrictEqual([cache('google-work').status.events, cache('google-work').status.skipped], [2, 1]);

    // 2: twenty minutes later only the failed feed is retried.
    assert.deepStrictEqual(await round('2024-05-01T10:20'), ['broken']);

    // 3: after the hour every feed again; the servers answer 304 to the tags.
    assert.deepStrictEqual(await round('2024-05-01T11:30'), ['team', 'holidays', 'broken', 'google-work']);
    assert.strictEqual(served[304], 2);
    assert.deepStrictEqual(served.ifNoneMatch.sort(), ['"team-v1"', 'W/"holidays-1"']);
    assert.strictEqual(cache('team').status.fetched_at, '2024-05-01T11:30');
    assert.strictEqual(cache('team').status.attempted_at, '2024-05-01T11:30');
    assert.deepStrictEqual(cache('team').events, team.events);

    // The agenda shows the feeds' events: the moved standup once, at its new time.
    const agenda = run('calendar.agenda', { from: '2024-05-01', to: '2024-05-07', group: 'none' });
    const items = agenda.groups[0].items.map((it) => `${it.start} ${it.title} [${it.calendar}]`);
    assert.deepStrictEqual(items, [
      '2024-05-01T09:00 Standup [Team]',
      '2024-05-02T09:00 Standup [Team]',
      '2024-05-02T15:00 Dentist [Work]',
      '2024-05-03T11:00 Standup (moved) [Team]',
      '2024-05-04 (no title) [Work]',
      '2024-05-04T09:00 Standup [Team]',
      '2024-05-05T09:00 Standup [Team]',
      '2024-05-06 Offsite, day one [Team]',
    ]);

    // The sync log: one line per applied answer, oldest first.
    const log = read('.vellumtide/calendar-sync.log').split('\n');
    assert.strictEqual(log.pop(), '');
    assert.strictEqual(log.length, 9);
    assert.deepStrictEqual(JSON.parse(log[0]), { at: '2024-05-01T10:00', error: null, events: 3, feed: 'Team', ok: true, skipped: 1 });
    assert.strictEqual(JSON.parse(log[4]).feed, 'Broken');
    assert.strictEqual(JSON.parse(log[4]).ok, false);

    // No secret anywhere but the feed list (and sync_due's answers, not kept).
    const stateDir = path.join(vault, '.vellumtide');
    const files = fs.readdirSync(stateDir, { recursive: true })
      .map((f) => path.join(stateDir, String(f)))
      .filter((f) => fs.statSync(f).isFile() && !f.endsWith('calendar-feeds.json'));
    for (const f of files.concat(['(command outputs)'])) {
      const text = f === '(command outputs)' ? outputs.join('\n') : fs.readFileSync(f, 'utf8');
      for (const s of SECRETS) assert.ok(!text.includes(s), `${f} holds ${s}`);
    }
    assert.strictEqual(fs.statSync(path.join(stateDir, 'calendar-feeds.json')).mode & 0o777, 0o600);
    console.log(`sync cycle: 3 rounds, ${served[200]} texts, ${served[304]} not modified, ${served[500]} failures; agenda and state files as expected`);
    server.close();
    process.exit(0);
  } catch (e) {
    console.error(e.stack || String(e));
    server.close();
    process.exit(1);
  }
});
