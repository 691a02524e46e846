// Channels and console input: open, close, eof, flush, rewind, tell, gets,
// read, inkey, getkey and input. `puts` (output.cpp) writes to channels
// through the interpreter's channel_write hook, which this family installs.
//
// A channel handle is an entry of the interpreter's channel table: handles
// are positive and never reused, so a number that names no open stream, or
// one already closed, is refused by every command.
#include "commands/channels.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <string>

#include "commands/commands.h"
#include "interp/errors.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "support/numbers.h"

// Turns the channel word of a command into an open stream, passes that stream to the files layer,
// and leaves the answer in the interpreter's result beside a return code. Streams live in one
// table per interpreter: cmd_open adds to it, cmd_close takes away from it, and the other stream
// commands look handles up through channel_stream. The key commands, inkey, getkey and input, skip
// the table and talk to the console layer. Waiting console output is flushed before a pause or a
// read from standard input, so that a prompt is on the screen first. LVL supplies the last two
// arguments of the error formats and needs a variable named interp in scope.
#define LVL cur_level(interp), proc_name(interp)

namespace {

// The interpreter's channels; every stream still open is closed with it.
struct ChannelState : LayerState {
  // Held by value, so it is still intact while the destructor's body closes its streams.
  files::ChannelTable table;
  ~ChannelState() override { files::close_all_channels(&table); }
};

// Goes through layer_state, which makes the state when it is missing. Code that only looks a
// handle up should call channel_stream, which tests for the layer first.
files::ChannelTable* table(Interp* interp) { return &layer_state<ChannelState>(interp, LS_CHANNELS).table; }

// The failure of a command given a handle that names no open stream.
int invalid_handle(Interp* interp, const char* cmd) {
  exception_report(interp, cmd, "Invalid handle");
  return RC_ERROR;
}

}  // namespace

// Callers write `if (int rc = ...) return rc`, which relies on RC_OK being zero.
int stdin_or_channel(Interp* interp, const char* word, const char* cmd, files::Stream** out) {
  if (!strcasecmp(word, "stdin")) {
    *out = files::std_stream(0);
    return RC_OK;
  }
  int64_t h = read_int(word);
  // *out is left unset here, so a caller may use it only after RC_OK.
  if (h == 0) return RC_ERROR;
  *out = channel_stream(interp, h);
  return *out ? RC_OK : invalid_handle(interp, cmd);
}

files::Stream* channel_stream(Interp* interp, int64_t handle) {
  // No channel was ever opened: nothing to make.
  if (!interp->layers[LS_CHANNELS]) return nullptr;
  // The layer exists by now, so table() finds it and creates nothing.
  return files::find_channel(table(interp), handle);
}

// ---------------------------------------------------------------- open/close

int cmd_open(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string name = argv[1];
  // Works on the copy in name, so argv[1] keeps the text as it was typed.
  if (interp->sw.escape) unescape(name);
  const char* mode = argc > 2 ? argv[2] : "rb";
  // The count is held to 0..100, which bounds the time a script can be kept waiting.
  int64_t retries = argc > 3 ? std::clamp<int64_t>(read_int(argv[3]), 0, 100) : 0;
  // The number counts attempts in total: 0 and 1 both try once, and 3 tries three times with two
  // pauses of one second between them.
  int64_t tries = std::max<int64_t>(retries, 1);
  bool denied = false;
  for (int64_t i = 0; i < tries; i++) {
    // The pause comes only between attempts, never before the first or after the last. Flushing
    // first shows earlier output while the command sleeps.
    if (i > 0) {
      con::flush();
      clk::sleep_ms(1000);
    }
    if (files::Stream* s = files::open_stream(name, mode, &denied)) {
      // From here the table owns the stream: it is closed by cmd_close or together with the
      // interpreter's channel state.
      set_result_int(interp, files::add_channel(table(interp), s));
      return RC_OK;
    }
  }
  // Handles are positive, so "0" can't be mistaken for an open channel by a script that tests the
  // result.
  set_result(interp, "0");
  // A denied access gets its own message whatever the retry count was; the count is named only
  // when the script asked for retries.
  if (denied)
    report_error(interp, "%s: Access denied opening '%s' for %s access at level %i in %s\r\n", argv[0], name.c_str(),
                 mode, LVL);
  else if (retries > 0)
    report_error(interp, "%s: Failed to open '%s' (%s) after %li retries at level %i in %s\r\n", argv[0], name.c_str(),
                 mode, static_cast<long>(retries), LVL);
  else
    report_error(interp, "%s: Failed to open '%s' (%s) at level %i in %s\r\n", argv[0], name.c_str(), mode, LVL);
  return RC_ERROR;
}

