// Whether standard input is a person at a terminal (prompts) or a script,
// and whether standard output goes to one (progress bars); and a terminal's
// echo switched off while a secret is typed.
#pragma once

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace qf::platform {

inline bool standardInputIsTerminal() {
#ifdef _WIN32
  return _isatty(0) != 0;
#else
  return isatty(0) != 0;
#endif
}

inline bool standardOutputIsTerminal() {
#ifdef _WIN32
  return _isatty(1) != 0;
#else
  return isatty(1) != 0;
#endif
}

// While it lives, what is typed at the terminal on standard input is not
// shown (a password). Does nothing when standard input is no terminal.
class TerminalEchoOff {
 public:
  TerminalEchoOff() {
#ifdef _WIN32
    input_ = GetStdHandle(STD_INPUT_HANDLE);
    if (input_ != INVALID_HANDLE_VALUE && GetConsoleMode(input_, &saved_)) {
      active_ = SetConsoleMode(input_, saved_ & ~static_cast<DWORD>(ENABLE_ECHO_INPUT)) != 0;
    }
#else
    if (isatty(0) && tcgetattr(0, &saved_) == 0) {
      termios quiet = saved_;
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      active_ = tcsetattr(0, TCSAFLUSH, &quiet) == 0;
    }
#endif
  }
  ~TerminalEchoOff() {
    if (!active_) return;
#ifdef _WIN32
    SetConsoleMode(input_, saved_);
#else
    tcsetattr(0, TCSAFLUSH, &saved_);
#endif
  }
  TerminalEchoOff(const TerminalEchoOff&) = delete;
  TerminalEchoOff& operator=(const TerminalEchoOff&) = delete;

 private:
  bool active_ = false;
#ifdef _WIN32
  HANDLE input_ = INVALID_HANDLE_VALUE;
  DWORD saved_ = 0;
#else
  termios saved_{};
#endif
};

}  // namespace qf::platform
