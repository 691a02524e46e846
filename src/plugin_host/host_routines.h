// The 17 host routines handed to every plug-in, in slot order.
#pragma once

#include "plugin_host/plugin_abi.h"

using HostRoutines = nuvex_host_routines;

const HostRoutines& host_routines();
