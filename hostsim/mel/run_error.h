// What running MEL throws when a statement fails.
#ifndef HOSTSIM_MEL_RUN_ERROR_H
#define HOSTSIM_MEL_RUN_ERROR_H

#include <stdexcept>
#include <string>

namespace hostsim::mel {

// A failure while running: the message is shown as an error line with where it happened.
class RunError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    // "FILE, line N, column M" of the innermost statement, set as the error leaves it
    std::string where;
    // Entering a procedure's top-level statement failed: its caller names the place.
    bool forCaller = false;
};

}  // namespace hostsim::mel

#endif
