#!/usr/bin/python3
"""Times python3-icalendar on a benchmark file: prints the milliseconds of one
pass that parses the text and reads every event's fields.

    icalendar_bench.py <file>
"""
import sys
import time

import icalendar

text = open(sys.argv[1], "rb").read()
t0 = time.perf_counter()
cal = icalendar.Calendar.from_ical(text)
n = 0
for ev in cal.walk("VEVENT"):
    got = [ev.get("UID"), ev.get("SUMMARY"), ev.decoded("DTSTART", None), ev.decoded("DTEND", None), ev.get("RRULE"),
           ev.get("EXDATE"), ev.get("CATEGORIES"), ev.get("STATUS"), ev.get("PRIORITY"), ev.get("URL"),
           [a.get("TRIGGER") for a in ev.walk("VALARM")]]
    n += len(got)
print(f"{(time.perf_counter() - t0) * 1000:.3f}")
