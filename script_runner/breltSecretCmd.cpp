/*
 * Shows one fixed line in the host and reports success.
 */
#include "breltSecretCmd.h"

breltSecretCmd::~breltSecretCmd() = default;

MStatus breltSecretCmd::doIt(const MArgList&) {
    displayInfo("\n My dear is QZJ. \n");
    return MStatus::kSuccess;
}
