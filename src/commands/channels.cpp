// Channels and console input: open, close, eof, flush, rewind, tell, gets,
// read, inkey, getkey and input. `puts` (output.cpp) writes to channels
// through the interpreter's channel_write hook, which this family installs.
//
// A channel handle is an entry of the interpreter's channel table: handles
// are positive and never reused, so a number that names no open stream, or
// one already closed, is refused by every command.
#include "commands/channels.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "commands/path_text.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "support/numbers.h"

namespace {

// The interpreter's channels; every stream still open is closed with it.
struct ChannelState : LayerState {
  files::ChannelTable table;
  ~ChannelState() override { files::close_all_channels(&table); }
};

using path_text::shown_name;

// Reaches the table through layer_state, so a plain lookup should go through channel_stream, which
// tests the slot first. cmd_open adds streams here, and cmd_close comes here once channel_stream
// has confirmed the handle.
files::ChannelTable* table(Interp* interp) { return &layer_state<ChannelState>(interp, LS_CHANNELS).table; }

// The failure of a command given a handle that names no open stream.
int invalid_handle(Interp* interp, const char* cmd) {
  exception_report(interp, cmd, "Invalid handle");
  return RC_ERROR;
}

}  // namespace

int stdin_or_channel(Interp* interp, std::string_view word, const char* cmd, files::Stream** out) {
  if (name_is(word, "stdin", NameCase::ignore)) {
    *out = files::std_stream(0);
    return RC_OK;
  }
  // On failure *out is unset for handle 0 and null for a handle that names no stream, so a caller
  // must test the returned code before it touches the stream.
  int64_t h = read_int(word);
  if (h == 0) return RC_ERROR;
  *out = channel_stream(interp, h);
  return *out ? RC_OK : invalid_handle(interp, cmd);
}

files::Stream* channel_stream(Interp* interp, int64_t handle) {
  // No channel was ever opened: nothing to make.
  if (!interp->layers[LS_CHANNELS]) return nullptr;
  return files::find_channel(table(interp), handle);
}

// ---------------------------------------------------------------- open/close

int cmd_open(Interp* interp, Words args, void*) {
  std::string name = args[1].str();
  // Escapes are resolved in the name alone, not in the mode, and before the NUL test below, so
  // that the test judges the text that would really be opened.
  if (interp->sw.escape) unescape(name);
  std::string mode = args.size() > 2 ? args[2].str() : std::string("rb");
  int64_t retries = args.size() > 3 ? std::clamp<int64_t>(read_int(args.view(3)), 0, 100) : 0;
  // A name or mode that would reach the system cut short opens nothing, so
  // it is not tried (nor waited for) at all.
  const bool reachable = !holds_nul(name) && !holds_nul(mode);
  // The third word counts attempts in total, not extra ones: 0 and 1 both try once, while 3 tries
  // three times with two waits of one second between them. Zero tries skips the loop and goes
  // straight to the failure messages.
  int64_t tries = reachable ? std::max<int64_t>(retries, 1) : 0;
  bool denied = false;
  for (int64_t i = 0; i < tries; i++) {
    if (i > 0) {
      // Pending console output is pushed out before the pause, so that a script's messages are not
      // held back while it waits.
      con::flush();
      clk::sleep_ms(1000);
    }
    if (files::Stream* s = files::open_stream(name, mode, &denied)) {
      // From here the table owns the stream: cmd_close or the end of the channel state closes it.
      // The handle is the command's result.
      set_result_int(interp, files::add_channel(table(interp), s));
      return RC_OK;
    }
  }
  set_result(interp, "0");
  const std::string shown = shown_name(name), shown_mode = shown_name(mode);
  if (denied)
    return fail(interp, "%s: Access denied opening '%s' for %s access", args.c(0), shown.c_str(), shown_mode.c_str());
  // The retry count is mentioned only when opening was really attempted; a name or mode holding a
  // NUL gets the plain message below even if retries were asked for.
  if (retries > 0 && reachable)
    return fail(interp, "%s: Failed to open '%s' (%s) after %li retries", args.c(0), shown.c_str(), shown_mode.c_str(),
                static_cast<long>(retries));
  return fail(interp, "%s: Failed to open '%s' (%s)", args.c(0), shown.c_str(), shown_mode.c_str());
}

