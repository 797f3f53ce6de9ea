#!/usr/bin/python3
"""include_layers.py against a scratch copy of the tree's sources and CMake files with wrong-way
includes and links planted in it: each plant must fail the check, naming its file and what it
includes or links, and the copy without plants must pass.

  include_layers_test.py ROOT   (ROOT: the source tree to copy)
"""
import importlib.machinery
import importlib.util
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
_loader = importlib.machinery.SourceFileLoader("include_layers",
                                               os.path.join(HERE, "include_layers.py"))
_spec = importlib.util.spec_from_loader("include_layers", _loader)
include_layers = importlib.util.module_from_spec(_spec)
_loader.exec_module(include_layers)

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(HERE))

# (file, the line planted at its top, a part of the finding it must give)
PLANTS = [
    ("host/provider.h", '#include "device/kar.h"', "host/provider.h:1: includes device/kar.h"),
    ("device/kar.cpp", '#include "standin_host/host_log.h"', "but device/ may include"),
    ("yd1363_line/tty.cpp", '#include "standin_host/line.h"', "yd1363_line/tty.cpp:1"),
    ("standin_host/line.cpp", '#include "control/control_request.h"', "standin_host/line.cpp:1"),
    ("tools/kar_sim/unit.cpp", '#include "device/kar_codes.h"', "includes device/kar_codes.h"),
    ("tools/kar_sim/main.cpp", '#  include "standin_host/line.h"', "tools/kar_sim/main.cpp:1"),
    ("tools/kar_bench/session/plugin.cpp", '#include "tools/kar_sim/unit.h"', "tools/kar_bench/"),
    ("fuzz/json_oracle.cpp", '#include "control/signal_id_tables.h"', "fuzz/json_oracle."),
    ("fuzz/frame_model.h", '#include "yd1363_line/yd1363_frame.h"', "fuzz/frame_model.h:1"),
    ("tests/support/alarm_table.h", '#include "alarm/alarm_rules.h"', "may include nothing"),
    ("tests/e2e/process.cpp", '#include "device/kar_codes.h"', "tests/e2e/process.cpp:1"),
    ("tools/common/numbers.cpp", '#include "tools/kar_bench/cli/options.h"', "tools/common/"),
    ("tools/kar_bench/views/json_sink.cpp", '#include "tools/kar_bench/session/plugin.h"',
     "json_sink.cpp:1: includes tools/kar_bench/session/plugin.h, but tools/kar_bench/views/"),
    ("tools/kar_bench/views/text_sink.cpp", '#include "yd1363_line/tty.h"',
     "text_sink.cpp:1: includes yd1363_line/tty.h"),
    # kar-bench's rooms look one way: down, never sideways nor up
    ("tools/kar_bench/files/history_file.cpp", '#include "tools/kar_bench/views/sinks.h"',
     "history_file.cpp:1: includes tools/kar_bench/views/sinks.h, but tools/kar_bench/files/"),
    ("tools/kar_bench/views/record_layout.h", '#include "tools/kar_bench/files/field_map.h"',
     "record_layout.h:1: includes tools/kar_bench/files/field_map.h, but tools/kar_bench/views/"),
    ("tools/kar_bench/cli/options.cpp", '#include "tools/kar_bench/commands/command_table.h"',
     "options.cpp:1: includes tools/kar_bench/commands/command_table.h, but tools/kar_bench/cli/"),
    ("tools/kar_bench/ground/record_fields.cpp", '#include "tools/kar_bench/rounds/round_log.h"',
     "record_fields.cpp:1: includes tools/kar_bench/rounds/round_log.h, but tools/kar_bench/ground/"),
    ("tools/kar_bench/ground/event_sink.h", '#include "tools/kar_bench/views/sinks.h"',
     "event_sink.h:1: includes tools/kar_bench/views/sinks.h, but tools/kar_bench/ground/"),
    ("tools/kar_bench/session/bench_session.cpp", '#include "tools/kar_bench/cli/options.h"',
     "bench_session.cpp:1: includes tools/kar_bench/cli/options.h, but tools/kar_bench/session/"),
    ("tools/kar_bench/files/history_file.cpp", '#include "tools/kar_bench/session/bench_session.h"',
     "but tools/kar_bench/files/ may include"),
    ("tools/kar_bench/cli/options.cpp", '#include "tools/kar_bench/session/port_lock.h"',
     "but tools/kar_bench/cli/ may include"),
    ("tools/kar_bench/commands/signals.cpp", '#include "host/uni_data_device.h"',
     "signals.cpp:1: includes host/uni_data_device.h"),
    ("tools/kar_bench/rounds/round_log.cpp", '#include "tools/kar_bench/views/record_layout.h"',
     "but tools/kar_bench/rounds/ may include"),
]

