// BreltFX_Swellkit_ForMaya2010.mll, the fluid resize tool: command breltFluid, class bFluid.
#include "bFluid.h"
#include "plugin_entry.h"
#include "resize_state.h"

namespace {

using frame::Channel;

// The host makes a new bFluid for each call, so whatever must outlast a call lives in resizeState,
// not in its fields.
const frame::CommandRow commands[] = {
    {"breltFluid",
     frame::createCommand<bFluid>,
     {Channel::commandError, "Failure Error : Can not initialize Swellkit 1.0 beta."},
     {Channel::commandError, "Failure Error : Can not uninitialize Swellkit 1.0 beta."}},
};

}  // namespace

// resetResizeState puts rangeSetCount back to 1, which makes the next breltFluid call store a
// range whatever its flags.
const frame::PluginRow frame::thePluginRow = {
    "BreltFX - Odra",
    "v1.0 beta",
    commands,
    {Channel::commandInfo, "BreltFX - Swellkit initialized"},
    {Channel::none, nullptr},
    resetResizeState,
};
