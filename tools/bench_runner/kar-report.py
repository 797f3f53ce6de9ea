#!/usr/bin/python3
"""Renders the commissioning report of kar-bench: the events of a report run (JSON lines, as
kar-bench report writes them: its commands' --json events, each of a unit tagged "unit", with a
"report" head, "report_unit" lines and a "report_end" tail) into one self-contained HTML file:
styles inline, the plots as SVG images inline, no script, nothing fetched.

usage: kar-report.py EVENTS OUT.html [UNITS.txt]
       kar-report.py --check     whether jinja2 and matplotlib are there

UNITS.txt (a live report): a line per unit, its verdict and what the unit says, for the
terminal.

Exit status: 0 written (every unit fit, or a report of histories, which gives no verdict),
2 bad arguments, 3 jinja2 or matplotlib missing, 4 the file cannot be written, 5 written and a
unit is not fit."""
import base64
import datetime
import io
import json
import signal
import sys

# A stop ends it at once, with no trace: kar-bench passes one on and says what is left.
signal.signal(signal.SIGINT, signal.SIG_DFL)

NOT_FIT = 5

# --- The events, read by name in this one place -------------------------------------------


class Record:
    """One published record: its round, its stamp, its mapped fields and the alarms set."""

    def __init__(self, line):
        self.round = line.get("round", 0)
        self.stamp = line.get("stamp", "")
        # mapped fields only: label, unit, scaled value and the value as kar-bench shows it
        self.fields = [f for f in line.get("fields", []) if "label" in f]
        self.device_id = next((f["value"] for f in line.get("fields", [])
                               if f.get("name") == "device_id"), None)
        # None when the record came without alarm reports, so that nothing is known of them
        self.alarms = [] if line.get("alarms_reported") else None


class Unit:
    """What the events tell of one unit."""

    def __init__(self, index):
        self.index = index
        self.address = None
        self.data_id = None
        self.port = None
        self.baud = None
        self.history = None
        self.file = None
        self.ver = None
        self.probes = []      # the poll requests' probe events
        self.controls = []    # the setpoint requests' probe events
        self.probe_verdict = None
        self.records = []     # Record, poll or history, in order
        self.cache = None     # the record reloaded from the history at the start
        self.lost = []        # lost events
        self.summary = None
        self.notes = []
        self.errors = []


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
    record = Record(line)
    if line.get("source") == "cache":
        unit.cache = record
    else:
        unit.records.append(record)


def on_alarm(run, unit, line):
    # the alarms set follow their record, one line each
    if unit.records and unit.records[-1].alarms is not None and \
            unit.records[-1].round == line.get("round"):
        unit.records[-1].alarms.append(line)


def on_lost(run, unit, line):
    unit.lost.append(line)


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
}
# Every other event is passed over: the plug-in's own lines are no part of a report, and the
# alarms that rose or cleared are told from each record's own alarm lines instead, so that a
# report of histories, which has no such events, says the same.


def read_run(lines):
    run = Run()
    for text in lines:
        if not text.strip():
            continue
        line = json.loads(text)
        name = line.get("event")
        handler = HANDLERS.get(name)
        if handler is None:
            continue
        unit = run.unit(line["unit"]) if "unit" in line else None
        handler(run, unit, line)
    return run


# --- What the report says of a unit -------------------------------------------------------


def field_table(unit):
    """Each mapped field with its latest value and its least and greatest over the run."""
    table = {}
    for record in unit.records:
        for field in record.fields:
            row = table.setdefault(field["label"], {"name": field["label"],
                                                    "unit": field.get("unit", ""),
                                                    "count": 0})
            value, shown = field["scaled"], field["shown"]
            row["latest"] = shown
            row["count"] += 1
            if "min" not in row or value < row["min_value"]:
                row["min"], row["min_value"] = shown, value
            if "max" not in row or value > row["max_value"]:
                row["max"], row["max_value"] = shown, value
    return list(table.values())


def alarm_table(unit):
    """Each alarm that stood at the first record or rose later, with when it rose and cleared."""
    rows, open_rows, known = [], {}, False
    for record in unit.records:
        if record.alarms is None:
            continue
        now = {alarm["key"]: alarm for alarm in record.alarms}
        for key, alarm in now.items():
            if key not in open_rows:
                row = {"key": key, "text": alarm.get("text", ""), "gloss": alarm.get("gloss", ""),
                       "level": alarm.get("level"),
                       "rose": record.stamp if known else None, "cleared": None}
                rows.append(row)
                open_rows[key] = row
        for key in [k for k in open_rows if k not in now]:
            open_rows.pop(key)["cleared"] = record.stamp
        known = True
    return rows


