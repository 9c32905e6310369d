#ifndef BRELT_SCRIPT_RUNNER_BRELTPRMANCMD_H
#define BRELT_SCRIPT_RUNNER_BRELTPRMANCMD_H

#include "host_api.h"

// breltScriptsParse: runs a MEL or Python text handed over as a flag value, or publishes a
// yes/no value in the MEL global $isBoolean.
class breltPrmanCmd : public MPxCommand {
  public:
    ~breltPrmanCmd() override;
    MStatus doIt(const MArgList& args) override;
};

#endif
