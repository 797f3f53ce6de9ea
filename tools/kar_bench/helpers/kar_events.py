"""The events of a report run (JSON lines, as kar-bench report passes them on: its commands'
--json events, each of a unit tagged "unit", a "report" head, "report_unit" lines and a
"report_end" tail), read a line at a time into what the page shows. What the records hold
comes gathered by kar-bench (tools/kar_bench/views/unit_gathering.h), one "gathered" event a
unit: the fields' latest, least and greatest values; per alarm how often it rose, when first
and last, how long it stood in all and its last changes; per cause of lost rounds how many, the
first, the last and the latest rounds; the alarms standing at the last record, the gravest
first; the period of the records whose stamp can be right and what was odd about the unit's
clock; and the plot's series, reduced (kar_plotting). No record is read here."""
import json

import kar_plotting

LAST_CHANGES = 50
PLOT_COLUMNS = 720  # the report's plot is this many pixels wide
# kar-bench's exit status for a file of its own it cannot write (a history, a scenario): the
# bench's trouble, not the unit's
FILE_ERROR = 6


class FieldRow:
    def __init__(self, row):
        self.name, self.unit = row["name"], row["unit"]
        self.count, self.latest, self.min, self.max = (row["count"], row["latest"], row["min"],
                                                       row["max"])


class AlarmRow:
    """One alarm over the run, its standing time in all (total_s) reckoned; first_rose None
    when it stood at the first record already; gravity its rank (0 the gravest), danger a
    danger to the site."""

    def __init__(self, row):
        self.key, self.text, self.gloss, self.level = (row["key"], row["text"], row["gloss"],
                                                       row["level"])
        self.gravity, self.danger = row["gravity"], row["danger"]
        self.rises, self.at_first = row["rises"], row["at_first"]
        self.first_rose, self.last_rose = row["first_rose"], row["last_rose"]
        self.last_cleared, self.standing = row["last_cleared"], row["standing"]
        self.total_s = row["total_s"]
        self.changes = [tuple(change) for change in row["changes"]]


class LostRow:
    def __init__(self, row):
        self.cause, self.reason = row["cause"], row["reason"]
        self.count, self.first, self.last = row["count"], row["first"], row["last"]
        self.latest = row["latest"]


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
        self.fields = {}      # FieldRow by label
        self.alarms = {}      # AlarmRow by key, of the alarms that stood or rose
        self.alarms_known = False  # a record with known alarms came
        self.alarm_list = []  # the same, the gravest first, then by key (as kar-bench sends them)
        self.standing_at_end = []  # the alarm lines of the last record, the gravest first
        self.first_stamp = self.last_stamp = None  # of the records whose stamp can be right
        self.clock_notes = []  # (record, stamp, kind, text), the last LAST_CHANGES
        self.clock_count = {}  # kind ("back", "gap", "impossible") to how many
        self.cache = None     # the record reloaded from the history at the start
        self.lost = {}        # LostRow by cause
        self.lost_count = 0
        self.summary = None
        self.notes = []
        self.errors = []
        self.bench_errors = []  # of the errors, those of the bench's own files (exit 6)
        self.timeline = kar_plotting.Timeline()

    def gathered(self, line):
        self.records_count = line["records"]
        self.device_id = line.get("device_id")
        self.fields = {f["name"]: FieldRow(f) for f in line["fields"]}
        self.alarm_list = [AlarmRow(a) for a in line["alarms"]]
        self.alarms = {row.key: row for row in self.alarm_list}
        self.alarms_known = line["alarms_known"]
        self.standing_at_end = line["standing_at_end"]
        self.first_stamp, self.last_stamp = line["first_stamp"], line["last_stamp"]
        self.clock_notes = [tuple(note) for note in line["clock_notes"]]
        self.clock_count = line["clock_count"]
        self.lost = {row["cause"]: LostRow(row) for row in line["lost"]}
        self.lost_count = sum(row.count for row in self.lost.values())
        if line["timeline"] is not None:
            self.timeline = kar_plotting.timeline_of(line["timeline"])

    def alarm_rows(self):
        return self.alarm_list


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
    """The record reloaded from the history at the start; the others come gathered."""
    if line.get("source") == "cache":
        unit.cache = line


def on_gathered(run, unit, line):
    unit.gathered(line)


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
    "probe": on_probe, "verdict": on_verdict, "record": on_record, "summary": on_summary,
    "note": on_note, "error": on_error, "gathered": on_gathered,
}
# The events a report passes over on purpose: the alarm lines of the records and the lost rounds
# come gathered (kar-bench gathers them; a renderer fed them would see them here), the plug-in's
# own lines are no part of it, the alarms that rose or cleared are told from each record's own
# alarm lines instead (so that a report of histories, which has no such events, says the same), the line's summary is told
# from the units' own, a unit answering again after lost rounds from the lost rounds it counts,
# and the rest only other commands write. kar-bench's table of events
# (tools/kar_bench/views/events.h) is checked against these two, so that a new event is either
# read here or passed over knowingly.
SKIPPED = {
    "alarm", "lost", "alarm_raised", "alarm_cleared", "answers_again", "plugin_output", "line_summary", "control",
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
    return run