def lost_table(unit):
    """The lost rounds by cause, with their rounds and the first story told."""
    causes = {}
    for lost in unit.lost:
        row = causes.setdefault(lost.get("cause", ""), {"cause": lost.get("cause", ""),
                                                        "rounds": [],
                                                        "reason": lost.get("reason", "")})
        row["rounds"].append(lost.get("round"))
    return list(causes.values())


def fit_reasons(run, unit):
    """Why the unit is not fit; empty when it is: every request taken, no lost round, each
    setpoint request carried out when asked for, and records published."""
    reasons = list(unit.errors)
    if not unit.probes:
        reasons.append("not probed")
    # requests that failed alike are named together: "CID2 0x42, 0x43: no reply within 600 ms"
    failed = {}
    for probe in unit.probes:
        if not probe.get("good"):
            failed.setdefault(probe.get("verdict"), []).append(probe.get("request"))
    for verdict, requests in failed.items():
        reasons.append("CID2 %s: %s" % (", ".join(requests), verdict))
    if run.head.get("with_control"):
        if not unit.controls:
            reasons.append("the setpoint requests were not tried")
        for control in unit.controls:
            if not control.get("good"):
                reasons.append("control code %s: %s" % (control.get("control_code"),
                                                        control.get("verdict")))
    if unit.lost:
        reasons.append("%d of %d rounds lost" % (len(unit.lost), rounds_run(unit)))
    if not unit.records:
        reasons.append("no record published")
    return reasons


def rounds_run(unit):
    if unit.summary is not None:
        return unit.summary.get("rounds", 0)
    return len(unit.records) + len(unit.lost)


def data_id(unit):
    if unit.data_id is not None:
        return unit.data_id
    return unit.records[0].device_id if unit.records else None


# --- The plot: the mapped values over the run, one panel per unit of measure --------------


def plot_uri(unit):
    """The unit's plot as an SVG image in a data: URI; None when there is nothing to draw."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    series = {}
    for record in unit.records:
        try:
            when = datetime.datetime.strptime(record.stamp, "%Y-%m-%d %H:%M:%S")
        except ValueError:
            continue
        for field in record.fields:
            series.setdefault(field.get("unit", ""), {}).setdefault(
                field["label"], []).append((when, field["scaled"]))
    if not series:
        return None
    plt.rcParams["svg.hashsalt"] = "kar-report"  # the same drawing for the same data
    fig = plt.figure(figsize=(7.2, 1.6 + 1.5 * len(series)), dpi=100)
    axes = fig.subplots(len(series), 1, sharex=True, squeeze=False)[:, 0]
    for ax, (measure, fields) in zip(axes, series.items()):
        for label, points in fields.items():
            # a "$" would start mathtext, and a leading "_" hides the line from the legend
            ax.plot([p[0] for p in points], [p[1] for p in points], marker=".",
                    label=label.replace("$", r"\$").lstrip("_") or "?")
        ax.set_ylabel(measure.replace("$", r"\$") or "value")
        ax.grid(True, alpha=0.3)
        ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize="small", frameon=False)
    fig.autofmt_xdate()
    fig.tight_layout()
    out = io.BytesIO()
    fig.savefig(out, format="svg", metadata={"Date": None})
    plt.close(fig)
    return "data:image/svg+xml;base64," + base64.b64encode(out.getvalue()).decode("ascii")


# --- The page ------------------------------------------------------------------------------

TEMPLATE = r"""<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta http-equiv="Content-Security-Policy" content="default-src 'none'; style-src 'unsafe-inline'; img-src data:">
<meta name="generator" content="kar-bench report">
<title>Commissioning report{% if head.site %}: {{ head.site }}{% endif %}</title>
<style>
@page { size: A4; margin: 14mm 12mm; }
/* the alarm texts are Chinese: a CJK face where the reader's machine has one */
body { font-family: "DejaVu Sans", "Noto Sans CJK SC", "WenQuanYi Micro Hei", "Droid Sans Fallback",
       sans-serif; font-size: 10pt; color: #111;
       max-width: 190mm; margin: 0 auto; }