int cmd_close(Interp* interp, Words args, void*) {
  int64_t h = read_int(args.view(1));
  // Handle 0 and an unknown handle are treated alike here, with "0" as the result beside the
  // failure. A valid handle whose close goes wrong is different: that gives "0" with RC_OK.
  if (h == 0 || !channel_stream(interp, h)) {
    set_result(interp, "0");
    return fail(interp, "%s: %s handle", args.c(0), "Invalid");
  }
  set_result(interp, files::close_channel(table(interp), h) ? "1" : "0");
  return RC_OK;
}

// ---------------------------------------------------------------- indicators

int cmd_eof(Interp* interp, Words args, void*) {
  std::string_view word = args.view(1);
  files::Stream* s;
  if (name_is(word, "stdin", NameCase::ignore))
    s = files::std_stream(0);
  else if (name_is(word, "stdout", NameCase::ignore))
    s = files::std_stream(1);
  else if (name_is(word, "stderr", NameCase::ignore))
    s = files::std_stream(2);
  else {
    int64_t h = read_int(word);
    // Handle 0 is what cmd_open leaves as its result on failure. It counts as being at its end, so
    // a loop that reads until eof stops instead of failing; any other number without a stream is
    // an error.
    if (h == 0) {
      set_result(interp, "1");
      return RC_OK;
    }
    s = channel_stream(interp, h);
    if (!s) return invalid_handle(interp, args.c(0));
  }
  set_result(interp, files::at_eof(s) ? "1" : "0");
  return RC_OK;
}

// A bad handle or a failed flush does not raise an error in this command: the result is "0" and
// the code is still RC_OK.
int cmd_flush(Interp* interp, Words args, void*) {
  bool ok;
  if (args.size() < 2 || name_is(args.view(1), "stdout", NameCase::ignore)) {
    // The console layer's pending output goes first, then the standard stream; in the other order,
    // text passed down by the console layer could stay behind in the stream.
    con::flush();
    ok = files::flush_stream(files::std_stream(1));
  } else if (name_is(args.view(1), "stderr", NameCase::ignore)) {
    ok = files::flush_stream(files::std_stream(2));
  } else {
    files::Stream* s = channel_stream(interp, read_int(args.view(1)));
    ok = s && files::flush_stream(s);
  }
  set_result(interp, ok ? "1" : "0");
  return RC_OK;
}

int cmd_rewind(Interp* interp, Words args, void*) {
  files::Stream* s;
  // This form relies on RC_OK being 0: any other code leaves the command before s, which may be
  // unset, is used.
  if (int rc = stdin_or_channel(interp, args.view(1), args.c(0), &s)) return rc;
  set_result(interp, files::rewind_stream(s) ? "1" : "0");
  return RC_OK;
}

int cmd_tell(Interp* interp, Words args, void*) {
  files::Stream* s;
  if (int rc = stdin_or_channel(interp, args.view(1), args.c(0), &s)) return rc;
  set_result_int(interp, files::tell_stream(s));
  return RC_OK;
}

// ---------------------------------------------------------------- gets, read

