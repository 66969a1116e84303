#!/usr/bin/python3
"""Compares our iCalendar import with two independent readers.

    feed_oracle.py <calendar_ics_dump> <tests/node folder>

The files: the .ics files of the npm package `ical` and of python3-icalendar's
own tests (both installed by scripts/install-test-deps), and feeds generated
here from a fixed seed. Each file is read by our import (calendar_ics_dump),
by python3-icalendar in this interpreter and by ical.js under node; each
reader runs once over all files.

What the readers give is brought to one record per event by the rules our
import decides, applied alike to both oracles (so the oracles are compared
on what they parse: unfolding, parameters, escapes, values, components):
  - no time-zone shift: a time keeps its written digits, a TZID (or UTC for
    a final Z) is only a label; seconds are dropped;
  - an all-day end is made inclusive (the day before), kept only after the
    start; an end before the start is dropped;
  - an escaped comma cuts a category like a plain one;
  - only negative durations before the start are reminders (RELATED=END,
    positive and absolute triggers dropped);
  - the first of repeated properties counts; a blank title is "(no title)";
  - a repeat rule outside FREQ, INTERVAL, COUNT, UNTIL (as a date), plain
    BYDAY codes and WKST=MO is "unsupported";
  - an event without a readable start is left out;
  - a moved occurrence (RECURRENCE-ID) adds its day to its series'
    exceptions.
Per event the test compares UID, title, start and end digits with the TZID
label, repeat rule (or unsupported), exceptions, tags, status, priority, link
and reminders. A file an oracle cannot read, or whose events it counts
otherwise, leaves that oracle out for the file. Our value must agree with
the majority: with both oracles when they agree, with at least one when
they differ, with the one that read the file when only one did.

Exit 77 (skipped) when an oracle or a corpus is missing.
"""
import datetime
import glob
import json
import os
import random
import subprocess
import sys
import tempfile

try:
    import icalendar
except ImportError:
    print("skipped: python3-icalendar is not installed (run scripts/install-test-deps)")
    sys.exit(77)

SEED = 20241227
GENERATED_FEEDS = 40
EVENTS_PER_FEED = 25
FIELDS = ["uid", "title", "start", "tz", "end", "repeat", "exceptions", "tags", "status", "priority", "link", "reminders"]
DAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]
FREQS = ["DAILY", "WEEKLY", "MONTHLY", "YEARLY"]


# --- our rules, applied to what a reader gives ---------------------------

def text_of(t):
    """(y, m, d[, h, mi]) as our event time text, or None when no event time."""
    if t is None or t[0] < 0 or t[0] > 9999:
        return None
    try:
        datetime.date(t[0], t[1], t[2])
    except ValueError:
        return None
    s = f"{t[0]:04d}-{t[1]:02d}-{t[2]:02d}"
    if len(t) > 3:
        if not (0 <= t[3] <= 23 and 0 <= t[4] <= 59):
            return None
        s += f"T{t[3]:02d}:{t[4]:02d}"
    return s


def before(a, b):
    """Whether event time text a comes before b (a date before any time of its day)."""
    return (a[:10], len(a) > 10, a[11:]) < (b[:10], len(b) > 10, b[11:])


def day_before(s):
    d = datetime.date.fromisoformat(s) - datetime.timedelta(days=1)
    return f"{d.year:04d}-{d.month:02d}-{d.day:02d}"


