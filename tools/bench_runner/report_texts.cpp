// The pieces of text that the text and the brief report share.
#include "tools/bench_runner/alarm_glosses.h"
#include "tools/bench_runner/report.h"

std::string alarm_line(const AlarmReport& alarm) {
  const std::string gloss = alarm_gloss(alarm.key);
  return alarm.key + " " + alarm.alarm_text + (gloss.empty() ? "" : " (" + gloss + ")");
}

std::string stored_text(const PublishedRecord& record) {
  switch (record.stored) {
    case Stored::kNoHistory:
    case Stored::kStored: return {};
    case Stored::kNotStored:
      return "published but NOT stored in the history: " + record.store_error;
    case Stored::kReloaded:
      return "reloaded from the history with its stored stamp; republished with stamp " +
             record.published_stamp + ", not stored again";
  }
  return {};
}

std::string summary_text(const RunSummary& summary) {
  std::string text = "summary: " + std::to_string(summary.rounds) + " round" +
                     (summary.rounds == 1 ? "" : "s") + ", " + std::to_string(summary.published) +
                     " published";
  long lost = 0;
  std::string causes;
  for (const auto& cause : summary.lost) {
    lost += cause.second;
    causes += (causes.empty() ? "" : ", ") + cause.first + " " + std::to_string(cause.second);
  }
  text += ", " + std::to_string(lost) + " lost" + (causes.empty() ? "" : " (" + causes + ")");
  if (summary.interrupted > 0) text += ", " + std::to_string(summary.interrupted) + " interrupted";
  if (summary.records_not_stored > 0)
    text += ", " + std::to_string(summary.records_not_stored) + " not stored";
  text += "; controls: " + std::to_string(summary.controls_done) + " carried out, " +
          std::to_string(summary.controls_not_done) + " not carried out";
  if (summary.latency.replies() > 0) text += "; " + latency_text(summary.latency);
  if (summary.stopped) text += "; stopped by a signal";
  return text;
}
