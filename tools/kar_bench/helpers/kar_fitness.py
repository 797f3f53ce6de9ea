"""Whether a unit of a live report is fit, and why not; and beside it what the unit says."""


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
    if unit.lost_count:
        reasons.append("%d of %d rounds lost" % (unit.lost_count, rounds_run(unit)))
    if not unit.records_count:
        reasons.append("no record published")
    return reasons


def rounds_run(unit):
    if unit.summary is not None:
        return unit.summary.get("rounds", 0)
    return unit.records_count + unit.lost_count


def unit_says(unit):
    """What the unit itself says beside the line's verdict, as its probe found it; None when
    the probe did not tell."""
    state = (unit.probe_verdict or {}).get("unit_state") or {}
    return state.get("text")


def terminal_line(unit):
    """"Unit at address 1: fit; the unit says: ...": a live report's line for the terminal, of a
    unit as the page shows it."""
    verdict = "fit" if unit["fit"] else "not fit (%s)" % "; ".join(unit["reasons"])
    says = "; the unit says: %s" % unit["says"] if unit["says"] else ""
    return "%s: %s%s" % (unit["title"], verdict, says)
