// Reporting failures to the host: the driver never formats or shows a message.
//
// While a method runs, a report does not go to the host at once: the first
// failure is held in the running call's status and reaches the host when the
// outermost method returns, so a method that calls others (directly, or
// through a host service that calls back into the driver) still makes exactly
// one report, and the method runner can tell that the call failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "res/messages.h"

namespace qf {

// With the code and an optional argument for the message's placeholder (slot 24).
void reportError(std::uint16_t code, const char* text = nullptr);
// With the code alone, leaving any placeholder unfilled (slot 33).
void reportCode(std::uint16_t code);
// A report after which the method still succeeds (slot 24): the field-value
// answers that find no memo, picture or blob, and a subsystem not built yet.
// A failure reported in the same call takes its place.
void reportNotice(std::uint16_t code, const char* text = nullptr);

// Longest argument text a held report keeps.
inline constexpr std::size_t kReportTextCapacity = 4096;

// What every method's scope looks at, kept where the compiler can inline it:
// scopes open and close on the path of every method.
namespace report_state {
inline int depth = 0;          // methods running, nested ones included
inline unsigned failures = 0;  // failures reported since the outermost began
inline bool held = false;      // a report waits for the outermost to end
// Hands the held report to the host.
void deliverHeld();
}  // namespace report_state

// The reports of one method call. The outermost scope starts the call's
// status and, when it ends, hands the held report to the host; inner scopes
// share it.
class ReportScope {
 public:
  ReportScope() noexcept {
    if (report_state::depth++ == 0) {
      report_state::held = false;
      report_state::failures = 0;
    }
    failuresAtStart_ = report_state::failures;
  }
  ~ReportScope() {
    if (--report_state::depth == 0 && report_state::held) report_state::deliverHeld();
  }
  ReportScope(const ReportScope&) = delete;
  ReportScope& operator=(const ReportScope&) = delete;

  // True when a failure was reported since this scope began.
  bool failedHere() const noexcept { return report_state::failures != failuresAtStart_; }

  // Takes back the failures reported since this scope began, so that they
  // no longer fail the call: for a caller that copes with them and says so
  // with a notice of its own. The held one's code and text (when it is one
  // of them) go to `code` and `text`; 0 and empty otherwise.
  void withdrawFailures(std::uint16_t& code, std::string& text);

 private:
  unsigned failuresAtStart_;
};

}  // namespace qf
