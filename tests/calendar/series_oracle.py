#!/usr/bin/python3
"""Series edits and bulk moves against two recurrence oracles.

    series_oracle.py <vellumtide-cli> <tests/node folder>

Each case writes a repeating event into a fresh vault, changes it through
`vellumtide-cli run` (a bulk move, a `this` or `following` edit, a `this`
or `following` delete) and reads the agenda of every touched note over a
year. The intended series is made from the oracles' expansion of the
original rule (dateutil and the rrule npm package, which must agree): its
occurrences shifted by the moved days, cut at the edited occurrence, or
without the deleted one. The agenda must equal it.

Exit 77 (skipped) when an oracle is missing.
"""
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
# The oracle runners of the core's recurrence test (it exits 77 itself when
# dateutil is missing).
sys.path.insert(0, os.path.join(HERE, "..", "..", "libs", "calendar", "tests", "oracle"))
import recurrence_oracle  # noqa: E402
from dateutil import rrule as dateutil_rrule  # noqa: E402

# name, rule, start, end, change, window
CASES = [
    ("weekly MO,WE,FR moved two days on", "FREQ=WEEKLY;BYDAY=MO,WE,FR", "2025-01-06T09:00", "2025-01-06T10:00",
     {"bulk_move": 2}),
    ("weekly TU,SU moved back three days", "FREQ=WEEKLY;BYDAY=TU,SU;UNTIL=2025-09-30", "2025-01-07T18:30",
     "2025-01-07T19:00", {"bulk_move": -3}),
    ("daily count moved a week on", "FREQ=DAILY;COUNT=40;INTERVAL=3", "2025-02-01", "2025-02-02",
     {"bulk_move": 7}),
    ("monthly until moved five days", "FREQ=MONTHLY;UNTIL=2025-11-20", "2025-01-10T08:00", None, {"bulk_move": 5}),
    ("every other week, this occurrence edited", "FREQ=WEEKLY;INTERVAL=2;BYDAY=TH", "2025-01-02T12:00",
     "2025-01-02T13:00", {"edit_this": "2025-03-13"}),
    ("weekly, following edited", "FREQ=WEEKLY;BYDAY=MO,TH", "2025-01-06T09:30", "2025-01-06T09:45",
     {"edit_following": "2025-04-17"}),
    ("daily count, following edited", "FREQ=DAILY;COUNT=50", "2025-03-01T07:00", None,
     {"edit_following": "2025-03-20"}),
    ("monthly on the 31st, following deleted", "FREQ=MONTHLY", "2025-01-31", None,
     {"delete_following": "2025-07-31"}),
    ("weekly until, this deleted", "FREQ=WEEKLY;UNTIL=2025-12-31", "2025-01-01T10:00", None, {"delete_this": "2025-06-04"}),
]
YEAR_FROM, YEAR_TO = "2025-01-01", "2025-12-31"


def stamp(t):
    return datetime.datetime(int(t[0:4]), int(t[5:7]), int(t[8:10]), int(t[11:13] or 0), int(t[14:16] or 0))


def text_of(d, timed):
    return d.strftime("%Y-%m-%dT%H:%M") if timed else d.strftime("%Y-%m-%d")


oracle_rule = recurrence_oracle.oracle_rule


def expand_both(node_dir, rule, start, after, before):
    """The occurrences of the rule from `start` between two datetimes, by both oracles."""
    by_dateutil = list(dateutil_rrule.rrulestr(oracle_rule(rule), dtstart=stamp(start)).between(after, before, inc=True))
    fmt = "%Y%m%dT%H%M%S"
    payload = [{"dtstart": stamp(start).strftime(fmt), "rrule": oracle_rule(rule), "exdates": [],
                "after": after.strftime(fmt), "before": before.strftime(fmt)}]
    by_rrule = [datetime.datetime.strptime(t, fmt) for t in recurrence_oracle.rrule_expand_all(node_dir, payload)[0]]
    if by_dateutil != by_rrule:
        sys.exit(f"the oracles disagree on {rule} from {start}: {by_dateutil} / {by_rrule}")
    return by_dateutil