def convert_rule(r):
    """r: {FREQ, INTERVAL?, COUNT?, UNTIL?, BYDAY?, WKST?, other keys} as read."""
    if r is None:
        return None
    if set(r) - {"FREQ", "INTERVAL", "COUNT", "UNTIL", "BYDAY", "WKST"}:
        return "unsupported"
    if "WKST" in r and str(r["WKST"]).upper() != "MO":
        return "unsupported"
    freq = str(r.get("FREQ") or "").upper()
    if freq not in FREQS:
        return "unsupported"
    interval = int(r.get("INTERVAL", 1))
    if not 1 <= interval <= 1000:
        return "unsupported"
    if "COUNT" in r and "UNTIL" in r:
        return "unsupported"
    out = "FREQ=" + freq + (f";INTERVAL={interval}" if interval != 1 else "")
    days = r.get("BYDAY")
    if days:
        days = [str(d).upper() for d in days]
        if freq != "WEEKLY" or any(d not in DAYS for d in days):
            return "unsupported"
        out += ";BYDAY=" + ",".join(days)
    if "UNTIL" in r:
        until = text_of(tuple(r["UNTIL"][:3]))
        if until is None:
            return "unsupported"
        out += ";UNTIL=" + until
    if "COUNT" in r:
        count = int(r["COUNT"])
        if not 1 <= count <= 100000:
            return "unsupported"
        out += f";COUNT={count}"
    return out


def reminders_of(triggers):
    out = []
    for t in triggers:
        if t["kind"] != "duration" or (t.get("related") or "").upper() == "END":
            continue
        if t["minutes"] == 0 and not t["seconds"]:
            return None  # -PT0S and PT0S read alike: the sign is lost
        if not t["negative"]:
            continue
        if t["seconds"]:
            return None  # seconds ignored by our rule, folded in by some readers
        out.append(t["minutes"])
    return out


def record(ev):
    """One reader's event as the comparison record, or None when left out."""
    start = ev["dtstart"]
    start_text = text_of(start["time"]) if start and start["time"] else None
    if start_text is None:
        return None
    rec = {"uid": ev["uid"], "start": start_text, "tz": start["tz"]}
    end = None
    if ev["dtend"]:
        end = text_of(ev["dtend"]["time"]) if ev["dtend"]["time"] else None
        if end is None:
            return None
        if len(end) == 10 and len(start_text) == 10:
            end = day_before(end)
            end = end if end > start_text else None
        elif before(end, start_text):
            end = None
    rec["end"] = end
    summary = ev["summary"]
    rec["title"] = summary if summary is not None and summary.strip() else "(no title)"
    rec["repeat"] = convert_rule(ev["rrule"])
    exceptions = []
    for t in ev["exdates"]:
        s = text_of(t)
        if s is None:
            return None
        exceptions.append(s)
    rec["exceptions"] = exceptions
    tags = []
    for c in ev["categories"] or []:
        tags += [p.strip() for p in c.split(",") if p.strip()]
    rec["tags"] = tags
    status = (ev["status"] or "").upper()
    rec["status"] = status.lower() if status in ("CONFIRMED", "TENTATIVE", "CANCELLED") else None
    p = ev["priority"]
    p = int(p) if isinstance(p, (int, float)) or (isinstance(p, str) and p.strip().lstrip("+").isdigit()) else None
    rec["priority"] = "high" if p and 1 <= p <= 4 else "medium" if p == 5 else "low" if p and 6 <= p <= 9 else None
    rec["link"] = ev["url"]
    rec["reminders"] = reminders_of(ev["triggers"])
    rid = ev["recurrence_id"]
    rec["_rid"] = text_of(rid["time"]) if rid and rid["time"] else None
    return rec


def records(events):
    out = [r for r in (record(e) for e in events) if r is not None]
    series = {}
    for r in out:
        if r["uid"] is not None and r["repeat"] not in (None, "unsupported") and r["_rid"] is None:
            series.setdefault(r["uid"], r)
    for r in out:
        s = series.get(r["uid"]) if r["_rid"] else None
        if s is not None:
            day = r["_rid"][:10] + s["start"][10:]
            if day not in s["exceptions"]:
                s["exceptions"].append(day)
    for r in out:
        del r["_rid"]
    return out


