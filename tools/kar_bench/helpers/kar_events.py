"""The events of a report run (JSON lines, as kar-bench report passes them on: its commands'
--json events, each of a unit tagged "unit", a "report" head, "report_unit" lines and a
"report_end" tail), read a line at a time into what the page shows. Every table keeps a size
of its own whatever the length of the history: the fields' latest, least and greatest values;
per alarm how often it rose, when first and last, how long it stood in all and its last
changes; per cause of lost rounds how many, the first, the last and the latest rounds; and
the plot's series, reduced as they come (kar_plotting)."""
import collections
import json
import re

import kar_plotting

LAST_CHANGES = 50
PLOT_COLUMNS = 720  # the report's plot is this many pixels wide
# kar-bench's exit status for a file of its own it cannot write (a history, a scenario): the
# bench's trouble, not the unit's
FILE_ERROR = 6
GRAVITY_OTHERS = 1 << 30  # an alarm line without a gravity ranks after every other


class FieldRow:
    def __init__(self, label, unit):
        self.name, self.unit = label, unit
        self.count = 0
        self.latest = self.min = self.max = None
        self.min_value = self.max_value = None

    def add(self, value, shown):
        self.latest = shown
        self.count += 1
        if self.min_value is None or value < self.min_value:
            self.min, self.min_value = shown, value
        if self.max_value is None or value > self.max_value:
            self.max, self.max_value = shown, value


class AlarmRow:
    """One alarm over the run: rose None when it stood at the first record already."""

    def __init__(self, alarm, stamp, known):
        self.key = alarm["key"]
        self.text, self.gloss = alarm.get("text", ""), alarm.get("gloss", "")
        self.level = alarm.get("level")
        self.gravity = alarm.get("gravity", GRAVITY_OTHERS)
        self.danger = bool(alarm.get("danger"))
        self.rises = 0
        self.at_first = not known  # it stood at the first record: its first rise is before it
        self.first_rose = self.last_rose = self.last_cleared = None
        self.standing_s = 0  # the time it stood, counted between records (counted_step)
        self.standing = False
        self.changes = collections.deque(maxlen=LAST_CHANGES)
        self.rise(stamp, known)

    def rise(self, stamp, known):
        self.standing = True
        if known:
            self.rises += 1
            if not self.at_first:
                self.first_rose = self.first_rose or stamp
            self.last_rose = stamp
            self.changes.append((stamp, "rose"))
        else:
            self.changes.append((stamp, "set at the first record"))

    def clear(self, stamp):
        self.standing = False
        self.last_cleared = stamp
        self.changes.append((stamp, "cleared"))


def counted_step(before, t, clock):
    """The seconds an alarm that stood at the record before stood until this one: none across
    a gap or a step back of the unit's clock, nor to or from a stamp that cannot be right."""
    if before is None or t is None or clock in ("gap", "back", "impossible"):
        return 0
    return max(t - before, 0)


def key_order(key):
    """KAR_2 before KAR_10: the numbers in a key compared as numbers."""
    return [(0, int(part), "") if part.isdigit() else (1, 0, part)
            for part in re.split(r"(\d+)", key)]


def alarm_order(row):
    """The gravest first (fire, smoke, water, the mains, as kar-bench ranks them), then by key."""
    return (row.gravity, key_order(row.key))


class LostRow:
    def __init__(self, lost):
        self.cause, self.reason = lost.get("cause", ""), lost.get("reason", "")
        self.count = 0
        self.first = self.last = None
        self.latest = collections.deque(maxlen=LAST_CHANGES)

    def add(self, round_):
        self.count += 1
        if self.first is None:
            self.first = round_
        self.last = round_
        self.latest.append(round_)


