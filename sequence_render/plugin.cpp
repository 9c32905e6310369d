// QuorralBatch.mll, the sequence render driver: command KVT, class KVT.
#include "KVT.h"
#include "plugin_entry.h"

namespace {

using frame::Channel;

const frame::CommandRow commands[] = {
    {"KVT",
     frame::createCommand<KVT>,
     {Channel::commandError, "Failure Error : Can not initialize Quorral."},
     {Channel::commandError, "Failure Error : Can not uninitialize Quorral."}},
};

}  // namespace

// The qualified name defines a variable that namespace frame already declares, so this definition
// has to stay outside the unnamed namespace above, whose `commands` table it takes in by name.
const frame::PluginRow frame::thePluginRow = {
    "BreltFX - [ Quorral ] for Maya2012x64",
    "v1.0",
    commands,
    {Channel::commandInfo, "BreltFX - KVT initialized"},
    {Channel::none, nullptr},
    nullptr,
};