def ours(entry):
    recs = []
    for e in entry["events"]:
        ev = e["event"]
        recs.append({
            "uid": e["uid"], "title": ev["title"], "start": ev["start"], "tz": ev.get("tz"), "end": ev.get("end"),
            "repeat": "unsupported" if e["unsupported_rule"] is not None else ev.get("repeat"),
            "exceptions": ev.get("exceptions", []), "tags": ev.get("tags", []), "status": ev.get("status"),
            "priority": ev.get("priority"), "link": ev.get("link"),
            "reminders": [r["minutes_before"] for r in ev.get("reminders", [])],
        })
    return recs


# --- python3-icalendar ----------------------------------------------------

def py_time(prop):
    if prop is None:
        return None
    if isinstance(prop, list):
        prop = prop[0]
    dt = prop.dt
    tzid = prop.params.get("TZID")
    if isinstance(dt, datetime.datetime):
        if prop.params.get("VALUE") == "DATE":
            return {"time": None, "tz": tzid}  # a date was asked for and a time written
        t = (dt.year, dt.month, dt.day, dt.hour, dt.minute)
        label = tzid or ("UTC" if dt.tzinfo is not None and dt.utcoffset() == datetime.timedelta(0) else None)
        return {"time": t, "tz": label}
    if isinstance(dt, datetime.date):
        return {"time": (dt.year, dt.month, dt.day), "tz": tzid}
    return {"time": None, "tz": tzid}


def py_first(ev, name):
    v = ev.get(name)
    return v[0] if isinstance(v, list) else v


def py_rule(ev):
    r = py_first(ev, "RRULE")
    if r is None:
        return None
    out = {}
    for k, v in r.items():
        v = v if isinstance(v, list) else [v]
        if k == "FREQ":
            out[k] = str(v[0])
        elif k in ("INTERVAL", "COUNT"):
            if not (k == "INTERVAL" and int(v[0]) == 1):
                out[k] = int(v[0])
        elif k == "UNTIL":
            u = v[0]
            out[k] = [u.year, u.month, u.day]
        elif k == "WKST":
            if str(v[0]).upper() != "MO":
                out[k] = str(v[0])
        else:
            out[k] = [str(x) for x in v]
    return out


def py_triggers(ev):
    out = []
    for sub in ev.subcomponents:
        if sub.name != "VALARM" or sub.get("TRIGGER") is None:
            continue
        t = py_first(sub, "TRIGGER")
        if not isinstance(t.dt, datetime.timedelta):
            out.append({"kind": "date"})
            continue
        total = t.dt.total_seconds()
        secs = abs(int(total))
        out.append({"kind": "duration", "negative": total < 0, "minutes": secs // 60, "seconds": secs % 60,
                    "related": t.params.get("RELATED")})
    return out


def py_event(ev):
    def text(name):
        v = py_first(ev, name)
        return None if v is None else str(v)
    exdates = []
    ex = ev.get("EXDATE")
    for lst in (ex if isinstance(ex, list) else [ex] if ex is not None else []):
        for d in lst.dts:
            exdates.append(py_time(d)["time"])
    cats = py_first(ev, "CATEGORIES")
    if cats is not None:
        cats = [str(c) for c in cats.cats] if hasattr(cats, "cats") else [str(cats)]
    prio = py_first(ev, "PRIORITY")
    return {
        "uid": text("UID"), "summary": text("SUMMARY"), "dtstart": py_time(ev.get("DTSTART")),
        "dtend": py_time(ev.get("DTEND")), "recurrence_id": py_time(ev.get("RECURRENCE-ID")), "rrule": py_rule(ev),
        "exdates": exdates, "categories": cats, "status": text("STATUS"),
        "priority": int(prio) if prio is not None and str(prio).strip().lstrip("+-").isdigit() else None,
        "url": text("URL"), "triggers": py_triggers(ev),
    }


def python_reading(path):
    try:
        with open(path, "rb") as f:
            cal = icalendar.Calendar.from_ical(f.read())
        return [py_event(ev) for ev in cal.walk("VEVENT")]
    except Exception as e:  # the oracle refuses the file
        return "error: " + repr(e)[:120]


