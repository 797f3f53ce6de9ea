"""The record comparer of the controller test: it passes the scenario's own record and names the
first byte that differs in any other."""
import json
import os
import sys
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from records import expected_record, record_difference  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


class RecordComparer(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(HERE, "scenario.json")) as f:
            self.scenario = json.load(f)
        self.record = expected_record(self.scenario, 1)

    def test_the_scenarios_record_passes_with_its_stamp_after_it(self):
        self.assertIsNone(record_difference(self.record, (self.record + b"\x01\x02").hex()))

    def test_signed_values_and_0xffff_are_laid_out_little_endian(self):
        cases = [("analog", 0, 4, b"\x38\xff"),       # -200
                 ("analog", 12, 28, b"\xff\xff"),     # 65535
                 ("sys_param", 1, 55, b"\x01\x80"),   # 0x8001
                 ("alarm_bits", 0, 78, b"\xff")]
        for group, index, offset, wire in cases:
            with self.subTest(group=group, index=index):
                self.assertEqual(self.record[offset:offset + len(wire)], wire)

    def test_one_byte_changed_fails_naming_its_offset(self):
        for offset in (0, 4, 5, 34, 53, 78, 87):
            with self.subTest(offset=offset):
                changed = bytearray(self.record)
                changed[offset] ^= 0x01
                difference = record_difference(self.record, changed.hex())
                self.assertIsNotNone(difference)
                self.assertTrue(difference.startswith("byte %d " % offset), difference)

    def test_a_short_or_broken_record_fails(self):
        self.assertIn("87 bytes", record_difference(self.record, self.record[:87].hex()))
        self.assertIn("not hex", record_difference(self.record, "zz"))


if __name__ == "__main__":
    unittest.main()
