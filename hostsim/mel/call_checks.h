// What refuses a procedure's call or converts its values (interpreter.cpp), kept out of the
// machine's loop.
#ifndef HOSTSIM_MEL_CALL_CHECKS_H
#define HOSTSIM_MEL_CALL_CHECKS_H

#include <cstddef>

#include "mel/syntax.h"

namespace hostsim::mel::calls {

[[noreturn]] void refuseFlags(const CommandCall& command);
[[noreturn]] void refuseCount(const Procedure& procedure, std::size_t given);
[[noreturn]] void refuseArgument(const Procedure& procedure, const Parameter& parameter,
                                 const Value& passed);
void convert(const Parameter& parameter, Value& passed);
Value converted(const Procedure& procedure, Value& result);

}  // namespace hostsim::mel::calls

#endif
