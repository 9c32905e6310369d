// emberPush.mll, the voxel emission driver: command emberPush, class emberPush.
#include "emberPush.h"
#include "plugin_entry.h"

namespace {

using frame::Channel;

// The command name here is what scripts call; the two failure texts belong to registering and
// removing it.
const frame::CommandRow commands[] = {
    {"emberPush",
     frame::createCommand<emberPush>,
     {Channel::commandError, "Failure Error : Can not initialize emberPush."},
     {Channel::commandError, "Failure Error : Can not uninitialize emberPush."}},
};

}  // namespace

// Loading has a message, unloading has none.
const frame::PluginRow frame::thePluginRow = {
    "BreltFX - Odra",
    "v1.0 beta",
    commands,
    {Channel::commandInfo, "BreltFX - emberPush initialized"},
    {Channel::none, nullptr},
    nullptr,
};