int cmd_close(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  int64_t h = read_int(argv[1]);
  // The handle is looked up before table() is called, so refusing one never creates the channel
  // state.
  if (h == 0 || !channel_stream(interp, h)) {
    set_result(interp, "0");
    report_error(interp, "%s: %s handle at level %i in %s\r\n", argv[0], "Invalid", LVL);
    return RC_ERROR;
  }
  // The handle is known to be open here, so "0" means that close_channel itself returned false;
  // the command still ends with RC_OK.
  set_result(interp, files::close_channel(table(interp), h) ? "1" : "0");
  return RC_OK;
}

// ---------------------------------------------------------------- indicators

int cmd_eof(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  files::Stream* s;
  if (!strcasecmp(argv[1], "stdin"))
    s = files::std_stream(0);
  else if (!strcasecmp(argv[1], "stdout"))
    s = files::std_stream(1);
  else if (!strcasecmp(argv[1], "stderr"))
    s = files::std_stream(2);
  else {
    int64_t h = read_int(argv[1]);
    // A handle of 0, which a failed open leaves as its result, counts as being at its end. A loop
    // that runs until eof therefore stops instead of raising an error. Other handles that name no
    // stream do raise one.
    if (h == 0) {
      set_result(interp, "1");
      return RC_OK;
    }
    s = channel_stream(interp, h);
    if (!s) return invalid_handle(interp, argv[0]);
  }
  set_result(interp, files::at_eof(s) ? "1" : "0");
  return RC_OK;
}

int cmd_flush(Interp* interp, int argc, char** argv, void*) {
  bool ok;
  // With no channel word the command means standard output. The console layer is flushed before
  // the stream, so that text it passes on to standard output is covered by the second flush.
  if (argc < 2 || !strcasecmp(argv[1], "stdout")) {
    con::flush();
    ok = files::flush_stream(files::std_stream(1));
  } else if (!strcasecmp(argv[1], "stderr")) {
    ok = files::flush_stream(files::std_stream(2));
  } else {
    // Unlike the other commands, flush doesn't fail on a bad handle: the lookup gives null, the
    // result is "0" and the code stays RC_OK.
    files::Stream* s = channel_stream(interp, read_int(argv[1]));
    ok = s && files::flush_stream(s);
  }
  set_result(interp, ok ? "1" : "0");
  return RC_OK;
}

int cmd_rewind(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  files::Stream* s;
  // The names stdout and stderr have no special meaning here, as they do in eof and flush; they
  // are read as handles.
  if (int rc = stdin_or_channel(interp, argv[1], argv[0], &s)) return rc;
  set_result(interp, files::rewind_stream(s) ? "1" : "0");
  return RC_OK;
}

int cmd_tell(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  files::Stream* s;
  if (int rc = stdin_or_channel(interp, argv[1], argv[0], &s)) return rc;
  set_result_int(interp, files::tell_stream(s));
  return RC_OK;
}

// ---------------------------------------------------------------- gets, read

