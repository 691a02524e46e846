// Channels: the streams `open` hands out, and the stream commands that the
// `file` ensemble also runs (`file open x` acts as `open x`).
#pragma once

#include <cstdint>
#include <string_view>

#include "interp/interp.h"
#include "platform/files.h"

// The open stream a handle names in this interpreter, null when none.
files::Stream* channel_stream(Interp* interp, int64_t handle);

// The stream a channel word names for rewind, tell and file seek: `stdin`
// (any case) is standard input, anything else a handle. A handle of 0 fails
// without a message; one that names no open stream is reported for cmd.
// RC_OK with *out set, else the failure code.
int stdin_or_channel(Interp* interp, std::string_view word, const char* cmd, files::Stream** out);

// The handlers of the stream commands `file` runs. Their word limits are
// those of their rows in kFamilyChannels.
int cmd_open(Interp* interp, Words args, void*);
int cmd_close(Interp* interp, Words args, void*);
int cmd_eof(Interp* interp, Words args, void*);
int cmd_flush(Interp* interp, Words args, void*);
int cmd_gets(Interp* interp, Words args, void*);
int cmd_rewind(Interp* interp, Words args, void*);
int cmd_tell(Interp* interp, Words args, void*);
