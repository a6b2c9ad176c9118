#include "frame/errors.h"

#include <cstring>

#include "frame/driver_state.h"

namespace qf {

namespace {

enum class Kind { failure, notice };

// The report held for the running call. Plain process state, like the file
// list and the caches: the host calls the driver from one thread at a time
// (and thread-local storage in a shared library costs a call per access).
struct CallStatus {
  bool failed = false;
  bool codeOnly = false;
  bool hasText = false;
  std::uint16_t code = 0;
  char text[kReportTextCapacity] = {};
};

CallStatus gStatus;

void deliver(std::uint16_t code, bool codeOnly, const char* text) {
  if (host() == nullptr) return;
  if (codeOnly) host()->reportCode(code);
  else host()->reportError(code, text);
}

void hold(Kind kind, std::uint16_t code, bool codeOnly, const char* text) {
  // Outside any method there is no call to hold it for.
  if (report_state::depth == 0) {
    deliver(code, codeOnly, text);
    return;
  }
  CallStatus& status = gStatus;
  bool failure = kind == Kind::failure;
  if (failure) ++report_state::failures;
  // The first failure is the one the host hears of; a notice only stands
  // while nothing failed.
  if (report_state::held && (status.failed || !failure)) return;
  report_state::held = true;
  status.failed = failure;
  status.codeOnly = codeOnly;
  status.code = code;
  status.hasText = text != nullptr;
  if (status.hasText) {
    // A copy: the text often lives in memory the failing routine frees.
    std::size_t n = strnlen(text, sizeof status.text - 1);
    std::memcpy(status.text, text, n);
    status.text[n] = '\0';
  }
}

}  // namespace

void reportError(std::uint16_t code, const char* text) { hold(Kind::failure, code, false, text); }

void reportCode(std::uint16_t code) {
  // The lock-wait prompt is a question to the user, answered before the wait
  // goes on: it goes to the host at once and fails nothing.
  if (code == kWaitingForLock) {
    deliver(code, true, nullptr);
    return;
  }
  hold(Kind::failure, code, true, nullptr);
}

void reportNotice(std::uint16_t code, const char* text) { hold(Kind::notice, code, false, text); }

void ReportScope::withdrawFailures(std::uint16_t& code, std::string& text) {
  code = 0;
  text.clear();
  if (report_state::failures == failuresAtStart_) return;
  report_state::failures = failuresAtStart_;
  // A failure from before this scope is the held one: it stays.
  if (failuresAtStart_ != 0 || !report_state::held || !gStatus.failed) return;
  code = gStatus.code;
  if (gStatus.hasText) text = gStatus.text;
  report_state::held = false;
  gStatus.failed = false;
}

void report_state::deliverHeld() {
  held = false;
  // A copy, as the host may call back into the driver while it handles the
  // report, and that call starts a status of its own.
  CallStatus status = gStatus;
  deliver(status.code, status.codeOnly, status.hasText ? status.text : nullptr);
}

}  // namespace qf