int cmd_gets(Interp* interp, Words args, void*) {
  const int argc = args.size();
  files::Stream* s = files::std_stream(0);
  const Text* var = nullptr;
  int opt = 1;  // first word that may be an option
  int64_t h = 0;
  if (argc > 1) {
    std::string_view first = args.view(1);
    // A first word is a handle only if both number tests accept it. Any word that is neither a
    // handle nor stdin is taken as the variable's name, and the line then comes from standard
    // input.
    bool is_handle = read_int_checked(first, &h) && is_decimal_integer(first);
    if (is_handle || name_is(first, "stdin", NameCase::ignore)) {
      if (is_handle) {
        if (h == 0) return fail(interp, "%s: Exception. Check file handle", args.c(0));
        s = channel_stream(interp, h);
        if (!s) return invalid_handle(interp, args.c(0));
      }
      // A lone "-" fills the variable's place without naming one, so that `gets 3 - -length 80`
      // returns the line itself as the result.
      if (argc > 2 && !name_is(args.view(2), "-")) var = &args[2];
      opt = 3;
    } else {
      var = &args[1];
      opt = 2;
    }
  }
  int64_t limit = 4096;
  // The bound i + 1 < argc ignores a final -length without a number. Lengths below 1 become 1,
  // which also keeps the later cast to size_t from turning a negative number into a huge one.
  for (int i = opt; i + 1 < argc; i++)
    if (name_is(args.view(i), "-length")) limit = std::max<int64_t>(read_int(args.view(i + 1)), 1);
  // A prompt written without a line end must be visible before the command blocks on standard
  // input.
  if (s == files::std_stream(0)) con::flush();
  std::string line;
  bool got = files::read_line(s, static_cast<size_t>(limit), 0, false, &line);
  if (var) {
    // The variable is assigned even when nothing was read. The result tells the cases apart: "0"
    // means an empty line was read, an empty result means there was no line.
    int rc = set_var(interp, *var, line);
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

int cmd_read(Interp* interp, Words args, void*) {
  int64_t h = read_int(args.view(1));
  // Handle 0 fails with an empty result and no report, unlike an unknown handle, which is
  // reported.
  if (h == 0) {
    set_result(interp, "");
    return RC_ERROR;
  }
  files::Stream* s = channel_stream(interp, h);
  if (!s) return invalid_handle(interp, args.c(0));
  bool line = false, tab = false, bytes = false;
  int64_t limit = 0;
  for (int i = 2; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-line"))
      line = true;
    else if (name_is(w, "-tab"))
      tab = true;
    else if (name_is(w, "-bytes") && i + 1 < args.size()) {
      bytes = true;
      // Stepping i past the number keeps it from being looked at as an option.
      limit = read_int(args.view(++i));
    }
  }
  bool whole = !bytes && !line;
  // A count given with -bytes takes precedence over the other limits, while -line still chooses
  // how to read: `-line -bytes 80` reads one line with a limit of 80 instead of 1024.
  if (!bytes) {
    if (line) {
      limit = 1024;
    } else {
      // Reading the whole stream starts from its beginning wherever earlier reads left the
      // position, so repeating the command on an unchanged file gives the same text.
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
  // The empty file has been dealt with above, so a limit of 0 arriving here comes from -bytes and
  // is refused, as is a negative or oversized count.
  if (limit < 1 || limit > 2147483646)
    return line ? fail(interp, "%s -line: Error reading file", args.c(0))
                : fail(interp, "%s: Error reading file", args.c(0));
  std::string text;
  if (line)
    files::read_line(s, static_cast<size_t>(limit), tab ? 1 : 0, true, &text);
  else
    files::read_bytes(s, limit, &text);
  set_result(interp, text);
  return RC_OK;
}

// ---------------------------------------------------------------- console keys

int cmd_inkey(Interp* interp, Words args, void*) {
  if (args.size() > 1 && name_is(args.view(1), "-flush")) {
    con::flush_input();
    set_result(interp, "");
    return RC_OK;
  }
  // The waiting test comes first so that read_getch is called only when there is a key to fetch.
  // No key gives 0.
  int k = con::key_waiting() ? con::read_getch(0) : -1;
  set_result_int(interp, k < 0 ? 0 : k);
  return RC_OK;
}

int cmd_getkey(Interp* interp, Words args, void*) {
  bool integer = has_option(args, 1, "-integer");
  bool lower = has_option(args, 1, "-lower");
  bool upper = has_option(args, 1, "-upper");
  int k = con::read_getch(-1);
  if (k < 0) {
    // No key can be read (standard input is no terminal).
    set_result(interp, integer ? "-1" : "");
    return RC_OK;
  }
  // -lower takes precedence when both case options are given. Only ASCII letters move, by 32: 'A'
  // (65) becomes 'a' (97). The change is made before the -integer choice, so it affects the number
  // too.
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

int cmd_input(Interp* interp, Words args, void*) {
  const int argc = args.size();
  int64_t width = 30;
  std::string initial;
  int plain = 0;
  int fg = 7, bg = 0;
  const Text* var = nullptr;
  bool password = false, crlf = false;
  for (int i = 1; i < argc; i++) {
    std::string_view w = args.view(i);
    if (args[i].front() != '-') {
      // Words without a leading dash are positional wherever they stand among the options: the
      // first is the width, the second the initial text, and later ones are ignored.
      if (plain == 0) width = read_int(w);
      if (plain == 1) initial = std::string(w);
      plain++;
    } else if (name_is(w, "-f") && i + 1 < argc) {
      fg = con::colour_index(args.view(++i)) & 0x0F;
    } else if (name_is(w, "-b") && i + 1 < argc) {
      bg = con::colour_index(args.view(++i)) & 0x0F;
    } else if (name_is(w, "-var") && i + 1 < argc) {
      var = &args[++i];
    } else if (name_is(w, "-password")) {
      password = true;
    } else if (name_is(w, "-crlf")) {
      crlf = true;
    }
  }
  width = std::clamp<int64_t>(width, 1, 1024);
  // The attribute packs the foreground into the low four bits and the background into the next
  // four: 7 on 1 gives 0x17. Masking both with 0x0F above keeps one from spilling into the other.
  con::EditResult r = con::edit_line(static_cast<int>(width), initial, static_cast<uint16_t>(fg | (bg << 4)), password);
  con::reset_colour();
  if (crlf) con::write("\r\n");
  // Only Tab, line feed and Enter accept the text. After any other end key this command sets no
  // result, and a script can use -var to learn how the edit ended.
  if (r.end_key == con::kKeyTab || r.end_key == con::kKeyLineFeed || r.end_key == con::kKeyEnter)
    set_result(interp, r.text);
  if (var) {
    int code = r.end_key < 0 ? -1 : con::script_code(r.end_key);
    int rc = set_var(interp, *var, std::to_string(code));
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

// The two numbers are the least and the most words, counting the command name. Handlers read
// args.view(1) without a check where the minimum is 2, so lowering it needs a test in the handler.
const CommandDef kDefs[] = {
    {"open", cmd_open, 2, kAnyWords, "open fileName ?mode?"},
    {"close", cmd_close, 2, 2, "close channel"},
    {"eof", cmd_eof, 2, 2, "eof channel"},
    {"flush", cmd_flush, 1, kAnyWords, "flush ?channel?"},
    {"rewind", cmd_rewind, 2, 2, "rewind channel"},
    {"tell", cmd_tell, 2, 2, "tell channel"},
    {"gets", cmd_gets, 1, 5, "gets ?channel? ?varName? ?-length n?"},
    {"read", cmd_read, 2, kAnyWords, "read channel ?-line? ?-bytes n?"},
    {"inkey", cmd_inkey, 1, kAnyWords, "inkey ?-flush?"},
    {"getkey", cmd_getkey, 1, kAnyWords, "getkey ?-integer? ?-lower? ?-upper?"},
    {"input", cmd_input, 1, kAnyWords, "input ?width? ?default? ?options?"},
};

}  // namespace

NUVEX_FAMILY_WITH_HOOKS(kFamilyChannels, kDefs, install);