h1 { font-size: 16pt; margin: 0 0 4mm; }
h2 { font-size: 13pt; margin: 0 0 3mm; }
h3 { font-size: 11pt; margin: 5mm 0 2mm; }
table { border-collapse: collapse; margin-bottom: 2mm; }
th, td { border: 1px solid #aaa; padding: 1mm 2mm; text-align: left; vertical-align: top; }
th { background: #eee; }
td.num { text-align: right; }
.fit { color: #05620f; font-weight: bold; }
.notfit { color: #a40000; font-weight: bold; }
.muted { color: #555; }
.alert { border: 1px solid #a40000; padding: 2mm; margin: 3mm 0; }
section.unit { break-before: page; page-break-before: always; }
img.plot { width: 100%; }
code { white-space: nowrap; }
</style>
</head>
<body>
<header>
<h1>Commissioning report</h1>
<table>
<tr><th>Site</th><td>{{ head.site or "(not given)" }}</td></tr>
<tr><th>Date and time</th><td>{{ head.started }}{% if end.ended %} to {{ end.ended }}{% endif %}</td></tr>
<tr><th>kar-bench</th><td>{{ head.bench }}</td></tr>
{% if head.live %}
<tr><th>kar.so loaded</th><td>{{ head.plugin.path }}<br>GNU build id {{ head.plugin.build_id or "none" }}</td></tr>
<tr><th>Line</th><td>{{ head.port }} at {{ head.baud }} baud, reply time-out {{ head.reply_timeout_ms }} ms; {{ head.rounds }} poll rounds{% if head.with_control %}, setpoint requests with each unit's own setpoints{% endif %}</td></tr>
{% if head.settings %}<tr><th>Settings</th><td>{{ head.settings }}</td></tr>{% endif %}
{% endif %}
{% if head.fields %}<tr><th>Field map</th><td>{{ head.fields }}</td></tr>{% endif %}
</table>
{% if end.interrupted %}<p class="alert">The run was interrupted: this report holds what was done until then.</p>{% endif %}
{% for error in run.errors %}<p class="alert">{{ error }}</p>{% endfor %}
{% if not head.live %}
<p class="alert">This report was made from stored histories, without a line: it holds what
their records hold (fields, alarms, plot). The probe, the control checks, lost rounds and
the fit verdict need a live run (<code>kar-bench --port PATH report</code>).</p>
{% endif %}
<h3>Units</h3>
<ul>
{% for u in units %}
<li>{{ u.title }}{% if head.live %}: {% if u.fit %}<span class="fit">fit</span>{% else %}<span class="notfit">not fit</span> ({{ u.reasons | join("; ") }}){% endif %}{% if u.says %}; the unit says: {{ u.says }}{% endif %}{% endif %}</li>
{% endfor %}
</ul>
{% for note in run.notes %}<p class="muted">{{ note }}</p>{% endfor %}
</header>

{% for u in units %}
<section class="unit">
<h2>{{ u.title }}</h2>
<table>
<tr><th>Address</th><td>{{ u.unit.address if u.unit.address is not none else "(not in the file)" }}</td>
    <th>VER</th><td>{{ u.unit.ver or ("needs a live run" if not head.live else "no reply") }}</td>
    <th>Data id</th><td>{{ u.data_id if u.data_id is not none else "" }}</td></tr>
<tr><th>Port</th><td colspan="3">{{ u.unit.port or "" }}</td>
    <th>Speed</th><td>{% if u.unit.baud %}{{ u.unit.baud }} baud{% endif %}</td></tr>
{% if u.unit.history or u.unit.file %}<tr><th>History</th><td colspan="5">{{ u.unit.history or u.unit.file }}</td></tr>{% endif %}
</table>
{% if head.live %}
<p>Verdict: {% if u.fit %}<span class="fit">fit</span>{% else %}<span class="notfit">not fit</span>: {{ u.reasons | join("; ") }}{% endif %}</p>
{% if u.says %}<p>What the unit says: {{ u.says }}</p>{% endif %}
{% endif %}
{% for error in u.unit.errors %}<p class="alert">{{ error }}</p>{% endfor %}

{% if head.live %}
<h3>Probe: each poll request once</h3>
{% if u.unit.probes %}
<table>
<tr><th>CID2</th><th>RTN</th><th>INFO</th><th>taken</th><th>latency</th><th>verdict</th></tr>
{% for p in u.unit.probes %}
<tr><td>{{ p.request }}</td><td>{{ p.rtn or "" }}</td>
<td class="num">{% if p.info_bytes is defined %}{{ p.info_bytes }} bytes{% endif %}</td>
<td>{% if p.taken is defined %}{{ "yes" if p.taken else "no" }}{% endif %}</td>
<td class="num">{% if p.latency_ms is defined %}{{ p.latency_ms }} ms{% endif %}{% if p.echo %}, echo{% endif %}</td>
<td>{{ p.verdict }}</td></tr>
{% endfor %}
</table>
{% if u.unit.probe_verdict %}<p>{{ u.unit.probe_verdict.text }}</p>{% endif %}
{% else %}<p class="muted">Not probed.</p>{% endif %}
{% endif %}

<h3>Fields{% if u.records_count %} over {{ u.records_count }} record{{ "s" if u.records_count != 1 }}{% endif %}</h3>
{% if u.fields %}
<table>
<tr><th>field</th><th>latest</th><th>minimum</th><th>maximum</th></tr>
{% for f in u.fields %}
<tr><td>{{ f.name }}</td><td class="num">{{ f.latest }}</td><td class="num">{{ f.min }}</td><td class="num">{{ f.max }}</td></tr>
{% endfor %}
</table>
{% else %}<p class="muted">No record published.</p>{% endif %}

<h3>Alarms</h3>
{% if u.alarms %}
<table>
<tr><th>key</th><th>alarm</th><th>level</th><th>rose</th><th>cleared</th></tr>
{% for a in u.alarms %}
<tr><td>{{ a.key }}</td><td>{{ a.text }}{% if a.gloss %} ({{ a.gloss }}){% endif %}</td>
<td class="num">{{ a.level if a.level is not none else "" }}</td>
<td>{{ a.rose or "set at the first record" }}</td><td>{{ a.cleared or "still set" }}</td></tr>
{% endfor %}
</table>
{% else %}<p class="muted">{{ "No alarm set." if u.records_count else "No record, so nothing is known of the alarms." }}</p>{% endif %}

{% if head.live %}
<h3>Lost rounds</h3>
{% if u.lost %}
<table>
<tr><th>cause</th><th>rounds</th><th>which</th><th>what happened (first)</th></tr>
{% for l in u.lost %}
<tr><td>{{ l.cause }}</td><td class="num">{{ l.rounds | length }}</td><td>{{ l.rounds | join(", ") }}</td><td>{{ l.reason }}</td></tr>
{% endfor %}
</table>
{% else %}<p>None{% if u.rounds %} of {{ u.rounds }} rounds{% endif %}.</p>{% endif %}

<h3>Control checks</h3>
{% if u.unit.controls %}
<table>
<tr><th>control code</th><th>CID2</th><th>outcome</th></tr>
{% for c in u.unit.controls %}
<tr><td>{{ c.control_code }}</td><td>{{ c.request }}</td><td>{{ c.verdict }}</td></tr>
{% endfor %}
</table>
<p class="muted">Each unit's own setpoints, as it reported them, were written back; switching is never tried.</p>
{% elif head.with_control %}<p class="notfit">Not tried: the unit's setpoints were not read.</p>
{% else %}<p class="muted">Not asked for (--with-control).</p>{% endif %}
{% endif %}

{% for note in u.unit.notes %}<p class="muted">{{ note }}</p>{% endfor %}

{% if u.plot %}
<h3>Plot</h3>
<img class="plot" alt="the mapped values over the run" src="{{ u.plot }}">
{% endif %}
</section>
{% endfor %}
</body>
</html>
"""


def unit_title(unit):
    if unit.address is not None:
        return "Unit at address %s" % unit.address
    return "Unit of %s" % (unit.file or "unit %d" % unit.index)


def unit_says(unit):
    """What the unit itself says beside the line's verdict, as its probe found it; None when
    the probe did not tell."""
    state = (unit.probe_verdict or {}).get("unit_state") or {}
    return state.get("text")


def terminal_line(unit):
    """"Unit at address 1: fit; the unit says: ...": a live report's line for the terminal."""
    verdict = "fit" if unit["fit"] else "not fit (%s)" % "; ".join(unit["reasons"])
    says = "; the unit says: %s" % unit["says"] if unit["says"] else ""
    return "%s: %s%s" % (unit["title"], verdict, says)


def page(run):
    units = []
    for index in sorted(run.units):
        unit = run.units[index]
        reasons = fit_reasons(run, unit)
        units.append({
            "unit": unit, "title": unit_title(unit), "data_id": data_id(unit),
            "fit": not reasons, "reasons": reasons, "fields": field_table(unit),
            "alarms": alarm_table(unit), "lost": lost_table(unit), "rounds": rounds_run(unit),
            "records_count": len(unit.records), "plot": plot_uri(unit),
            "says": unit_says(unit),
        })
    return units


def main(argv):
    try:
        import jinja2
        import matplotlib  # noqa: F401  (the plots)
    except ImportError:
        return 3
    if argv[1:] == ["--check"]:
        return 0
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        run = read_run(f)
    units = page(run)
    environment = jinja2.Environment(autoescape=True, undefined=jinja2.ChainableUndefined,
                                     trim_blocks=True, lstrip_blocks=True)
    html = environment.from_string(TEMPLATE).render(
        head=run.head, end=run.end, run=run, units=units)
    try:
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write(html)
        if len(argv) == 4:
            with open(argv[3], "w", encoding="utf-8") as f:
                for unit in units if run.head.get("live") else []:
                    f.write(terminal_line(unit) + "\n")
    except OSError as error:
        print("kar-report: %s" % error, file=sys.stderr)
        return 4
    if run.head.get("live") and not all(u["fit"] for u in units):
        return NOT_FIT
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