class Vault:
    def __init__(self, cli):
        self.cli = cli
        self.dir = tempfile.mkdtemp(prefix="vt-series-oracle-")

    def write(self, rel, text):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)

    def run(self, command, params):
        r = subprocess.run([self.cli, "--vault", self.dir, "run", command, json.dumps(params)], capture_output=True,
                           text=True)
        if r.returncode != 0:
            raise RuntimeError(f"{command} {params}: {r.stderr.strip()}")
        return json.loads(r.stdout)

    def agenda_of(self, note_id, from_, to):
        result = self.run("calendar.agenda", {"from": from_, "to": to})
        return [it["start"] for g in result["groups"] for it in g["items"] if it["id"] == note_id]


def day_shift(d, days):
    return (datetime.date.fromisoformat(d) + datetime.timedelta(days=days)).isoformat()


def check(cli, node_dir, case):
    name, rule, start, end, change = case
    timed = len(start) > 10
    vault = Vault(cli)
    note = "Calendar/series.md"
    vault.write(note, "---\ntitle: Series\nstart: " + start + ("\nend: " + end if end else "") + "\nrepeat: " + rule +
                "\n---\n")
    after, before = stamp(YEAR_FROM), stamp(YEAR_TO) + datetime.timedelta(seconds=86399)
    original = [text_of(d, timed) for d in expand_both(node_dir, rule, start, after, before)]
    failures = []

    def expect(label, got, want):
        if got != want:
            failures.append(f"{name}: {label}\n  ours     {got}\n  intended {want}")

    if "bulk_move" in change:
        days = change["bulk_move"]
        vault.run("calendar.bulk", {"ids": [note], "action": "move", "days": days, "confirm": True})
        shift = datetime.timedelta(days=days)
        intended = [text_of(stamp(t) + shift, timed) for t in original]
        expect("moved series", vault.agenda_of(note, day_shift(YEAR_FROM, days), day_shift(YEAR_TO, days)), intended)
    elif "edit_this" in change or "delete_this" in change:
        at = change.get("edit_this") or change.get("delete_this")
        command = "calendar.edit" if "edit_this" in change else "calendar.delete"
        params = {"id": note, "scope": "this", "occurrence": at}
        if command == "calendar.edit":
            params["fields"] = {"title": "Changed"}
        result = vault.run(command, params)
        expect("series", vault.agenda_of(note, YEAR_FROM, YEAR_TO), [t for t in original if t[:10] != at])
        for created in result["created"]:
            expect("new note", vault.agenda_of(created, YEAR_FROM, YEAR_TO), [t for t in original if t[:10] == at])
    else:
        at = change.get("edit_following") or change.get("delete_following")
        command = "calendar.edit" if "edit_following" in change else "calendar.delete"
        params = {"id": note, "scope": "following", "occurrence": at}
        if command == "calendar.edit":
            params["fields"] = {"title": "Changed"}
        result = vault.run(command, params)
        expect("head", vault.agenda_of(note, YEAR_FROM, YEAR_TO), [t for t in original if t[:10] < at])
        if command == "calendar.edit":
            if len(result["created"]) != 1:
                failures.append(f"{name}: the edit created {result['created']}")
            else:
                expect("tail", vault.agenda_of(result["created"][0], YEAR_FROM, YEAR_TO),
                       [t for t in original if t[:10] >= at])
    shutil.rmtree(vault.dir, ignore_errors=True)
    return failures


def main():
    cli, node_dir = sys.argv[1:3]
    failures = []
    for case in CASES:
        failures += check(cli, node_dir, case)
    for f in failures:
        print(f)
    print(f"{len(CASES) - len({f.split(':')[0] for f in failures})} passed, {len({f.split(':')[0] for f in failures})} failed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
