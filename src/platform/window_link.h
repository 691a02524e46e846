// The programs' link to the window layer (libnuvex_window.so). The programs
// do not link the layer and its X libraries: the graphics plug-in that
// needs it brings it in when `lib` loads the plug-in. Until then no window
// exists, so there is no message to pump.
#pragma once

// Dispatch every window message already waiting (the layer's
// nvxw_pump_messages): the number dispatched, -1 when it stopped at a
// WM_QUIT, 0 while the window layer is not loaded. Never blocks.
int window_pump_messages();
