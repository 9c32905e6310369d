// What the hostsim Python module shares with the hostcmds commands.
#ifndef HOSTSIM_COMMANDS_PYTHON_COMMANDS_H
#define HOSTSIM_COMMANDS_PYTHON_COMMANDS_H

#if !defined(_WIN32)
#include <csignal>
#endif

namespace hostsim {

class Session;

// While the host runs a call of a program that holds it as a module (the hostsim package),
// Ctrl-C stops the call as at the shell's prompt, the call one computation; the program's own
// handler is back after it. Nothing happens on Windows, where the module is not built.
class CtrlCStopsTheCall {
  public:
    explicit CtrlCStopsTheCall(Session& session);
    ~CtrlCStopsTheCall();
    CtrlCStopsTheCall(const CtrlCStopsTheCall&) = delete;
    CtrlCStopsTheCall& operator=(const CtrlCStopsTheCall&) = delete;
    // Ctrl-C came while the call ran.
    bool stopped() const;

  private:
    Session& session_;
#if !defined(_WIN32)
    struct sigaction program_ = {};
#endif
};

}  // namespace hostsim

#endif
