#!/usr/bin/python3
"""Writes a kar-bench history of N records, one every INTERVAL seconds, for the report's and the
plot's benchmark: slow waves in the analog values, a switch that flips now and then, an alarm
that rises and clears, and a pause of a day after each tenth of the records (a gap).

usage: make_history.py OUT N [INTERVAL]"""
import datetime
import math
import struct
import sys

MAGIC = b"KARHIST\0"
VERSION, RECORD_TYPE, RECORD_SIZE, FIXED = 1, 5167, 95, 22
PORT = b"/dev/ttyS1"


def header(device_id=7, address=1):
    return (MAGIC + struct.pack("<HHHH", VERSION, RECORD_TYPE, RECORD_SIZE, FIXED + len(PORT)) +
            struct.pack("<IBB", device_id, address, len(PORT)) + PORT)


def record(i, when):
    analog = [int(220 + 30 * math.sin(i / 500.0 + k)) & 0xFFFF for k in range(15)]
    switches = [1 if (i // (97 + k)) % 2 else 0 for k in range(19)]
    alarm_bits = [0] * 10
    if (i // 1000) % 5 == 0:
        alarm_bits[1] = 0x02  # KAR_0
    stamp = struct.pack(">H5B", when.year, when.month, when.day, when.hour, when.minute,
                        when.second)
    return (struct.pack("<I", 7) + struct.pack("<15H", *analog) + bytes(switches) +
            struct.pack("<6H", 220, 500, 20, 50, 0, 0) + bytes(13) + bytes(alarm_bits) + stamp)


def main(argv):
    out, count = argv[1], int(argv[2])
    interval = float(argv[3]) if len(argv) > 3 else 10.0
    when = datetime.datetime(2026, 1, 1)
    gap_every = max(count // 10, 1)
    with open(out, "wb") as f:
        f.write(header())
        for i in range(count):
            f.write(record(i, when))
            when += datetime.timedelta(seconds=interval if (i + 1) % gap_every else 86400)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
