// BreltParse_For_Maya.mll, the script command runner: commands breltScriptsParse (class
// breltPrmanCmd) and breltSecretCmd (class breltSecretCmd).
#include "breltPrmanCmd.h"
#include "breltSecretCmd.h"
#include "plugin_entry.h"

namespace {

using frame::Channel;

// Each row joins the name a script calls to the function that creates its command, then gives two
// messages, each with the channel it goes out on.
const frame::CommandRow commands[] = {
    {"breltScriptsParse",
     frame::createCommand<breltPrmanCmd>,
     {Channel::commandWarning, "Failure Error : Can not load BreltScript Parser."},
     {Channel::statusPerror, "Failure Error #01: Can not unload BreltScript Parser."}},
    {"breltSecretCmd",
     frame::createCommand<breltSecretCmd>,
     {Channel::commandWarning,
      "BreltFX - BreltScript Parser Loaded.But the Secret still be a secret"},
     {Channel::statusPerror, "Failure Error #02: Can not unload BreltScript Parser."}},
};

}  // namespace

// The qualified name needs a declaration in namespace frame from the headers above, and `commands`
// has to be defined before this row.
const frame::PluginRow frame::thePluginRow = {
    "BreltFX - Odra",
    "v1.2",
    commands,
    {Channel::globalInfo, "BreltFX - BreltScript Parser Load Success. \n"},
    {Channel::globalInfo, "BreltFX - BreltScript Parser unLoad Success. \n"},
    nullptr,
};
