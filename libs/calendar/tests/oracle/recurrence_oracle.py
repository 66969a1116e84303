#!/usr/bin/python3
"""Compares our expansion of repeat rules with two independent oracles.

    recurrence_oracle.py <calendar_expand> <cases.json> <ambiguous.json> <tests/node folder>

Every case of the table is expanded by our core (calendar_expand), by the
dateutil package of this interpreter and by the rrule npm package; each
oracle runs once over the whole table. Our answer must equal both. Where the
two oracles disagree with each other the case must stand in the ambiguous
list, whose recorded answer (the one our rules give) ours must equal.

The differences our rules decide are applied to the oracle input:
  - UNTIL covers its whole day: the oracles get UNTIL=<date>T235959;
  - an exception removes the occurrence of its date whatever its time: the
    oracles get it at the series' own time of day;
  - the window is inclusive by date: the oracles get 00:00:00 to 23:59:59;
  - times are floating: naive datetimes for dateutil, pseudo-UTC for rrule;
  - weeks run Monday to Sunday: WKST=MO.
Years outside 1 to 9999 and the result and period caps are checked by the
unit tests only.

For a case with a cut, the split's head and tail occurrences together must
equal the series' occurrences, and the head and tail rules go to the oracles
as cases of their own.

Exit 77 (skipped) when an oracle is missing.
"""
import json
import os
import subprocess
import sys
import tempfile

try:
    from dateutil import rrule as dateutil_rrule
    import datetime
except ImportError:
    print("skipped: python3-dateutil is not installed (run scripts/install-test-deps)")
    sys.exit(77)


def oracle_time(text, hhmmss):
    """Our YYYY-MM-DD[THH:MM] as YYYYMMDDTHHMMSS, `hhmmss` for an all-day text."""
    date = text[:10].replace("-", "")
    if len(text) > 10:
        return date + "T" + text[11:13] + text[14:16] + "00"
    return date + "T" + hhmmss


def ours_time(t, timed):
    date = f"{t[0:4]}-{t[4:6]}-{t[6:8]}"
    return date + (f"T{t[9:11]}:{t[11:13]}" if timed else "")


def oracle_rule(canonical):
    parts = []
    for part in canonical.split(";"):
        key, value = part.split("=", 1)
        if key == "UNTIL":
            value = value.replace("-", "") + "T235959"
        parts.append(f"{key}={value}")
    parts.append("WKST=MO")
    return ";".join(parts)


def oracle_case(canonical, start, exceptions, from_, to):
    time_of_day = oracle_time(start, "000000")[9:]
    return {
        "dtstart": oracle_time(start, "000000"),
        "rrule": oracle_rule(canonical),
        "exdates": [x[:10].replace("-", "") + "T" + time_of_day for x in exceptions],
        "after": oracle_time(from_, "000000"),
        "before": oracle_time(to, "235959"),
    }


def parse_stamp(t):
    return datetime.datetime.strptime(t, "%Y%m%dT%H%M%S")


def dateutil_expand(c):
    start = parse_stamp(c["dtstart"])
    after, before = parse_stamp(c["after"]), parse_stamp(c["before"])
    if after > before:
        return []
    rules = dateutil_rrule.rruleset()
    rules.rrule(dateutil_rrule.rrulestr(c["rrule"], dtstart=start))
    for x in c["exdates"]:
        rules.exdate(parse_stamp(x))
    return [d.strftime("%Y%m%dT%H%M%S") for d in rules.between(after, before, inc=True)]


def rrule_expand_all(node_dir, inputs):
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "rrule_oracle.js")
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump(inputs, f)
        path = f.name
    try:
        run = subprocess.run(["node", script, node_dir, path], capture_output=True, text=True,
                             env={**os.environ, "TZ": "UTC"})
    finally:
        os.unlink(path)
    if run.returncode == 77:
        print(run.stdout.strip())
        sys.exit(77)
    if run.returncode != 0:
        sys.exit("rrule oracle failed: " + run.stderr)
    return json.loads(run.stdout)


def main():
    expand, cases_file, ambiguous_file, node_dir = sys.argv[1:5]
    with open(cases_file, encoding="utf-8") as f:
        cases = json.load(f)
    with open(ambiguous_file, encoding="utf-8") as f:
        ambiguous = {a["name"]: a for a in json.load(f)}
    run = subprocess.run([expand, cases_file], capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("calendar_expand failed: " + run.stderr)
    answers = json.loads(run.stdout)

    failures = []
    # (name, our occurrences, oracle input, timed)
    checks = []
    for c, a in zip(cases, answers):
        if "error" in a:
            failures.append(f"{c['name']}: our core refused the case: {a['error']}")
            continue
        if isinstance(a["occurrences"], dict):
            failures.append(f"{c['name']}: {a['occurrences']['error']}")
            continue
        timed = len(c["start"]) > 10
        checks.append((c["name"], a["occurrences"],
                       oracle_case(a["canonical"], c["start"], c["exceptions"], c["from"], c["to"]), timed))
        split = a.get("split")
        if split and "error" not in split:
            head, tail, series = split["head_occurrences"], split["tail_occurrences"], split["series"]
            if head + tail != series:
                failures.append(f"{c['name']}: split at {c['cut']}: head {head} + tail {tail} != series {series}")
            checks.append((c["name"] + " / head", head, oracle_case(split["head"], c["start"], [], c["from"], c["to"]),
                           timed))
            checks.append((c["name"] + " / tail", tail,
                           oracle_case(split["tail"], split["tail_start"], [], c["from"], c["to"]), timed))

    inputs = [oracle for _, _, oracle, _ in checks]
    by_rrule = rrule_expand_all(node_dir, inputs)
    seen_ambiguous = set()
    for (name, ours, oracle, timed), from_rrule in zip(checks, by_rrule):
        from_dateutil = [ours_time(t, timed) for t in dateutil_expand(oracle)]
        from_rrule = [ours_time(t, timed) for t in from_rrule]
        if from_dateutil != from_rrule:
            seen_ambiguous.add(name)
            known = ambiguous.get(name)
            if known is None:
                failures.append(f"{name}: the oracles disagree (dateutil {from_dateutil}, rrule {from_rrule}); "
                                f"ours {ours}: add it to the ambiguous list")
            elif known["answer"] != ours:
                failures.append(f"{name}: ours {ours} differs from the recorded answer {known['answer']}")
            continue
        if ours != from_dateutil:
            failures.append(f"{name}: {oracle}\n  ours   {ours}\n  oracle {from_dateutil}")
    for name in ambiguous:
        if name not in seen_ambiguous:
            failures.append(f"{name}: listed as ambiguous but the oracles agree")

    for f in failures[:50]:
        print(f)
    print(f"{len(checks) - len(failures)} passed, {len(failures)} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
