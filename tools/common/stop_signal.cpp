#include "tools/common/stop_signal.h"

#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

namespace tools {

namespace {

constexpr int kStopCheckMs = 50;

volatile std::sig_atomic_t g_stop = 0;

extern "C" void on_stop_signal(int) { g_stop = 1; }

}  // namespace

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool stop_requested() { return g_stop != 0; }

int wait_passing_on_stop(pid_t pid, bool since_now) {
  bool passed_on = since_now && stop_requested();
  for (int status = 0;; poll(nullptr, 0, kStopCheckMs)) {
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    if (ended < 0 && errno != EINTR) return -1;
    if (stop_requested() && !passed_on) passed_on = kill(pid, SIGTERM) == 0;
  }
}

}  // namespace tools
