// The plug-in host's command: `lib` loads, lists and unloads plug-ins.
#pragma once

#include "interp/families.h"

extern const CommandFamily kFamilyPlugins;
