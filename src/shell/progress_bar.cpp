/*
 * Draws the driver's progress messages as one terminal line, redrawn in place. The constructor
 * puts a message sink's handle into the task's context, receive gets the messages with the bar as
 * their context, and the destructor withdraws the handle before the sink goes.
 */
#include "shell/progress_bar.h"

#include <iomanip>
#include <ostream>

#include "host/task.h"
#include "platform/console.h"
#include "shell/shell.h"

namespace qf::shell {

ProgressBar::ProgressBar(Shell& shell, std::string label) : shell_(shell), label_(std::move(label)) {
  if (!platform::standardOutputIsTerminal()) return;
  window_ = platform::registerMessageSink(&ProgressBar::receive, this);
  shell_.task().context().progressWindow = window_;
}

ProgressBar::~ProgressBar() {
  if (window_ == 0) return;
  shell_.task().context().progressWindow = 0;
  platform::unregisterMessageSink(window_);
  if (shown_) shell_.out() << '\n';
}

std::intptr_t ProgressBar::receive(void* context, unsigned message, std::uintptr_t wParam, std::intptr_t) {
  if (message != platform::kKeyDownMessage) return 0;
  auto* bar = static_cast<ProgressBar*>(context);
  // The driver sends the percentage negated, as a key code no key has.
  int percent = -static_cast<int>(static_cast<std::intptr_t>(wParam));
  if (percent < 0 || percent > 100) return 0;
  constexpr int kWidth = 30;
  // Whole-number division rounds down: 45 percent gives 1350 / 100 = 13 marks and 17 dots, and the
  // bar is full only at 100.
  int filled = percent * kWidth / 100;
  bar->shell_.out() << '\r' << bar->label_ << " [" << std::string(filled, '#') << std::string(kWidth - filled, '.')
                    << "] " << std::setw(3) << percent << '%' << std::flush;
  bar->shown_ = true;
  return 0;
}

}  // namespace qf::shell
