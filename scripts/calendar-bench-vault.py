#!/usr/bin/env python3
"""Turns a freshly written 10,000-note benchmark vault into the calendar one.

    calendar-bench-vault.py VAULT [--seed 28] [--events 10000] [--series 1000]

Adds, deterministically for a given seed:
- `due` dates to the frontmatter of about a third of the notes;
- a date after the calendar emoji to about 40% of the task lines;
- `--events` event notes under `Calendar/`, `--series` of them repeating
  (every frequency, intervals, weekday lists, COUNT or UNTIL or neither, a
  fifth with exceptions), the rest single events, timed or all-day.
Dates fall between 2025 and 2028; the repeating events begin as early as
2019, so that expanding a window of 2027 starts far from some series' start.
"""
import argparse
import datetime
import os
import random

EMOJI = "\U0001F4C5"
FIRST = datetime.date(2025, 1, 1)
SPAN_DAYS = (datetime.date(2028, 12, 31) - FIRST).days
DAYS = ["MO", "TU", "WE", "TH", "FR", "SA", "SU"]
CALENDARS = ["Work", "Home", "Team", "Health", "Travel", ""]
TAGS = ["work", "home", "team", "health", "review", "travel", "family", "sport"]
WORDS = ["Standup", "Review", "Planning", "Lunch", "Call", "Dentist", "Gym", "Retro", "Demo", "Sync",
         "Dinner", "Workshop", "Interview", "Flight", "Yoga", "Budget", "Reading", "Coffee"]


def random_date(rng):
    return FIRST + datetime.timedelta(days=rng.randrange(SPAN_DAYS + 1))


def timed(d, minute):
    return f"{d.isoformat()}T{minute // 60:02d}:{minute % 60:02d}"


