#ifndef BRELT_SCRIPT_RUNNER_BRELTSECRETCMD_H
#define BRELT_SCRIPT_RUNNER_BRELTSECRETCMD_H

#include "host_api.h"

// breltSecretCmd: prints the dedication line; takes no flags and ignores its arguments.
class breltSecretCmd : public MPxCommand {
  public:
    ~breltSecretCmd() override;
    MStatus doIt(const MArgList& args) override;
};

#endif