class Unit:
    """What the events tell of one unit."""

    def __init__(self, index):
        self.index = index
        self.address = self.data_id = self.port = self.baud = None
        self.history = self.file = self.ver = None
        self.probes = []      # the poll requests' probe events
        self.controls = []    # the setpoint requests' probe events
        self.probe_verdict = None
        self.records_count = 0
        self.device_id = None  # of the first record
        self.fields = {}      # (FieldRow, its series) by label
        self.alarms = {}      # AlarmRow by key, of the alarms that stood or rose
        self.alarms_known = False  # a record with alarm reports was read
        self.pending = None   # the last record's (stamp, seconds, keys set) while its alarms come
        self.last_known_t = None
        self.first_stamp = self.last_stamp = None  # of the records whose stamp can be right
        self.clock_notes = collections.deque(maxlen=LAST_CHANGES)  # (round, stamp, kind, text)
        self.clock_count = collections.Counter()  # kind to how many
        self.standing_at_end = []  # the alarm lines of the last record, the gravest first
        self.cache = None     # the record reloaded from the history at the start
        self.lost = {}        # LostRow by cause
        self.lost_count = 0
        self.summary = None
        self.notes = []
        self.errors = []
        self.bench_errors = []  # of the errors, those of the bench's own files (exit 6)
        self.timeline = kar_plotting.Timeline(PLOT_COLUMNS)

    def take_record(self, line):
        if self.pending is not None:
            self.settle()
        self.records_count += 1
        fields = line.get("fields", [])
        if self.device_id is None:
            self.device_id = next((f["value"] for f in fields if f.get("name") == "device_id"),
                                  None)
        stamp = line.get("stamp", "")
        clock = self.take_clock(line, stamp)
        t = kar_plotting.seconds_of(stamp) if clock != "impossible" else None
        if t is not None:
            self.timeline.record(t, broken=clock in ("gap", "back"))
        elif clock == "impossible":
            self.timeline.leave_off(stamp)
        limit = self.timeline.limit
        for field in fields:
            label = field.get("label")
            if label is None:
                continue
            column = self.fields.get(label)
            if column is None:
                unit = field.get("unit", "")
                column = self.fields[label] = (FieldRow(label, unit),
                                               self.timeline.series_of(label, unit))
            value = field["scaled"]
            column[0].add(value, field["shown"])
            if t is not None:
                column[1].add(t, value, limit)
        # None when the record came without alarm reports, so that nothing is known of them; a
        # stored record carries its alarm bits, and its alarm lines are those set
        known = line.get("alarms_reported") or line.get("source") == "history"
        self.pending = (line.get("round"), stamp, t, {}, clock) if known else None

    def take_alarm(self, line):
        if self.pending is not None and self.pending[0] == line.get("round"):
            self.pending[3][line["key"]] = line

    def settle(self):
        """The alarms of the record before, once all of its alarm lines are in."""
        if self.pending is None:
            return
        _, stamp, t, now, clock = self.pending
        self.pending = None
        step = counted_step(self.last_known_t, t, clock)
        for key, row in self.alarms.items():
            if row.standing:
                row.standing_s += step
        for key, alarm in now.items():
            row = self.alarms.get(key)
            if row is None:
                self.alarms[key] = AlarmRow(alarm, stamp, self.alarms_known)
            elif not row.standing:
                row.rise(stamp, True)
        for key, row in self.alarms.items():
            if row.standing and key not in now:
                row.clear(stamp)
        self.standing_at_end = sorted(now.values(), key=lambda a: (
            a.get("gravity", GRAVITY_OTHERS), key_order(a["key"])))
        if t is not None:
            self.timeline.alarms_set(t, now)
            self.last_known_t = t
        self.alarms_known = True

    def take_clock(self, line, stamp):
        """What kar-bench found odd about the record's stamp ("back", "gap", "impossible", or
        None), kept for the page; and the period of the records whose stamp can be right."""
        clock = line.get("clock")
        if clock:
            self.clock_count[clock] += 1
            self.clock_notes.append((line.get("round"), stamp, clock, line.get("clock_note", "")))
        if clock != "impossible" and kar_plotting.seconds_of(stamp) is not None:
            self.first_stamp = self.first_stamp or stamp
            self.last_stamp = stamp
        return clock

    def alarm_rows(self):
        rows = sorted(self.alarms.values(), key=alarm_order)
        for row in rows:
            row.total_s = row.standing_s
        return rows

    def take_lost(self, line):
        cause = line.get("cause", "")
        row = self.lost.get(cause)
        if row is None:
            row = self.lost[cause] = LostRow(line)
        row.add(line.get("round"))
        self.lost_count += 1


class Run:
    def __init__(self):
        self.head = {}
        self.end = {}
        self.units = {}
        self.notes = []   # the line's, of no unit
        self.errors = []

    def unit(self, index):
        if index not in self.units:
            self.units[index] = Unit(index)
        return self.units[index]


def on_report(run, unit, line):
    run.head = line


def on_report_end(run, unit, line):
    run.end = line


def on_report_unit(run, unit, line):
    unit.address = line.get("address")
    unit.data_id = line.get("data_id")
    unit.port = line.get("port")
    unit.baud = line.get("baud")
    unit.history = line.get("history") or None
    unit.file = line.get("file")


def on_probe(run, unit, line):
    if "control_code" in line:
        unit.controls.append(line)
        return
    unit.probes.append(line)
    if unit.ver is None and "ver" in line:
        unit.ver = line["ver"]


def on_verdict(run, unit, line):
    unit.probe_verdict = line


def on_record(run, unit, line):
    if line.get("source") == "cache":
        unit.cache = line
    else:
        unit.take_record(line)


def on_alarm(run, unit, line):
    unit.take_alarm(line)


def on_lost(run, unit, line):
    unit.take_lost(line)


def on_summary(run, unit, line):
    unit.summary = line


def on_note(run, unit, line):
    (unit.notes if unit else run.notes).append(line.get("text", ""))


def on_error(run, unit, line):
    (unit.errors if unit else run.errors).append(line.get("text", ""))
    if unit and line.get("status") == FILE_ERROR:
        unit.bench_errors.append(line.get("text", ""))


HANDLERS = {
    "report": on_report, "report_end": on_report_end, "report_unit": on_report_unit,
    "probe": on_probe, "verdict": on_verdict, "record": on_record, "alarm": on_alarm,
    "lost": on_lost, "summary": on_summary, "note": on_note, "error": on_error,
}
# The events a report passes over on purpose: the plug-in's own lines are no part of it, the
# alarms that rose or cleared are told from each record's own alarm lines instead (so that a
# report of histories, which has no such events, says the same), the line's summary is told
# from the units' own, a unit answering again after lost rounds from the lost rounds it counts,
# and the rest only other commands write. kar-bench's table of events
# (tools/kar_bench/views/events.h) is checked against these two, so that a new event is either
# read here or passed over knowingly.
SKIPPED = {
    "alarm_raised", "alarm_cleared", "answers_again", "plugin_output", "line_summary", "control",
    "control_check", "signal", "unit", "scan", "port", "settings",
}


def read_run(lines):
    run = Run()
    loads = json.loads
    for text in lines:
        if not text.strip():
            continue
        line = loads(text)
        handler = HANDLERS.get(line.get("event"))
        if handler is None:
            continue
        unit = run.unit(line["unit"]) if "unit" in line else None
        handler(run, unit, line)
    for unit in run.units.values():
        unit.settle()
    return run
