"""The verdicts of a live report on each unit, from all the evidence: the line's (whether the
unit works with the plug-in, and why not) and, with the same weight beside it, the unit's own
state (the alarms standing at the run's end, the gravest first). A unit is not judged when the
run was stopped or the bench's own files failed it: that is no evidence on the unit."""

# the line's verdicts
FIT, NOT_FIT, NOT_JUDGED = "fit", "not fit", "not judged"
# how grave the unit's state is, for its colour: nothing standing, alarms, a danger among them
CLEAR, STANDING, DANGER = "clear", "standing", "danger"
NAMED_ALARMS = 3  # the unit's line names this many alarms standing, the gravest first


def line_verdict(run, unit):
    """(verdict, reasons, notes): FIT, NOT_FIT or NOT_JUDGED; why not fit or why not judged;
    and what was seen that does not make it not fit (a one-off fault at the probe)."""
    if run.end.get("interrupted"):
        return NOT_JUDGED, ["stopped after %d of %d rounds" % (
            rounds_done(unit), run.head.get("rounds", 0))], []
    if unit.bench_errors:
        return NOT_JUDGED, ["the bench's own trouble, not the unit's: %s" % "; ".join(
            unit.bench_errors)], []
    reasons = list(unit.errors)
    notes = []
    if not unit.probes:
        reasons.append("not probed")
    failed = {}
    for probe in unit.probes:
        if not probe.get("good"):
            failed.setdefault(probe.get("verdict"), []).append(probe.get("request"))
    if failed and rounds_all_published(unit):
        notes += [probe_fault_passed(requests, verdict, rounds_done(unit))
                  for verdict, requests in failed.items()]
    else:
        # requests that failed alike are named together: "CID2 0x42, 0x43: no reply within 600 ms"
        reasons += ["CID2 %s: %s" % (", ".join(requests), verdict)
                    for verdict, requests in failed.items()]
    if run.head.get("with_control"):
        if not unit.controls:
            reasons.append("the setpoint requests were not tried")
        for control in unit.controls:
            if not control.get("good"):
                reasons.append("control code %s: %s" % (control.get("control_code"),
                                                        control.get("verdict")))
    if unit.lost_count:
        reasons.append("%d of %d rounds lost" % (unit.lost_count, rounds_run(unit)))
    if not unit.records_count:
        reasons.append("no record published")
    return (NOT_FIT if reasons else FIT), reasons, notes


def rounds_all_published(unit):
    """Every round after the probe published, and there was one at least."""
    done = rounds_done(unit)
    published = unit.summary.get("published", 0) if unit.summary is not None else 0
    return done > 0 and not unit.lost_count and published >= done


def probe_fault_passed(requests, verdict, rounds):
    """"one CID2 0x85 reply at the probe was not taken (...); the 3 rounds after it published"."""
    which = "CID2 %s" % ", ".join(requests)
    if verdict.startswith("not taken"):
        fault = "one %s reply at the probe was %s" % (which, verdict)
    else:
        fault = "one %s request at the probe: %s" % (which, verdict)
    return "%s; the %d round%s after it published" % (fault, rounds, "s" if rounds != 1 else "")


def rounds_run(unit):
    if unit.summary is not None:
        return unit.summary.get("rounds", 0)
    return unit.records_count + unit.lost_count


def rounds_done(unit):
    """The rounds that ran whole (a round cut by a stop is not one)."""
    if unit.summary is not None:
        return unit.summary.get("rounds", 0) - unit.summary.get("interrupted", 0)
    return unit.records_count + unit.lost_count


def unit_state(unit):
    """(text, gravity): the alarms standing at the run's end (its last record), the gravest
    first; with the probe's, where it told one, as the state at the start."""
    start = ((unit.probe_verdict or {}).get("unit_state") or {}).get("text")
    if unit.records_count and unit.alarms_known:
        standing = unit.standing_at_end
        if not standing:
            text, gravity = "no alarm standing at the end", CLEAR
        else:
            named = ", ".join(alarm_text(a) for a in standing[:NAMED_ALARMS])
            more = len(standing) - NAMED_ALARMS
            text = "%d alarm%s standing at the end%s: %s%s" % (
                len(standing), "s" if len(standing) != 1 else "",
                ", the gravest first" if len(standing) > 1 else "", named,
                " and %d more" % more if more > 0 else "")
            gravity = DANGER if any(a.get("danger") for a in standing) else STANDING
        if start:
            text += " (at the start, by the probe: %s)" % start
        return text, gravity
    if start:
        gravity = CLEAR if start.startswith("no alarm standing") else STANDING
        return "no record at the end; at the start, by the probe: %s" % start, gravity
    return None, CLEAR


def alarm_text(alarm):
    gloss = " (%s)" % alarm["gloss"] if alarm.get("gloss") else ""
    return "%s %s%s" % (alarm.get("key"), alarm.get("text", ""), gloss)


def terminal_lines(unit):
    """A live report's lines for the terminal, of a unit as the page shows it: the line's
    verdict, then the unit's state, one line each."""
    lines = ["%s, the line: %s" % (unit["title"], verdict_text(unit))]
    if unit["state"]:
        lines.append("%s, the unit: %s" % (unit["title"], unit["state"]))
    return lines


def verdict_text(unit):
    """"fit: it works with the plug-in", "not fit (...)", "not judged: stopped after 1 of 10
    rounds", with what was seen that does not make it not fit."""
    if unit["verdict"] == FIT:
        text = "fit: it works with the plug-in"
    else:
        text = "%s%s" % (unit["verdict"], " (%s)" % "; ".join(unit["reasons"])
                         if unit["verdict"] == NOT_FIT else ": " + "; ".join(unit["reasons"]))
    if unit["notes"]:
        text += "; %s" % "; ".join(unit["notes"])
    return text
