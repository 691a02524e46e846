// Channels: the streams `open` hands out, and the stream commands that the
// `file` ensemble reaches by name (`file open x` acts as `open x`).
#pragma once

#include <cstdint>

#include "interp/interp.h"
#include "platform/files.h"

// The open stream a handle names in this interpreter, null when none.
files::Stream* channel_stream(Interp* interp, int64_t handle);

int cmd_open(Interp* interp, int argc, char** argv, void*);
int cmd_close(Interp* interp, int argc, char** argv, void*);
int cmd_eof(Interp* interp, int argc, char** argv, void*);
int cmd_flush(Interp* interp, int argc, char** argv, void*);
int cmd_gets(Interp* interp, int argc, char** argv, void*);
int cmd_rewind(Interp* interp, int argc, char** argv, void*);
int cmd_tell(Interp* interp, int argc, char** argv, void*);