def add_due_and_dates(root, rng):
    paths = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for f in sorted(files):
            if f.endswith(".md"):
                paths.append(os.path.join(folder, f))
    paths.sort()
    dues = dated = 0
    for path in paths:
        with open(path, encoding="utf-8") as fh:
            lines = fh.read().split("\n")
        changed = False
        if lines and lines[0] == "---" and rng.random() < 0.33:
            end = lines.index("---", 1)
            d = random_date(rng)
            value = d.isoformat() if rng.random() < 0.8 else timed(d, rng.randrange(24 * 4) * 15)
            lines.insert(end, f"due: {value}")
            dues += 1
            changed = True
        for i, line in enumerate(lines):
            if (line.startswith("- [ ] ") or line.startswith("- [x] ")) and rng.random() < 0.4:
                d = random_date(rng).isoformat()
                if rng.random() < 0.8:
                    lines[i] = f"{line} {EMOJI} {d}"
                else:  # the date in the middle of the text
                    words = line.split(" ")
                    cut = max(3, len(words) // 2)
                    lines[i] = " ".join(words[:cut] + [EMOJI, d] + words[cut:])
                dated += 1
                changed = True
        if changed:
            with open(path, "w", encoding="utf-8") as fh:
                fh.write("\n".join(lines))
    return dues, dated


def rule_of(rng, start):
    """A repeat rule, its start moved to a listed weekday for weekly rules."""
    roll = rng.random()
    if roll < 0.2:
        freq = "DAILY"
        interval = rng.choice([1, 1, 1, 2, 3, 7])
    elif roll < 0.65:
        freq = "WEEKLY"
        interval = rng.choice([1, 1, 1, 2, 3])
    elif roll < 0.85:
        freq = "MONTHLY"
        interval = rng.choice([1, 1, 2, 3])
    else:
        freq = "YEARLY"
        interval = rng.choice([1, 1, 2])
    parts = [f"FREQ={freq}"]
    if interval != 1:
        parts.append(f"INTERVAL={interval}")
    byday = []
    if freq == "WEEKLY" and rng.random() < 0.8:
        byday = sorted(rng.sample(range(7), rng.randint(1, 5)))
        parts.append("BYDAY=" + ",".join(DAYS[d] for d in byday))
    end = rng.random()
    if end < 0.15:
        parts.append(f"COUNT={rng.randint(5, 400)}")
    elif end < 0.3:
        parts.append(f"UNTIL={(start + datetime.timedelta(days=rng.randint(30, 3000))).isoformat()}")
    return ";".join(parts), freq, interval, byday


def exceptions_of(rng, start, freq, interval, byday, minute):
    """Dates of 2027 on which the series likely falls, at its time of day."""
    out = []
    for _ in range(rng.randint(1, 6)):
        d = datetime.date(2027, 1, 1) + datetime.timedelta(days=rng.randrange(365))
        if freq == "DAILY":
            d += datetime.timedelta(days=(interval - (d - start).days % interval) % interval)
        elif freq == "WEEKLY":
            days = byday or [start.weekday()]
            while d.weekday() not in days:
                d += datetime.timedelta(days=1)
        elif freq == "MONTHLY":
            d = d.replace(day=min(start.day, 28))
        if d < start:
            continue
        out.append(d.isoformat() if minute is None else timed(d, minute))
    return sorted(set(out))


def quote(text):
    return text if text and ":" not in text and not text[0] in "[{!&*>|'\"" else "'" + text.replace("'", "''") + "'"


def event_note(rng, i, repeating):
    title = f"{rng.choice(WORDS)} {rng.choice(WORDS).lower()} {i}"
    all_day = rng.random() < 0.25
    if repeating:
        start = datetime.date(2019, 1, 1) + datetime.timedelta(days=rng.randrange(365 * 9))
    else:
        start = random_date(rng)
    minute = None if all_day else rng.randrange(7 * 4, 21 * 4) * 15
    lines = ["---", f"title: {quote(title)}"]
    rule = None
    if repeating:
        rule, freq, interval, byday = rule_of(rng, start)
        if byday and start.weekday() not in byday:
            start += datetime.timedelta(days=(byday[0] - start.weekday()) % 7)
    if all_day:
        lines.append(f"start: {start.isoformat()}")
        if rng.random() < 0.3:
            lines.append(f"end: {(start + datetime.timedelta(days=rng.randint(1, 3))).isoformat()}")
    else:
        lines.append(f"start: {timed(start, minute)}")
        length = rng.choice([15, 30, 30, 45, 60, 60, 90, 120])
        finish = datetime.datetime.combine(start, datetime.time()) + datetime.timedelta(minutes=minute + length)
        lines.append(f"end: {finish.date().isoformat()}T{finish.hour:02d}:{finish.minute:02d}")
    if rng.random() < 0.2:
        lines.append("tz: Europe/Berlin")
    if rule:
        lines.append(f"repeat: {rule}")
        if rng.random() < 0.2:
            ex = exceptions_of(rng, start, freq, interval, byday, minute)
            if ex:
                lines.append("exceptions: [" + ", ".join(ex) + "]")
    cal = rng.choice(CALENDARS)
    if cal:
        lines.append(f"calendar: {cal}")
    if rng.random() < 0.5:
        lines.append("reminders: [" + ", ".join(str(m) for m in sorted(rng.sample([5, 10, 15, 30, 60, 1440], rng.randint(1, 2)))) + "]")
    tags = rng.sample(TAGS, rng.randint(0, 3))
    if tags:
        lines.append("tags: [" + ", ".join(tags) + "]")
    if rng.random() < 0.3:
        lines.append(f"priority: {rng.choice(['low', 'medium', 'high'])}")
    if rng.random() < 0.5:
        lines.append(f"status: {rng.choice(['confirmed', 'confirmed', 'tentative', 'cancelled'])}")
    if rng.random() < 0.1:
        lines.append(f"note: 'Notes/{title}'")
    lines.append("---")
    lines.append("")
    lines.append(f"Agenda for {title.lower()}.")
    lines.append("")
    return start, title, "\n".join(lines)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("vault")
    ap.add_argument("--seed", type=int, default=28)
    ap.add_argument("--events", type=int, default=10000)
    ap.add_argument("--series", type=int, default=1000)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    dues, dated = add_due_and_dates(args.vault, rng)
    repeating = set(rng.sample(range(args.events), args.series))
    for i in range(args.events):
        start, title, text = event_note(rng, i, i in repeating)
        folder = os.path.join(args.vault, "Calendar", str(start.year))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"{start.isoformat()} {title}.md"), "w", encoding="utf-8") as fh:
            fh.write(text)
    print(f"{dues} due dates, {dated} dated task lines, {args.events} event notes ({args.series} repeating)")


if __name__ == "__main__":
    main()