int cmd_gets(Interp* interp, int argc, char** argv, void*) {
  // The longest form has five words: gets, channel, variable, -length and its value.
  if (argc > 5) return arg_check(interp, argc, argv);
  files::Stream* s = files::std_stream(0);
  const char* var = nullptr;
  int opt = 1;  // first word that may be an option
  int64_t h = 0;
  if (argc > 1) {
    // Decides what word 1 is. A number or `stdin` is the channel, and anything else is a variable
    // to fill from standard input: `gets line` against `gets 3 line`. Both number tests must
    // accept the word, or it is taken as a variable name.
    bool is_handle = read_int_checked(argv[1], &h) && is_decimal_integer(argv[1]);
    if (is_handle || !strcasecmp(argv[1], "stdin")) {
      if (is_handle) {
        if (h == 0) {
          report_error(interp, "%s: Exception. Check file handle at level %i in %s\r\n", argv[0], LVL);
          return RC_ERROR;
        }
        s = channel_stream(interp, h);
        if (!s) return invalid_handle(interp, argv[0]);
      }
      // `-` holds the variable's place when none is wanted, as in `gets 3 - -length 80`, because
      // options are looked for only from word 3 on.
      if (argc > 2 && strcmp(argv[2], "-") != 0) var = argv[2];
      opt = 3;
    } else {
      var = argv[1];
      opt = 2;
    }
  }
  int64_t limit = 4096;
  // An option needs a word after it, so a trailing -length is ignored. The last one given wins,
  // and the limit is never below 1.
  for (int i = opt; i + 1 < argc; i++)
    if (!strcmp(argv[i], "-length")) limit = std::max<int64_t>(read_int(argv[i + 1]), 1);
  // A prompt printed without a line end would otherwise stay hidden while the read waits.
  if (s == files::std_stream(0)) con::flush();
  std::string line;
  // With a variable, got separates the end of the input from an empty line: the first gives an
  // empty result, the second gives 0. Without one the result is just the text.
  bool got = files::read_line(s, static_cast<size_t>(limit), 0, false, &line);
  if (var) {
    int rc = set_var(interp, var, line);
    if (rc != RC_OK) return rc;
    if (got)
      set_result_int(interp, static_cast<int64_t>(line.size()));
    else
      set_result(interp, "");
  } else {
    set_result(interp, line);
  }
  return RC_OK;
}

namespace {

int cmd_read(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  int64_t h = read_int(argv[1]);
  if (h == 0) {
    // A handle of 0 fails without a message, while any other handle that names no stream is
    // reported.
    set_result(interp, "");
    return RC_ERROR;
  }
  files::Stream* s = channel_stream(interp, h);
  if (!s) return invalid_handle(interp, argv[0]);
  bool line = false, tab = false, bytes = false;
  int64_t limit = 0;
  // Unknown words are ignored, and so is -bytes without a value, which leaves the command reading
  // the whole stream.
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-line"))
      line = true;
    else if (!strcmp(argv[i], "-tab"))
      tab = true;
    else if (!strcmp(argv[i], "-bytes") && i + 1 < argc) {
      bytes = true;
      // Steps over the value, so that it isn't examined as an option itself.
      limit = read_int(argv[++i]);
    }
  }
  // -line may be combined with -bytes, and the byte count then replaces the line limit of 1024:
  // `read 3 -line -bytes 80` reads one line of at most 80.
  bool whole = !bytes && !line;
  if (!bytes) {
    if (line) {
      limit = 1024;
    } else {
      // Reading the whole stream starts from its beginning, wherever earlier reads had got to.
      // -line and -bytes don't rewind, so repeated calls move on through the stream.
      files::rewind_stream(s);
      limit = files::stream_size(s);
      // A stream of unknown length (a pipe) is read to its end.
      if (limit < 0) limit = 2147483646;
    }
  }
  // An empty file reads as the empty text.
  if (whole && limit == 0) {
    set_result(interp, "");
    return RC_OK;
  }
  // Zero gets this far only through -bytes, so `read 3 -bytes 0` is an error while an empty file
  // is not. A file longer than the upper bound is refused, not cut short.
  if (limit < 1 || limit > 2147483646) {
    report_error(interp, line ? "%s -line: Error reading file at level %i in %s\r\n"
                              : "%s: Error reading file at level %i in %s\r\n",
                 argv[0], LVL);
    return RC_ERROR;
  }
  std::string text;
  if (line)
    files::read_line(s, static_cast<size_t>(limit), tab ? 1 : 0, true, &text);
  else
    files::read_bytes(s, limit, &text);
  set_result(interp, text);
  return RC_OK;
}

// ---------------------------------------------------------------- console keys

int cmd_inkey(Interp* interp, int argc, char** argv, void*) {
  if (argc > 1 && !strcmp(argv[1], "-flush")) {
    con::flush_input();
    set_result(interp, "");
    return RC_OK;
  }
  // key_waiting is asked first so that the command never blocks. No key gives 0, where getkey
  // -integer gives -1.
  int k = con::key_waiting() ? con::read_getch(0) : -1;
  set_result_int(interp, k < 0 ? 0 : k);
  return RC_OK;
}