# --- generated feeds ------------------------------------------------------

def fold(line):
    """The content line folded at 75 bytes, never inside a character."""
    parts, cur, size, limit = [], "", 0, 75
    for ch in line:
        n = len(ch.encode())
        if size + n > limit:
            parts.append(cur)
            cur, size, limit = "", 0, 74
        cur += ch
        size += n
    parts.append(cur)
    return parts[0] + "\r\n" + "".join(" " + p + "\r\n" for p in parts[1:])


def generate(rng, n):
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//vellumtide tests//feed oracle//EN"]
    out = "".join(fold(l) for l in lines)
    uids = []
    for i in range(n):
        uid = f"ev-{rng.randrange(10**9)}@gen.test"
        y, mo, d = rng.randrange(2000, 2031), rng.randrange(1, 13), rng.randrange(1, 29)
        timed = rng.random() < 0.7
        ev = ["BEGIN:VEVENT"]
        if rng.random() < 0.9:
            ev.append("UID:" + uid)
            uids.append(uid)
        h, mi = rng.randrange(24), rng.randrange(60)
        if timed:
            zone = rng.choice(["", "Z", "TZID=Europe/Berlin", "TZID=America/New_York"])
            stamp = f"{y:04d}{mo:02d}{d:02d}T{h:02d}{mi:02d}{rng.randrange(60):02d}"
            if zone.startswith("TZID"):
                ev.append(f"DTSTART;{zone}:{stamp}")
            else:
                ev.append(f"DTSTART:{stamp}{zone}")
            if rng.random() < 0.8:
                dh = rng.randrange(-2, 30)
                e = datetime.datetime(y, mo, d, h, mi) + datetime.timedelta(hours=dh)
                estamp = f"{e.year:04d}{e.month:02d}{e.day:02d}T{e.hour:02d}{e.minute:02d}00"
                if zone.startswith("TZID"):
                    ev.append(f"DTEND;{zone}:{estamp}")
                else:
                    ev.append(f"DTEND:{estamp}{zone}")
        else:
            ev.append(f"DTSTART;VALUE=DATE:{y:04d}{mo:02d}{d:02d}")
            if rng.random() < 0.8:
                e = datetime.date(y, mo, d) + datetime.timedelta(days=rng.randrange(0, 5))
                ev.append(f"DTEND;VALUE=DATE:{e.year:04d}{e.month:02d}{e.day:02d}")
        words = ["Team", "sync", "Review", "Lunch,", "Plan;", "Über", "café", "日程", "1:1", "Q3"]
        title = " ".join(rng.choice(words) for _ in range(rng.randrange(0, 30)))
        if rng.random() < 0.1:
            title = "   "
        if rng.random() < 0.95:
            esc = title.replace("\\", "\\\\").replace(",", "\\,").replace(";", "\\;")
            if rng.random() < 0.2:
                esc += "\\nsecond line"
            ev.append("SUMMARY:" + esc)
        if rng.random() < 0.4:
            freq = rng.choice(FREQS)
            parts = [f"FREQ={freq}"]
            if rng.random() < 0.4:
                parts.append(f"INTERVAL={rng.randrange(1, 5)}")
            choice = rng.random()
            if choice < 0.3:
                parts.append(f"COUNT={rng.randrange(1, 30)}")
            elif choice < 0.6:
                u = datetime.date(y, mo, d) + datetime.timedelta(days=rng.randrange(10, 400))
                parts.append(f"UNTIL={u.year:04d}{u.month:02d}{u.day:02d}" + ("T235959Z" if timed and zone == "Z" else "" if not timed else "T235959"))
            if freq == "WEEKLY" and rng.random() < 0.6:
                parts.append("BYDAY=" + ",".join(rng.sample(DAYS, rng.randrange(1, 4))))
            extra = rng.random()
            if extra < 0.15:
                parts.append("WKST=MO")
            elif extra < 0.25:
                parts.append("WKST=SU")
            elif extra < 0.35 and freq == "MONTHLY":
                parts.append("BYMONTHDAY=" + str(rng.randrange(1, 29)))
            elif extra < 0.45 and freq == "MONTHLY":
                parts.append("BYDAY=1MO")
            ev.append("RRULE:" + ";".join(parts))
            for _ in range(rng.randrange(0, 3)):
                x = datetime.date(y, mo, d) + datetime.timedelta(days=rng.randrange(1, 60))
                if timed:
                    ev.append(f"EXDATE{';' + zone if zone.startswith('TZID') else ''}:{x.year:04d}{x.month:02d}{x.day:02d}T{h:02d}{mi:02d}00{'Z' if zone == 'Z' else ''}")
                else:
                    ev.append(f"EXDATE;VALUE=DATE:{x.year:04d}{x.month:02d}{x.day:02d}")
        if rng.random() < 0.5:
            cats = [rng.choice(["Work", "Home", "Travel", " spaced ", "a\\,b"]) for _ in range(rng.randrange(1, 4))]
            ev.append("CATEGORIES:" + ",".join(cats))
        if rng.random() < 0.5:
            ev.append("STATUS:" + rng.choice(["CONFIRMED", "TENTATIVE", "CANCELLED", "confirmed", "NEEDS-ACTION"]))
        if rng.random() < 0.4:
            ev.append(f"PRIORITY:{rng.randrange(0, 10)}")
        if rng.random() < 0.4:
            ev.append(f"URL:https://example.test/e/{i}?x=1")
        if rng.random() < 0.3:
            ev.append("DESCRIPTION:" + "long text " * rng.randrange(1, 30))
        for _ in range(rng.randrange(0, 3)):
            trig = rng.choice(["-PT15M", "-PT1H30M", "-P1D", "-P1W", "-P1DT2H", "PT15M", "-PT5M"])
            related = rng.choice(["", "", ";RELATED=START", ";RELATED=END"])
            ev += ["BEGIN:VALARM", "ACTION:DISPLAY", f"TRIGGER{related}:{trig}", "DESCRIPTION:x", "END:VALARM"]
        ev.append("END:VEVENT")
        out += "".join(fold(l) for l in ev)
    out += "END:VCALENDAR\r\n"
    return out


