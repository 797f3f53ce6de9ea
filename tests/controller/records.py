"""The records kar-bench publishes, checked byte for byte against the scenario the unit plays.

An oracle of its own: it lays the scenario's groups out as the record's layout gives them,
written apart from the plug-in's tables (as the end-to-end tests' oracle is), so that it does
not repeat a mistake of theirs.
"""

# (group, offset in the record, width): width 2 is a 16-bit value stored little-endian, 1 a byte
# as sent. The device id fills bytes 0 to 3; the stamp follows byte 88.
PLACEMENTS = (("analog", 4, 2), ("switch_state", 34, 1), ("sys_param", 53, 2),
              ("ext82", 65, 1), ("alarm_bits", 78, 1))
BEFORE_STAMP = 88


def expected_record(scenario, device_id):
    """The 88 bytes before the stamp that scenario must produce under device_id."""
    record = bytearray(BEFORE_STAMP)
    record[0:4] = (device_id & 0xFFFFFFFF).to_bytes(4, "little")
    for group, offset, width in PLACEMENTS:
        for n, value in enumerate(scenario.get(group, [])):
            at = offset + width * n
            record[at:at + width] = (value & (1 << 8 * width) - 1).to_bytes(width, "little")
    return bytes(record)


def record_difference(expected, hex_text):
    """None when the record's hex text starts with the expected bytes; else what differs, naming
    the first offset that does."""
    try:
        got = bytes.fromhex(hex_text)[:len(expected)]
    except ValueError:
        return "not hex: %r" % hex_text[:40]
    for offset, (want, have) in enumerate(zip(expected, got)):
        if want != have:
            return "byte %d is 0x%02X, the scenario gives 0x%02X" % (offset, have, want)
    if len(got) < len(expected):
        return "%d bytes, the record has %d before the stamp" % (len(got), len(expected))
    return None
