"""The events of a report run (JSON lines, as kar-bench report passes them on: its commands'
--json events, each of a unit tagged "unit", a "report" head, "report_unit" lines and a
"report_end" tail), read a line at a time into what the page shows. Every table keeps a size
of its own whatever the length of the history: the fields' latest, least and greatest values;
per alarm how often it rose, when first and last, how long it stood in all and its last
changes; per cause of lost rounds how many, the first, the last and the latest rounds; and
the plot's series, reduced as they come (kar_plotting)."""
import collections
import json

import kar_plotting

LAST_CHANGES = 50
PLOT_COLUMNS = 720  # the report's plot is this many pixels wide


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

    def __init__(self, alarm, stamp, t, known):
        self.key = alarm["key"]
        self.text, self.gloss = alarm.get("text", ""), alarm.get("gloss", "")
        self.level = alarm.get("level")
        self.rises = 0
        self.at_first = not known  # it stood at the first record: its first rise is before it
        self.first_rose = self.last_rose = self.last_cleared = None
        self.standing_s = 0
        self.since = None  # seconds since it stands, while it does
        self.changes = collections.deque(maxlen=LAST_CHANGES)
        self.rise(stamp, t, known)

    def rise(self, stamp, t, known):
        self.since = t
        if known:
            self.rises += 1
            if not self.at_first:
                self.first_rose = self.first_rose or stamp
            self.last_rose = stamp
            self.changes.append((stamp, "rose"))
        else:
            self.changes.append((stamp, "set at the first record"))

    def clear(self, stamp, t):
        self.standing_s += max(t - self.since, 0) if t is not None and self.since is not None else 0
        self.since = None
        self.last_cleared = stamp
        self.changes.append((stamp, "cleared"))

    @property
    def standing(self):
        return self.since is not None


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
        self.cache = None     # the record reloaded from the history at the start
        self.lost = {}        # LostRow by cause
        self.lost_count = 0
        self.summary = None
        self.notes = []
        self.errors = []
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
        t = kar_plotting.seconds_of(stamp)
        if t is not None:
            self.timeline.record(t)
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
        self.pending = (line.get("round"), stamp, t, {}) if known else None

    def take_alarm(self, line):
        if self.pending is not None and self.pending[0] == line.get("round"):
            self.pending[3][line["key"]] = line

    def settle(self):
        """The alarms of the record before, once all of its alarm lines are in."""
        if self.pending is None:
            return
        _, stamp, t, now = self.pending
        self.pending = None
        for key, alarm in now.items():
            row = self.alarms.get(key)
            if row is None:
                self.alarms[key] = AlarmRow(alarm, stamp, t, self.alarms_known)
            elif not row.standing:
                row.rise(stamp, t, True)
        for key, row in self.alarms.items():
            if row.standing and key not in now:
                row.clear(stamp, t)
        if t is not None:
            self.timeline.alarms_set(t, now)
            self.last_known_t = t
        self.alarms_known = True

    def alarm_rows(self):
        rows = sorted(self.alarms.values(), key=lambda r: r.key)
        for row in rows:
            if isinstance(row, GatheredAlarm):
                continue
            row.total_s = row.standing_s
            if row.standing and row.since is not None and self.last_known_t is not None:
                row.total_s += max(self.last_known_t - row.since, 0)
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


def on_gathered(run, unit, line):
    """What kar-bench gathered of the unit's records (tools/kar_bench/views/unit_gathering.h):
    the tables as they are shown."""
    unit.records_count = line["records"]
    unit.device_id = line.get("device_id")
    unit.fields = {}
    for f in line["fields"]:
        row = FieldRow(f["name"], f["unit"])
        row.count, row.latest, row.min, row.max = f["count"], f["latest"], f["min"], f["max"]
        unit.fields[row.name] = (row, None)
    unit.alarms = {a["key"]: GatheredAlarm(a) for a in line["alarms"]}
    unit.lost, unit.lost_count = {}, 0
    for lost in line["lost"]:
        row = unit.lost[lost["cause"]] = LostRow(lost)
        row.count, row.first, row.last = lost["count"], lost["first"], lost["last"]
        row.latest = lost["latest"]
        unit.lost_count += row.count
    if line["timeline"] is not None:
        unit.timeline = kar_plotting.timeline_of(line["timeline"], PLOT_COLUMNS)


class GatheredAlarm:
    """An alarm's row as kar-bench gathered it: what AlarmRow keeps, its standing time in all
    (total_s) reckoned."""

    def __init__(self, row):
        self.key, self.text, self.gloss, self.level = (row["key"], row["text"], row["gloss"],
                                                       row["level"])
        self.rises, self.at_first = row["rises"], row["at_first"]
        self.first_rose, self.last_rose = row["first_rose"], row["last_rose"]
        self.last_cleared, self.standing = row["last_cleared"], row["standing"]
        self.total_s = row["total_s"]
        self.changes = [tuple(change) for change in row["changes"]]


def on_summary(run, unit, line):
    unit.summary = line


def on_note(run, unit, line):
    (unit.notes if unit else run.notes).append(line.get("text", ""))


def on_error(run, unit, line):
    (unit.errors if unit else run.errors).append(line.get("text", ""))


HANDLERS = {
    "report": on_report, "report_end": on_report_end, "report_unit": on_report_unit,
    "probe": on_probe, "verdict": on_verdict, "record": on_record, "alarm": on_alarm,
    "lost": on_lost, "summary": on_summary, "note": on_note, "error": on_error,
    "gathered": on_gathered,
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