def generated_moves(rng):
    """A feed with moved occurrences of repeating series."""
    out = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//vellumtide tests//moves//EN\r\n"
    for i in range(10):
        d = datetime.date(2024, 1, 1) + datetime.timedelta(days=rng.randrange(0, 300))
        stamp = f"{d.year:04d}{d.month:02d}{d.day:02d}"
        moved = d + datetime.timedelta(days=rng.randrange(1, 10))
        mstamp = f"{moved.year:04d}{moved.month:02d}{moved.day:02d}"
        out += (f"BEGIN:VEVENT\r\nUID:series-{i}\r\nDTSTART:{stamp}T090000\r\nDTEND:{stamp}T100000\r\n"
                f"RRULE:FREQ=DAILY;COUNT=20\r\nSUMMARY:Series {i}\r\nEND:VEVENT\r\n"
                f"BEGIN:VEVENT\r\nUID:series-{i}\r\nRECURRENCE-ID:{mstamp}T090000\r\nDTSTART:{mstamp}T140000\r\n"
                f"DTEND:{mstamp}T150000\r\nSUMMARY:Series {i} moved\r\nEND:VEVENT\r\n")
    return out + "END:VCALENDAR\r\n"


# --- the comparison -------------------------------------------------------

def read_lines(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True)
    if p.returncode == 77:
        print(p.stdout.strip())
        sys.exit(77)
    if p.returncode != 0:
        sys.exit(f"{cmd[0]} failed ({p.returncode}): {p.stderr.strip()[:2000]}")
    return {e["file"]: e for e in (json.loads(l) for l in p.stdout.splitlines() if l.strip())}


