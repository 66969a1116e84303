#!/usr/bin/python3
"""Times dateutil on a benchmark workload: prints milliseconds per pass
(parse and expand every series over the window).

    dateutil_bench.py <tests/node folder, unused> <workload.json>
"""
import datetime
import json
import sys
import time

from dateutil import rrule


def stamp(t):
    return datetime.datetime(int(t[0:4]), int(t[5:7]), int(t[8:10]), int(t[11:13] or 0), int(t[14:16] or 0))


def rfc(rule):
    return ";".join("UNTIL=" + p[6:].replace("-", "") + "T235959" if p.startswith("UNTIL=") else p
                    for p in rule.split(";")) + ";WKST=MO"


def main():
    with open(sys.argv[2]) as f:
        w = json.load(f)
    after = stamp(w["from"])
    before = stamp(w["to"]) + datetime.timedelta(seconds=86399)
    series = [(rfc(s["rule"]), stamp(s["start"])) for s in w["series"]]

    def one_pass():
        n = 0
        for text, start in series:
            n += len(rrule.rrulestr(text, dtstart=start).between(after, before, inc=True))
        return n

    one_pass()
    passes, began = 0, time.perf_counter()
    while passes < 3 or time.perf_counter() - began < 1.0:
        one_pass()
        passes += 1
    print(f"{(time.perf_counter() - began) * 1000 / passes:.4f}")


main()