int cmd_getkey(Interp* interp, int argc, char** argv, void*) {
  bool integer = false, lower = false, upper = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-integer")) integer = true;
    if (!strcmp(argv[i], "-lower")) lower = true;
    if (!strcmp(argv[i], "-upper")) upper = true;
  }
  // No key_waiting test comes first, unlike in inkey, so this call does the waiting.
  int k = con::read_getch(-1);
  if (k < 0) {
    // No key can be read (standard input is no terminal).
    set_result(interp, integer ? "-1" : "");
    return RC_OK;
  }
  // Only ASCII letters change, and -lower wins when both options are given. The case is changed
  // before the result is formed, so A with -lower -integer gives 97.
  if (lower && k >= 'A' && k <= 'Z')
    k += 'a' - 'A';
  else if (!lower && upper && k >= 'a' && k <= 'z')
    k -= 'a' - 'A';
  if (integer)
    set_result_int(interp, k);
  else
    set_result(interp, std::string(1, static_cast<char>(k)));
  return RC_OK;
}

int cmd_input(Interp* interp, int argc, char** argv, void*) {
  int64_t width = 30;
  std::string initial;
  // Counts the words without a leading dash: the first is the width, the second the starting text,
  // and later ones are ignored.
  int plain = 0;
  int fg = 7, bg = 0;
  const char* var = nullptr;
  bool password = false, crlf = false;
  for (int i = 1; i < argc; i++) {
    const char* w = argv[i];
    if (w[0] != '-') {
      if (plain == 0) width = read_int(w);
      if (plain == 1) initial = w;
      plain++;
    } else if (!strcmp(w, "-f") && i + 1 < argc) {
      // The mask keeps the colour within the four bits it gets in the attribute below.
      fg = con::colour_index(argv[++i]) & 0x0F;
    } else if (!strcmp(w, "-b") && i + 1 < argc) {
      bg = con::colour_index(argv[++i]) & 0x0F;
    } else if (!strcmp(w, "-var") && i + 1 < argc) {
      var = argv[++i];
    } else if (!strcmp(w, "-password")) {
      password = true;
    } else if (!strcmp(w, "-crlf")) {
      crlf = true;
    }
  }
  // Clamped after all words are read, so a width of 0 becomes 1.
  width = std::clamp<int64_t>(width, 1, 1024);
  // The text colour fills the low four bits and the background the next four: 7 on 1 gives 7 + 16
  // = 23.
  con::EditResult r =
      con::edit_line(static_cast<int>(width), initial, static_cast<uint16_t>(fg | (bg << 4)), password);
  con::reset_colour();
  if (crlf) con::write("\r\n");
  // Only Tab, line feed and Enter accept the text. After any other end key the edited text is
  // dropped; -var lets a script see which key ended the edit.
  if (r.end_key == con::kKeyTab || r.end_key == con::kKeyLineFeed || r.end_key == con::kKeyEnter)
    set_result(interp, r.text);
  if (var) {
    // A negative end key is stored as -1, and a real key as its script code.
    int code = r.end_key < 0 ? -1 : con::script_code(r.end_key);
    int rc = set_var(interp, var, std::to_string(code));
    if (rc != RC_OK) return rc;
  }
  return RC_OK;
}

// `puts HANDLE text`: false when the handle names no open stream or the
// write failed.
bool channel_write(Interp* interp, long handle, std::string_view text) {
  files::Stream* s = channel_stream(interp, handle);
  return s && files::write_bytes(s, text);
}

void install(Interp* interp) { interp->hooks.channel_write = channel_write; }

// read, inkey, getkey and input are local to this file; the other handlers are declared in the
// header and can also be called directly.
const CommandDef kDefs[] = {
    {"open", cmd_open},     {"close", cmd_close}, {"eof", cmd_eof},     {"flush", cmd_flush},
    {"rewind", cmd_rewind}, {"tell", cmd_tell},   {"gets", cmd_gets},   {"read", cmd_read},
    {"inkey", cmd_inkey},   {"getkey", cmd_getkey}, {"input", cmd_input},
};

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyChannels, kDefs, install);
