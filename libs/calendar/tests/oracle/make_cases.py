#!/usr/bin/python3
"""Writes the recurrence case table the oracle test reads.

    make_cases.py > tests/fixtures/calendar/recurrence-cases.json

The table holds the hand-written edge cases first, then seeded random cases:
every frequency, intervals 1 to 5, COUNT or UNTIL or neither, weekday lists
with repeats, starts on month ends and 29 February, windows far from the
start, and a cut for the split check. The same seed always writes the same
table, so regenerate it only when the cases themselves change.
"""
import datetime
import json
import random
import sys

SEED = 20240510
RANDOM_CASES = 2000
DAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]

# name, rule, start, from, to, exceptions, cut
EDGE = [
    ("monthly on the 31st", "FREQ=MONTHLY", "2024-01-31", "2024-01-01", "2025-12-31", [], None),
    ("monthly on the 31st, 3 times", "FREQ=MONTHLY;COUNT=3", "2024-01-31", "2024-01-01", "2025-12-31", [], None),
    ("yearly on 29 February", "FREQ=YEARLY", "2024-02-29T08:00", "2024-01-01", "2110-12-31", [], "2030-01-01"),
    ("every other week MO,WE,FR from a Wednesday", "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR", "2024-05-01",
     "2024-04-01", "2024-07-01", [], "2024-05-14"),
    ("SU,MO from a Monday", "FREQ=WEEKLY;BYDAY=SU,MO", "2024-05-06", "2024-05-01", "2024-06-30", [], None),
    ("MO,MO", "FREQ=WEEKLY;BYDAY=MO,MO", "2024-05-06", "2024-05-01", "2024-06-30", [], None),
    ("MO from a Wednesday", "FREQ=WEEKLY;BYDAY=MO", "2024-05-01T10:00", "2024-04-01", "2024-06-30", [], None),
    ("count 5 with an exception", "FREQ=DAILY;COUNT=5", "2024-05-01", "2024-01-01", "2024-12-31",
     ["2024-05-03T09:00"], None),
    ("until before the start", "FREQ=DAILY;UNTIL=2024-04-30", "2024-05-01", "2024-01-01", "2024-12-31", [], None),
    ("until on an occurrence day at 23:00", "FREQ=DAILY;UNTIL=2024-05-10", "2024-05-01T23:00", "2024-01-01",
     "2024-12-31", [], "2024-05-05"),
    ("window before the start", "FREQ=DAILY", "2024-05-01", "2024-01-01", "2024-04-30", [], None),
    ("window reversed", "FREQ=DAILY", "2024-05-01", "2024-06-02", "2024-06-01", [], None),
    ("series near 9999-12-31", "FREQ=DAILY", "9999-12-20", "9999-12-01", "9999-12-31", [], "9999-12-25"),
    ("yearly every 3 years, cut after one", "FREQ=YEARLY;INTERVAL=3", "2025-03-01", "2025-01-01", "2040-12-31", [],
     "2025-03-02"),
    ("daily split with count", "FREQ=DAILY;COUNT=20", "2025-01-01", "2025-01-01", "2025-12-31", [], "2025-01-10"),
    ("bare word", "weekly", "2024-05-01T07:15", "2024-05-01", "2024-08-01", [], None),
    ("until with a time of day", "FREQ=DAILY;UNTIL=2025-03-01T09:30", "2025-02-20T10:00", "2025-01-01",
     "2025-12-31", [], None),
    # RFC 5545 examples that use only our keys (times floating).
    ("rfc daily for 10", "FREQ=DAILY;COUNT=10", "1997-09-02T09:00", "1997-01-01", "1998-12-31", [], None),
    ("rfc daily until 24 December", "FREQ=DAILY;UNTIL=1997-12-24", "1997-09-02T09:00", "1997-01-01", "1998-12-31",
     [], None),
    ("rfc every other day", "FREQ=DAILY;INTERVAL=2", "1997-09-02T09:00", "1997-09-01", "1997-12-31", [], None),
    ("rfc every 10 days, 5 times", "FREQ=DAILY;INTERVAL=10;COUNT=5", "1997-09-02T09:00", "1997-01-01",
     "1998-12-31", [], None),
    ("rfc weekly for 10", "FREQ=WEEKLY;COUNT=10", "1997-09-02T09:00", "1997-01-01", "1998-12-31", [], None),
    ("rfc weekly until 24 December", "FREQ=WEEKLY;UNTIL=1997-12-24", "1997-09-02T09:00", "1997-01-01",
     "1998-12-31", [], None),
    ("rfc every other week", "FREQ=WEEKLY;INTERVAL=2", "1997-09-02T09:00", "1997-09-01", "1998-03-31", [], None),
    ("rfc TU,TH for five weeks (until)", "FREQ=WEEKLY;UNTIL=1997-10-07;BYDAY=TU,TH", "1997-09-02T09:00",
     "1997-01-01", "1998-12-31", [], None),
    ("rfc TU,TH for five weeks (count)", "FREQ=WEEKLY;COUNT=10;BYDAY=TU,TH", "1997-09-02T09:00", "1997-01-01",
     "1998-12-31", [], None),
    ("rfc every other week MO,WE,FR until 24 December", "FREQ=WEEKLY;INTERVAL=2;UNTIL=1997-12-24;BYDAY=MO,WE,FR",
     "1997-09-01T09:00", "1997-01-01", "1998-12-31", [], None),
    ("rfc every other week TU,TH, 8 times", "FREQ=WEEKLY;INTERVAL=2;COUNT=8;BYDAY=TU,TH", "1997-09-02T09:00",
     "1997-01-01", "1998-12-31", [], None),
    ("rfc monthly on the 2nd, 10 times", "FREQ=MONTHLY;COUNT=10", "1997-09-02T09:00", "1997-01-01", "1999-12-31",
     [], None),
    ("rfc every 18 months, 10 times", "FREQ=MONTHLY;INTERVAL=18;COUNT=10", "1997-09-10T09:00", "1997-01-01",
     "2012-12-31", [], None),
    ("rfc yearly, 10 times", "FREQ=YEARLY;COUNT=10", "1997-06-10T09:00", "1997-01-01", "2010-12-31", [], None),
    ("rfc every other year", "FREQ=YEARLY;INTERVAL=2", "1997-03-10T09:00", "1997-01-01", "2010-12-31", [], None),
]