def main():
    dump, node_dir = sys.argv[1], sys.argv[2]
    ical_pkg = os.path.join(node_dir, "node_modules", "ical")
    corpus = sorted(p for p in glob.glob(os.path.join(ical_pkg, "**", "*.ics"), recursive=True)
                    if "node_modules" not in os.path.relpath(p, ical_pkg))
    py_tests = os.path.join(os.path.dirname(icalendar.__file__), "tests")
    corpus += sorted(glob.glob(os.path.join(py_tests, "*.ics")))
    if len([p for p in corpus if p.startswith(ical_pkg)]) == 0 or not glob.glob(os.path.join(py_tests, "*.ics")):
        print("skipped: the corpora are not installed (run scripts/install-test-deps)")
        sys.exit(77)
    if subprocess.run(["node", "--version"], capture_output=True).returncode != 0:
        print("skipped: node is not installed")
        sys.exit(77)

    with tempfile.TemporaryDirectory() as tmp:
        rng = random.Random(SEED)
        generated = []
        for i in range(GENERATED_FEEDS):
            path = os.path.join(tmp, f"generated-{i:02d}.ics")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(generate(rng, EVENTS_PER_FEED))
            generated.append(path)
        path = os.path.join(tmp, "generated-moves.ics")
        with open(path, "w", encoding="utf-8", newline="") as f:
            f.write(generated_moves(rng))
        generated.append(path)
        files = corpus + generated

        our = read_lines([dump] + files)
        node = read_lines(["node", os.path.join(os.path.dirname(os.path.abspath(__file__)), "icaljs_oracle.js"), node_dir] + files)

        failures, unread = [], []
        compared = events = 0
        oracle_reads = {"python3-icalendar": 0, "ical.js": 0}
        for path in files:
            name = os.path.basename(path)
            mine = our[path]
            if not mine["ok"]:
                failures.append(f"{name}: our import refused it: {mine['error']}")
                continue
            got = ours(mine)
            readings = {}
            py = python_reading(path)
            if not isinstance(py, str):
                readings["python3-icalendar"] = records(py)
            if node[path]["ok"]:
                readings["ical.js"] = records(node[path]["events"])
            for k in readings:
                oracle_reads[k] += 1
            usable = {k: v for k, v in readings.items() if len(v) == len(got)}
            if not readings:
                unread.append(name)
                continue
            if not usable:
                failures.append(f"{name}: {len(got)} events, but " + ", ".join(f"{k} {len(v)}" for k, v in readings.items()))
                continue
            events += len(got)
            for i, mine_ev in enumerate(got):
                for field in FIELDS:
                    # None reminders: the reader cannot tell (a zero or a seconds lead).
                    vals = {k: v[i][field] for k, v in usable.items() if field != "reminders" or v[i][field] is not None}
                    if not vals:
                        continue
                    compared += 1
                    distinct = {json.dumps(v, sort_keys=True) for v in vals.values()}
                    mine_v = json.dumps(mine_ev[field], sort_keys=True)
                    # With the majority: both oracles when they agree, one of them when they differ.
                    if mine_v not in distinct:
                        failures.append(f"{name} event {i} ({mine_ev['uid']}) {field}: ours {mine_v}, " +
                                        ", ".join(f"{k} {json.dumps(v)}" for k, v in vals.items()))
        print(f"{len(files)} files ({len(corpus)} from the corpora), {events} events, {compared} values compared; "
              f"files read: " + ", ".join(f"{k} {n}" for k, n in oracle_reads.items()) +
              (f"; read by neither oracle (ours only): {', '.join(unread)}" if unread else ""))
        if failures:
            print("\n".join(failures[:200]))
            print(f"{len(failures)} differences")
            sys.exit(1)
        print("all values agree with the majority")


if __name__ == "__main__":
    main()