# (CMake file, the lines planted at its end, a part of each finding they must give)
LINK_PLANTS = [
    ("tools/common/CMakeLists.txt",
     "target_link_libraries(kar_tools_common PUBLIC kar_standin_host)",
     ["tools/common/CMakeLists.txt:10: kar_tools_common links kar_standin_host "
      "(of standin_host/)"]),
    ("yd1363_line/CMakeLists.txt", "target_link_libraries(kar_yd1363_line  # the frame trace\n"
     "                      PRIVATE\n                      kar_tools_common)",
     ["yd1363_line/CMakeLists.txt:7: kar_yd1363_line links kar_tools_common (of tools/common/)"]),
    ("standin_host/CMakeLists.txt",
     "target_link_libraries(kar_standin_host PRIVATE ${KAR_PLUGIN_CODE})",
     ["links kar_plugin (of alarm/, control/, device/, plugin/), but standin_host/",
      "links kar_plugin_tables (of alarm/, control/)"]),
    ("tools/kar_sim/CMakeLists.txt", "target_link_libraries(kar-sim PRIVATE "
     "$<TARGET_OBJECTS:kar_plugin_tables>)", ["kar-sim links kar_plugin_tables"]),
    ("tools/kar_bench/CMakeLists.txt", "target_link_libraries(kar-bench PRIVATE kar_sim_core)",
     ["kar-bench links kar_sim_core (of tools/kar_sim/)"]),
    ("tools/kar_bench/views/CMakeLists.txt",
     "target_link_libraries(kar_bench_views PUBLIC kar_bench_session)",
     ["kar_bench_views links kar_bench_session (of tools/kar_bench/session/)"]),
    ("tools/kar_bench/cli/CMakeLists.txt",
     "target_link_libraries(kar_bench_cli PRIVATE kar_standin_host)",
     ["kar_bench_cli links kar_standin_host (of standin_host/)"]),
    ("tools/kar_bench/files/CMakeLists.txt",
     "target_link_libraries(kar_bench_files PUBLIC kar_bench_views)",
     ["kar_bench_files links kar_bench_views (of tools/kar_bench/views/)"]),
    ("tools/kar_bench/ground/CMakeLists.txt",
     "target_link_libraries(kar_bench_ground PUBLIC kar_bench_rounds)",
     ["kar_bench_ground links kar_bench_rounds (of tools/kar_bench/rounds/)"]),
]


class IncludeLayers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix="include-layers-")
        for path in list(include_layers.sources(ROOT)) + list(include_layers.cmake_files(ROOT)):
            os.makedirs(os.path.join(cls.scratch, os.path.dirname(path)), exist_ok=True)
            shutil.copy(os.path.join(ROOT, path), os.path.join(cls.scratch, path))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch)

    def test_the_tree_as_it_is_keeps_its_layers(self):
        self.assertEqual(include_layers.wrong_way(self.scratch), [])

    def planted(self, path, plant):
        """What the check finds with plant(text of path) in place of path's text."""
        target = os.path.join(self.scratch, path)
        with open(target, encoding="utf-8") as stream:
            kept = stream.read()
        try:
            with open(target, "w", encoding="utf-8") as stream:
                stream.write(plant(kept))
            return include_layers.wrong_way(self.scratch)
        finally:
            with open(target, "w", encoding="utf-8") as stream:
                stream.write(kept)

    def test_each_wrong_way_include_fails_naming_its_place(self):
        for path, line, finding in PLANTS:
            with self.subTest(path=path):
                found = self.planted(path, lambda kept: line + "\n" + kept)
                self.assertEqual(len(found), 1, found)
                self.assertIn(finding, found[0])

    def test_each_wrong_way_link_fails_naming_its_place(self):
        for path, lines, findings in LINK_PLANTS:
            with self.subTest(path=path):
                found = self.planted(path, lambda kept: kept + lines + "\n")
                self.assertEqual(len(found), len(findings), found)
                for finding, line in zip(findings, found):
                    self.assertIn(finding, line)

    def test_a_link_in_a_comment_or_to_what_the_tree_does_not_build_passes(self):
        found = self.planted("tools/common/CMakeLists.txt", lambda kept: kept
                             + "# target_link_libraries(kar_tools_common PUBLIC kar_standin_host)\n"
                             + "target_link_libraries(kar_tools_common PUBLIC util m)\n")
        self.assertEqual(found, [])

    def test_a_folder_of_the_tools_of_more_than_15_modules_fails(self):
        folder = os.path.join(self.scratch, "tools", "kar_bench", "views")
        present = {os.path.splitext(name)[0] for name in os.listdir(folder)
                   if include_layers.SOURCE.match(name)}
        added = [f"added_{n}" for n in range(16 - len(present))]
        try:
            for name in added:  # a .cpp and its .h count once
                for suffix in (".cpp", ".h"):
                    with open(os.path.join(folder, name + suffix), "w") as stream:
                        stream.write("\n")
            found = include_layers.wrong_way(self.scratch)
        finally:
            for name in added:
                for suffix in (".cpp", ".h"):
                    os.remove(os.path.join(folder, name + suffix))
        self.assertEqual(found, ["tools/kar_bench/views/: 16 modules, more than 15; make it rooms"])

    def test_a_folder_of_no_row_fails(self):
        os.makedirs(os.path.join(self.scratch, "gadgets"))
        try:
            with open(os.path.join(self.scratch, "gadgets", "gadget.cpp"), "w") as stream:
                stream.write('#include "host/provider.h"\n')
            with open(os.path.join(self.scratch, "gadgets", "CMakeLists.txt"), "w") as stream:
                stream.write("add_executable(gadget gadget.cpp)\n"
                             "target_link_libraries(gadget PRIVATE kar_standin_host)\n")
            found = include_layers.wrong_way(self.scratch)
        finally:
            shutil.rmtree(os.path.join(self.scratch, "gadgets"))
        self.assertEqual(found, ["gadgets/CMakeLists.txt:2: gadget links kar_standin_host (of "
                                 "standin_host/), but a folder of no row may include nothing of "
                                 "the tree",
                                 "gadgets/gadget.cpp: no row of include_layers.py says what this "
                                 "folder may include"])


if __name__ == "__main__":
    unittest.main()
