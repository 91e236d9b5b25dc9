#include "door/session/session_report.h"

#include <string.h>

#include "door/base/exit_status.h"
#include "door/base/session_signals.h"

namespace tavik::door {

Report report_tavik_run(const TavikEnd& end) {
  if (end.session_signal) {
    return {status_of_signal(*end.session_signal),
            {ended_by_signal(*end.session_signal) +
             " while tavik ran; the door is not started"}};
  }
  if (end.tavik.succeeded()) return {door_ran, {}};
  const int status = door_status_of(end.tavik, Child::tavik);
  if (end.tavik.how() == ChildEnd::How::exited) {
    return {status,
            {"tavik ended with status " + std::to_string(status) +
             "; the door is not started (see tavik(1), EXIT STATUS)"}};
  }
  return {status, {"tavik " + end.tavik.text() + "; the door is not started"}};
}

namespace {

// The status and the line of a session that ended for one of SessionEnding's reasons.
Report report_reason(SessionEnd reason, const SessionFacts& facts) {
  Report report;
  switch (reason) {
    case SessionEnd::caller_hung_up:
      report.lines.push_back("the caller hung up");
      report.status = caller_hung_up;
      break;
    case SessionEnd::door_hung_up:
      report.lines.push_back("the door hung up (DTR lowered): the caller's link was closed");
      report.status = caller_hung_up;
      break;
    case SessionEnd::time_limit:
      report.lines.push_back("the time limit was reached");
      report.status = limit_reached;
      break;
    case SessionEnd::idle_limit:
      report.lines.push_back("the idle limit was reached: nothing came from the caller");
      report.status = limit_reached;
      break;
    case SessionEnd::emulator_ended:
      report.status = door_status_of(facts.emulator, Child::emulator);
      // This emulator exits with 0 on TERM and INT too: only the mark tells a batch run to its
      // end.
      if (report.status == door_ran && facts.batch == BatchEnd::not_reached) {
        report.status = emulator_failed;
      }
      break;
  }
  return report;
}

}  // namespace

Report report_session(const SessionFacts& facts) {
  const SessionOutcome& outcome = facts.outcome;
  Report report;
  if (const SessionEnd* reason = std::get_if<SessionEnd>(&outcome.end)) {
    report = report_reason(*reason, facts);
  } else if (const EndingSignal* signal = std::get_if<EndingSignal>(&outcome.end)) {
    report.lines.push_back(ended_by_signal(signal->number));
    report.status = status_of_signal(signal->number);
  } else {
    report.lines.push_back(std::string("the session's wait failed: ") +
                           strerror(std::get<WaitFailed>(outcome.end).error) +
                           "; the door was ended");
    report.status = emulator_failed;
  }
  if (!outcome.emulator_connected) {
    report.lines.push_back(
        "the emulator's COM1 never dialled the session: the door had no caller (does --conf "
        "set serial1?)");
  }
  if (facts.refused_connections > 0) {
    report.lines.push_back("refused " + std::to_string(facts.refused_connections) +
                           " connection(s) to the emulator's port that were not the emulator's");
  }
  const bool exited = facts.emulator.how() == ChildEnd::How::exited;
  report.lines.push_back(
      "the door ended: dosbox " + facts.emulator.text() +
      (exited && facts.batch == BatchEnd::not_reached ? ", before the batch's end" : ""));
  return report;
}

std::string session_totals(const SessionOutcome& outcome, SessionClock::duration took) {
  return std::to_string(outcome.bytes_to_caller) + " bytes to the caller, " +
         std::to_string(outcome.bytes_from_caller) + " from the caller, in " + seconds_text(took) +
         " s";
}

}  // namespace tavik::door
