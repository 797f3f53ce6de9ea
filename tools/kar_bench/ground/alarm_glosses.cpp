#include "tools/kar_bench/ground/alarm_glosses.h"

#include <cstddef>

#include "alarm/alarm_rules.h"
#include "device/kar_record.h"

namespace bench {

namespace {

struct Gloss {
  const char* key;
  const char* english;
};

const Gloss kGlosses[] = {
    {"KAR_0", "high pressure, circuit 1"},
    {"KAR_1", "high pressure, circuit 2"},
    {"KAR_2", "low pressure, circuit 1"},
    {"KAR_3", "low pressure, circuit 2"},
    {"KAR_4", "discharge temperature, circuit 1"},
    {"KAR_5", "discharge temperature, circuit 2"},
    {"KAR_6", "coil freezing, circuit 1"},
    {"KAR_7", "coil freezing, circuit 2"},
    {"KAR_8", "fan 1 overload"},
    {"KAR_9", "fan 2 overload"},
    {"KAR_10", "fan 3 overload"},
    {"KAR_13", "temperature too high"},
    {"KAR_data_2_7", "temperature too low"},
    {"KAR_data_3_0", "return-air humidity above its setpoint"},
    {"KAR_data_3_1", "return-air humidity below its setpoint"},
    {"KAR_data_3_2", "infrared humidifier fault"},
    {"KAR_data_3_3", "humidifier fault (second humidifier type)"},
    {"KAR_data_3_4", "humidifier water low"},
    {"KAR_data_3_5", "airflow lost"},
    {"KAR_data_3_6", "filter blocked"},
    {"KAR_data_3_7", "remote shutdown"},
    {"KAR_17", "smoke sensor"},
    {"KAR_18", "fire sensor"},
    {"KAR_19", "user-defined alarm 1"},
    {"KAR_20", "user-defined alarm 2"},
    {"KAR_21", "fan run-time limit reached"},
    {"KAR_22", "compressor 1 run-time limit reached"},
    {"KAR_23", "compressor 2 run-time limit reached"},
    {"KAR_24", "heater 1 run-time limit reached"},
    {"KAR_25", "heater 2 run-time limit reached"},
    {"data_5_2", "humidifier run-time limit reached"},
    {"KAR_26", "mains supply lost"},
    {"KAR_27", "mains overvoltage"},
    {"KAR_28", "mains undervoltage"},
    {"KAR_29", "mains frequency out of range"},
    {"KAR_30", "mains phase missing"},
    {"KAR_31", "mains phases reversed"},
    {"KAR_32", "water on the floor"},
    {"KAR_33", "NTC sensor 1 fault"},
    {"KAR_34", "NTC sensor 2 fault"},
    {"KAR_35", "NTC sensor 3 fault"},
    {"KAR_36", "NTC sensor 4 fault"},
    {"KAR_37", "unit #0 networking fault"},
    {"KAR_38", "unit #1 networking fault"},
    {"KAR_39", "unit #2 networking failed"},
    {"KAR_40", "unit #3 networking failed"},
    {"KAR_41", "unit #4 networking failed"},
    {"KAR_42", "unit #5 networking failed"},
    {"KAR_43", "unit #6 networking failed"},
    {"KAR_44", "unit #7 networking failed"},
    {"KAR_45", "unit #8 networking failed"},
    {"KAR_46", "unit #9 networking failed"},
    {"KAR_47", "unit #10 networking failed"},
    {"KAR_48", "unit #11 networking failed"},
    {"KAR_49", "unit #12 networking failed"},
    {"KAR_50", "unit #13 networking failed"},
    {"KAR_51", "unit #14 networking failed"},
    {"KAR_52", "unit #15 networking failed"},
    {"KAR_53", "high pressure lock-out, circuit 1"},
    {"KAR_54", "high pressure lock-out, circuit 2"},
    {"KAR_55", "low pressure lock-out, circuit 1"},
    {"KAR_56", "low pressure lock-out, circuit 2"},
    {"KAR_57", "discharge temperature lock-out, circuit 1"},
    {"KAR_58", "discharge temperature lock-out, circuit 2"},
    {"KAR_59", "coil freezing lock-out, circuit 1"},
    {"KAR_60", "coil freezing lock-out, circuit 2"},
};

}  // namespace

std::string alarm_gloss(const std::string& key) {
  for (const Gloss& gloss : kGlosses)
    if (key == gloss.key) return gloss.english;
  return {};
}

std::vector<AlarmReport> alarms_set_in(const unsigned char* record) {
  const unsigned char* bits = record + offsetof(KAR_t, alarm_bits);
  std::vector<AlarmReport> set;
  unsigned position = 0;
  for (const kar::AlarmRule& rule : kar::kAlarmRules) {
    ++position;
    if ((bits[rule.byte] >> rule.bit & 1) == 0) continue;
    set.push_back({rule.level, rule.key, rule.alarm_id, *rule.alarm_type, rule.alarm_text, true,
                   static_cast<unsigned short>(position)});
  }
  return set;
}

std::string alarm_line(const AlarmReport& alarm) {
  const std::string gloss = alarm_gloss(alarm.key);
  return alarm.key + " " + alarm.alarm_text + (gloss.empty() ? "" : " (" + gloss + ")");
}

}  // namespace bench
