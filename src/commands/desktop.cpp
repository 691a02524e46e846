// The desktop around a script: clipboard, msgbox, inputbox, the file and
// folder dialogs (get_fileopen, get_filesave, get_folder), pause, waitkey,
// doevents, screen, beep, play_wav and stop_wav.
//
// Dialogs are console prompts while standard input is a terminal; without
// one they give their cancelled answer at once, so a script run from a pipe
// never waits for a user who is not there.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/console.h"
#include "interp/errors.h"
#include "interp/subcommands.h"
#include "interp/vars.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/window_link.h"
#include "support/base64.h"
#include "support/numbers.h"

namespace {

int int_arg(std::string_view word) { return static_cast<int>(std::clamp<int64_t>(read_int(word), INT_MIN, INT_MAX)); }

// A word of a dialog, "-" standing for the default.
std::string_view word_or(Words args, int i, std::string_view fallback) {
  return i < args.size() && !name_is(args.view(i), "-") ? args.view(i) : fallback;
}

// ---------------------------------------------------------------- clipboard

bool put_on_clipboard(std::string_view text, bool append) {
  // Appending joins the new text to the old with nothing between them. When no old text can be
  // fetched, append falls through and acts as a plain set.
  std::string old;
  if (append && desk::clipboard_get(&old)) return desk::clipboard_set(old.append(text));
  return desk::clipboard_set(text);
}

int clip_get(Interp* interp, Words) {
  std::string text;
  if (desk::clipboard_get(&text)) set_result(interp, text);
  return RC_OK;
}

int clip_clear(Interp*, Words) {
  if (!desk::clipboard_empty()) desk::clipboard_clear();
  return RC_OK;
}

int clip_isempty(Interp* interp, Words) {
  set_result(interp, bool_text(desk::clipboard_empty()));
  return RC_OK;
}

int clip_printscreen(Interp* interp, Words) {
  // No screen image can be taken here.
  set_result(interp, "0");
  return RC_OK;
}

int clip_gettext(Interp* interp, Words args) {
  bool append = false;
  for (int i = 2; i < args.size(); i++)
    if (name_is(args.view(i), "-append")) append = true;
  std::string text = con::is_open() ? console_text() : std::string();
  set_result(interp, text);
  return put_on_clipboard(text, append) ? RC_OK : RC_ERROR;
}

int clip_set(Interp* interp, Words args) {
  bool append = args.size() > 3 && name_is(args.view(3), "-append");
  set_result(interp, bool_text(put_on_clipboard(args.view(2), append)));
  return RC_OK;
}

using ClipboardFn = int (*)(Interp* interp, Words args);

constexpr auto kClipboardSubs = make_subcommands<ClipboardFn>({
    {"get", clip_get, 2, kAnyWords},
    {"clear", clip_clear, 2, kAnyWords},
    {"isempty", clip_isempty, 2, kAnyWords},
    {"printscreen", clip_printscreen, 2, kAnyWords},
    {"gettext", clip_gettext, 2, kAnyWords},
    {"set", clip_set, 3, kAnyWords},
});

int cmd_clipboard(Interp* interp, Words args, void*) {
  const auto* row = kClipboardSubs.find(args.view(1));
  // Any other word stands for set: `clipboard TEXT-WORD text` sets the text.
  if (!row) row = kClipboardSubs.find("set");
  if (int code; !words_fit(interp, args, *row, &code)) return code;
  return row->fn(interp, args);
}

// ---------------------------------------------------------------- message box

struct Button {
  const char* label;  // the key letter is the one in brackets
  int code;
};

// These are the numbers a script gets back from msgbox, the same as the return values of the
// Windows MessageBox call.
constexpr int kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7, kTryAgain = 10,
              kContinue = 11;

// The low four bits of the flags choose the buttons and the other bits are ignored here. The list
// is never empty, which declined_answer relies on for front() and cmd_msgbox for size() - 1.
std::vector<Button> buttons_of(int64_t flags) {
  switch (flags & 0xF) {
    case 1: return {{"[O]K", kOk}, {"[C]ancel", kCancel}};
    case 2: return {{"[A]bort", kAbort}, {"[R]etry", kRetry}, {"[I]gnore", kIgnore}};
    case 3: return {{"[Y]es", kYes}, {"[N]o", kNo}, {"[C]ancel", kCancel}};
    case 4: return {{"[Y]es", kYes}, {"[N]o", kNo}};
    case 5: return {{"[R]etry", kRetry}, {"[C]ancel", kCancel}};
    // Continue is chosen with "o" because "c" already belongs to Cancel; key letters must differ
    // within one box, since the first match wins.
    case 6: return {{"[C]ancel", kCancel}, {"[T]ry Again", kTryAgain}, {"C[o]ntinue", kContinue}};
    default: return {{"[O]K", kOk}};
  }
}

// The answer when nobody can press a button: Cancel where the box has one,
// else the refusing button (No, Abort), else OK.
int declined_answer(const std::vector<Button>& buttons) {
  // The outer loop runs over the preferences, so the order of the buttons does not matter:
  // Yes/No/Cancel gives 2, Yes/No gives 7, Abort/Retry/Ignore gives 3 and a lone OK gives 1.
  for (int want : {kCancel, kNo, kAbort})
    for (const Button& b : buttons)
      if (b.code == want) return want;
  return buttons.front().code;
}

// Gives the bracketed letter in lower case, or 0 for a label without a bracket. The cast to
// unsigned char is needed because tolower is undefined for negative char values.
char key_letter(const char* label) {
  const char* open = strchr(label, '[');
  return open ? static_cast<char>(tolower(static_cast<unsigned char>(open[1]))) : 0;
}

int cmd_msgbox(Interp* interp, Words args, void*) {
  std::string text = args[1].str();
  if (text.empty()) {
    set_result(interp, "0");
    return RC_OK;
  }
  std::string title(word_or(args, 2, ""));
  if (title.size() > 64) title.resize(64);
  int64_t flags = args.size() > 3 ? read_int(args.view(3)) : 65600;
  std::vector<Button> buttons = buttons_of(flags);
  int answer = declined_answer(buttons);
  if (con::keys_available()) {
    size_t def = std::min<size_t>(static_cast<size_t>((flags >> 8) & 0xF), buttons.size() - 1);
    std::string box;
    if (!title.empty()) box += "[" + title + "]\r\n";
    box += text + "\r\n";
    for (size_t i = 0; i < buttons.size(); i++) {
      if (i) box += "  ";
      box += buttons[i].label;
    }
    box += " ? ";
    con::write(box);
    const bool has_cancel = declined_answer(buttons) == kCancel;
    for (;;) {
      int key = con::read_key(-1);
      if (key < 0) break;
      // Enter typed ahead, before the terminal went raw, arrives as LF.
      if (key == con::kKeyEnter || key == con::kKeyLineFeed) {
        answer = buttons[def].code;
        break;
      }
      if (key == con::kKeyEscape && (has_cancel || buttons.size() == 1)) break;
      if (con::is_extended(key)) continue;
      char c = static_cast<char>(tolower(key));
      auto hit =
          std::find_if(buttons.begin(), buttons.end(), [&](const Button& b) { return key_letter(b.label) == c; });
      if (hit != buttons.end()) {
        answer = hit->code;
        break;
      }
    }
    con::write("\r\n");
  }
  set_result_int(interp, answer);
  return RC_OK;
}

// ---------------------------------------------------------------- input box

// Ask for one line on the console below a prompt. False when no key can be
// read or the user left with Escape.
bool ask_line(const std::string& heading, std::string_view initial, bool password, std::string* out) {
  // Returning before anything is written keeps the prompt out of the output of a script that has
  // no keyboard.
  if (!con::keys_available()) return false;
  con::write(heading);
  if (con::cursor_column() != 1) con::write("\r\n");
  con::EditResult r = con::edit_line(con::window_columns() - 1, initial, con::attribute(), password);
  con::write("\r\n");
  // An empty line ended with another key still counts as an answer, so the file and folder dialogs
  // test for empty text themselves.
  if (r.end_key < 0 || r.end_key == con::kKeyEscape) return false;
  *out = r.text;
  return true;
}

int cmd_inputbox(Interp* interp, Words args, void*) {
  std::string_view words[3] = {"Enter input:", "Input", ""};
  int nwords = 0;
  bool password = false;
  for (int i = 1; i < args.size(); i++) {
    std::string_view w = args.view(i);
    if (name_is(w, "-password")) {
      password = true;
    } else if ((name_is(w, "-x") || name_is(w, "-y") || name_is(w, "-w") || name_is(w, "-h")) && i + 1 < args.size()) {
      i++;  // Position and size have no meaning for a console prompt.
    } else if (!w.empty() && w[0] == '-') {
      return fail(interp, "%s: Unknown option '%s'", args.c(0), args.c(i));
    } else if (nwords < 3) {
      words[nwords++] = w;
    }
  }
  std::string text;
  std::string heading = "[" + std::string(words[1]) + "]\r\n" + std::string(words[0]);
  if (!ask_line(heading, words[2], password, &text)) text.clear();
  set_result(interp, text);
  return RC_OK;
}

// ---------------------------------------------------------------- file and folder dialogs

// The patterns of a dialog filter: "description|pattern|..." pairs, or
// comma-separated patterns, each its own description.
std::string filter_patterns(std::string_view filter) {
  // "Text|*.txt|All|*.*" gives "*.txt, *.*", and "*.c,*.h" gives "*.c, *.h". Empty patterns are
  // left out.
  std::vector<std::string> parts;
  if (filter.find('|') != std::string_view::npos) {
    size_t i = 0;
    int n = 0;
    while (i <= filter.size()) {
      size_t j = filter.find('|', i);
      if (j == std::string_view::npos) j = filter.size();
      // n counts empty fields too, so the odd fields remain the patterns even when a description
      // is empty.
      if (n++ % 2 == 1 && j > i) parts.emplace_back(filter.substr(i, j - i));
      i = j + 1;
    }
  } else {
    size_t i = 0;
    while (i <= filter.size()) {
      size_t j = filter.find(',', i);
      if (j == std::string_view::npos) j = filter.size();
      if (j > i) parts.emplace_back(filter.substr(i, j - i));
      i = j + 1;
    }
  }
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

// A typed name against the dialog's folder, made absolute.
std::string chosen_path(const std::string& typed, const std::string& dir) {
  // Typed "sub\a.txt" with the folder "/home" becomes "/home/sub/a.txt" before full_path sees it;
  // a name that begins with a slash ignores the folder.
  std::string p = typed;
  std::replace(p.begin(), p.end(), '\\', '/');
  if (p[0] != '/' && !dir.empty()) p = dir + "/" + p;
  return files::full_path(p);
}

// The open and save dialogs: a folder word that holds a NUL byte names no
// folder, so the dialog gives its cancelled answer without asking.
int file_dialog(Interp* interp, Words args, bool save) {
  std::string filter(word_or(args, 1, "*.*"));
  std::string title(word_or(args, 2, "Select File"));
  if (title.empty()) title = save ? "Save File" : "Open File";
  std::string dir(word_or(args, 3, ""));
  std::string cancelled(save ? word_or(args, 5, "") : "");
  if (holds_nul(dir)) {
    set_result(interp, cancelled);
    return RC_OK;
  }
  if (dir.empty()) dir = files::current_dir();
  std::string typed;
  std::string heading =
      "[" + title + "]\r\nFolder: " + dir + "\r\nFiles: " + filter_patterns(filter) + "\r\nFile name:";
  if (!ask_line(heading, "", false, &typed) || typed.empty()) {
    set_result(interp, cancelled);
    return RC_OK;
  }
  set_result(interp, chosen_path(typed, dir));
  return RC_OK;
}

int cmd_get_fileopen(Interp* interp, Words args, void*) { return file_dialog(interp, args, false); }

int cmd_get_filesave(Interp* interp, Words args, void*) { return file_dialog(interp, args, true); }

int cmd_get_folder(Interp* interp, Words args, void*) {
  std::string title = "Select a folder", dir;
  for (int i = 1; i + 1 < args.size(); i += 2) {
    if (name_is(args.view(i), "-title"))
      title = args.view(i + 1);
    else if (name_is(args.view(i), "-initdir"))
      dir = args.view(i + 1);
  }
  // A start folder holding a NUL byte names no folder: nothing is chosen.
  if (holds_nul(dir)) {
    set_result(interp, "");
    return RC_OK;
  }
  std::replace(dir.begin(), dir.end(), '\\', '/');
  std::string typed;
  std::string base = dir.empty() ? files::current_dir() : dir;
  if (!ask_line("[" + title + "]\r\nFolder:", dir, false, &typed) || typed.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  std::string path = chosen_path(typed, base);
  set_result(interp, files::is_directory(path) ? path : std::string());
  return RC_OK;
}

// ---------------------------------------------------------------- keys

int cmd_pause(Interp* interp, Words args, void*) {
  bool quiet = false;
  std::string_view message = "Press a key...";
  bool have_message = false;
  for (int i = 1; i < args.size(); i++) {
    // Any word beginning "-q" (-q, -quiet, ...) asks for no message.
    if (name_is(args.view(i).substr(0, 2), "-q"))
      quiet = true;
    else if (!have_message) {
      message = args.view(i);
      have_message = true;
    }
  }
  if (con::keys_available()) {
    if (quiet) {
      while (!con::key_waiting()) clk::sleep_ms(50);
    } else {
      con::write(message);
    }
    con::read_key(-1);
  }
  set_result(interp, "");
  return RC_OK;
}

int cmd_waitkey(Interp* interp, Words args, void*) {
  if (args.size() > 1 && name_is(args.view(1), "-flush")) {
    con::flush_input();
    set_result(interp, "");
    return RC_OK;
  }
  int ms = args.size() > 1 ? std::max(int_arg(args.view(1)), 0) : 1000;
  int key = -1;
  if (con::keys_available()) {
    for (int checks = ms / 100; checks > 0; checks--) {
      if (con::key_waiting()) {
        key = con::read_key(0);
        break;
      }
      clk::sleep_ms(100);
    }
  }
  set_result_int(interp, key < 0 ? 0 : con::script_code(key));
  return RC_OK;
}

int cmd_doevents(Interp*, Words args, void*) {
  int count = 1;
  bool sleep = false;
  bool have_count = false;
  for (int i = 1; i < args.size(); i++) {
    if (name_is(args.view(i), "-sleep"))
      sleep = true;
    else if (!have_count) {
      count = std::max(int_arg(args.view(i)), 0);
      have_count = true;
    }
  }
  for (int i = 0; i < count; i++) {
    window_pump_messages();
    if (sleep) clk::sleep_ms(10);
  }
  return RC_OK;
}

// ---------------------------------------------------------------- screen and sound

int cmd_screen(Interp* interp, Words args, void*) {
  bool width = name_is(args.view(1), "width", NameCase::ignore);
  if (!width && !name_is(args.view(1), "height", NameCase::ignore))
    return fail(interp, "%s %s: Invalid subcommand", args.c(0), args.c(1));
  int w = 0, h = 0;
  desk::screen_size(&w, &h);
  set_result_int(interp, width ? w : h);
  return RC_OK;
}

int cmd_beep(Interp* interp, Words args, void*) {
  int duration = 200;
  if (args.size() > 2 && !name_is(args.view(2), "-")) duration = std::max(int_arg(args.view(2)), 0);
  // The terminal bell has no pitch: the frequency word is accepted as it is.
  con::bell();
  con::flush();
  clk::sleep_ms(duration);
  set_result(interp, "");
  return RC_OK;
}

int cmd_play_wav(Interp* interp, Words args, void*) {
  bool loop = false;
  int var_at = 0;  // the word holding the variable's name (0: none)
  for (int i = 2; i < args.size(); i++) {
    if (name_is(args.view(i), "-loop"))
      loop = true;
    else if (name_is(args.view(i), "-var") && i + 1 < args.size())
      var_at = ++i;
  }
  bool ok;
  if (var_at) {
    Var* v = get_var(interp, args.view(var_at));
    if (!v || v->kind != VK_AUTO) return fail(interp, "%s: Invalid variable '%s'", args.c(0), args.c(var_at));
    std::string value = v->value.str();
    std::string bytes = base64_decode(value);
    if (bytes.empty()) return fail(interp, "%s: Invalid variable contents '%s'", args.c(0), value.c_str());
    ok = desk::play_sound("", &bytes, loop);
  } else {
    // A file name holding a NUL byte names no file: nothing plays.
    ok = !holds_nul(args.view(1)) && desk::play_sound(args[1].str(), nullptr, loop);
  }
  set_result(interp, bool_text(ok));
  return RC_OK;
}

int cmd_stop_wav(Interp* interp, Words, void*) {
  desk::stop_sound();
  set_result(interp, "1");
  return RC_OK;
}

const CommandDef kDefs[] = {
    {"clipboard", cmd_clipboard, 2, kAnyWords, "clipboard get|set|clear|isempty ?text?"},
    {"msgbox", cmd_msgbox, 2, kAnyWords, "msgbox text ?title? ?flags?"},
    {"inputbox", cmd_inputbox, 1, kAnyWords, "inputbox ?prompt? ?title? ?default?"},
    {"get_fileopen", cmd_get_fileopen, 1, kAnyWords, "get_fileopen ?filter? ?title? ?dir? ?flags?"},
    {"get_filesave", cmd_get_filesave, 1, kAnyWords, "get_filesave ?filter? ?title? ?dir? ?flags?"},
    {"get_folder", cmd_get_folder, 1, kAnyWords, "get_folder ?-initdir dir? ?-title text?"},
    {"pause", cmd_pause, 1, kAnyWords, "pause ?message?"},
    {"waitkey", cmd_waitkey, 1, kAnyWords, "waitkey ?ms?"},
    {"doevents", cmd_doevents, 1, kAnyWords, "doevents ?count? ?-sleep?"},
    {"screen", cmd_screen, 2, 2, "screen width|height"},
    {"beep", cmd_beep, 1, kAnyWords, "beep ?frequency? ?duration?"},
    {"play_wav", cmd_play_wav, 2, kAnyWords, "play_wav file ?-loop?"},
    {"stop_wav", cmd_stop_wav, 1, kAnyWords, "stop_wav"},
};

}  // namespace

NUVEX_FAMILY(kFamilyDesktop, kDefs);