def day(d):
    return d.strftime("%Y-%m-%d")


def random_case(rng, i):
    freq = rng.choice(["DAILY", "WEEKLY", "MONTHLY", "YEARLY"])
    interval = rng.randint(1, 5)
    kind = rng.random()
    if kind < 0.3:
        start = datetime.date(rng.randint(1950, 2060), rng.choice([1, 3, 5, 7, 8, 10, 12]), 31)
    elif kind < 0.4:
        start = datetime.date(rng.choice([1996, 2000, 2024, 2028]), 2, 29)
    else:
        start = datetime.date(rng.randint(1950, 2060), 1, 1) + datetime.timedelta(days=rng.randint(0, 364))
    timed = rng.random() < 0.6
    start_text = day(start) + (f"T{rng.randint(0, 23):02}:{rng.choice([0, 15, 30, 59]):02}" if timed else "")

    parts = [f"FREQ={freq}"]
    if interval != 1 or rng.random() < 0.2:
        parts.append(f"INTERVAL={interval}")
    if freq == "WEEKLY" and rng.random() < 0.7:
        n = rng.randint(1, 7)
        days = [rng.choice(DAYS) for _ in range(n)]
        parts.append("BYDAY=" + ",".join(days))
    end = rng.random()
    if end < 0.35:
        parts.append(f"COUNT={rng.randint(1, 60)}")
    elif end < 0.7:
        until = start + datetime.timedelta(days=rng.randint(-10, 3 * 365 * interval))
        parts.append("UNTIL=" + day(until) + (f"T{rng.randint(0, 23):02}:00" if rng.random() < 0.2 else ""))
    rng.shuffle(parts)
    rule = ";".join(parts)

    span = {"DAILY": 200, "WEEKLY": 400, "MONTHLY": 1500, "YEARLY": 6000}[freq]
    if rng.random() < 0.25:
        from_ = start + datetime.timedelta(days=rng.randint(365, 30 * 365))  # far from the start
    else:
        from_ = start + datetime.timedelta(days=rng.randint(-60, 200))
    to = from_ + datetime.timedelta(days=rng.randint(0, span))
    exceptions = []
    for _ in range(rng.randint(0, 3)):
        x = from_ + datetime.timedelta(days=rng.randint(-5, (to - from_).days + 5))
        exceptions.append(day(x) + (f"T{rng.randint(0, 23):02}:00" if rng.random() < 0.5 else ""))
    cut = None
    if rng.random() < 0.5:
        cut = day(start + datetime.timedelta(days=rng.randint(-3, 4 * 365)))
    return (f"random {i}", rule, start_text, day(from_), day(to), exceptions, cut)


def main():
    rng = random.Random(SEED)
    cases = list(EDGE) + [random_case(rng, i) for i in range(RANDOM_CASES)]
    out = []
    for name, rule, start, from_, to, exceptions, cut in cases:
        c = {"name": name, "rule": rule, "start": start, "from": from_, "to": to, "exceptions": exceptions}
        if cut:
            c["cut"] = cut
        out.append(c)
    # One case a line, so a change to the cases reads as a plain diff.
    sys.stdout.write("[\n" + ",\n".join(json.dumps(c, ensure_ascii=False) for c in out) + "\n]\n")


if __name__ == "__main__":
    main()
