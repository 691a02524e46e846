// The desktop around a script: clipboard, msgbox, inputbox, the file and
// folder dialogs (get_fileopen, get_filesave, get_folder), pause, waitkey,
// doevents, screen, beep, play_wav and stop_wav.
//
// Dialogs are console prompts while standard input is a terminal; without
// one they give their cancelled answer at once, so a script run from a pipe
// never waits for a user who is not there.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/console.h"
#include "interp/errors.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/window_link.h"
#include "support/base64.h"
#include "support/numbers.h"

namespace {

// Expands to two arguments, the level and the procedure name, for the closing "%i in %s" of an
// error format. It needs a local called interp where it is used.
#define LVL cur_level(interp), proc_name(interp)

// Clamps before narrowing, so 3000000000 becomes 2147483647 instead of wrapping round to a
// negative number.
int int_arg(const char* word) {
  return static_cast<int>(std::clamp<int64_t>(read_int(word), INT_MIN, INT_MAX));
}

// A word of a dialog, "-" standing for the default.
const char* word_or(int argc, char** argv, int i, const char* fallback) {
  // The index is tested first, so argv is not read beyond argc. An empty word is not "-" and comes
  // back as it is, which is why cmd_get_file tests for empty words again.
  return i < argc && strcmp(argv[i], "-") != 0 ? argv[i] : fallback;
}

// ---------------------------------------------------------------- clipboard

bool put_on_clipboard(std::string_view text, bool append) {
  // Appending joins the new text to the old with nothing between them. When no old text can be
  // fetched, append falls through and acts as a plain set.
  std::string old;
  if (append && desk::clipboard_get(&old)) return desk::clipboard_set(old.append(text));
  return desk::clipboard_set(text);
}

// Subcommand words are compared ignoring case. What matches none of the named ones reaches the
// last lines, which put argv[2] on the clipboard.
int cmd_clipboard(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  const char* sub = argv[1];
  if (!strcasecmp(sub, "get")) {
    std::string text;
    // With no text to fetch the command still returns RC_OK and sets no result of its own.
    if (desk::clipboard_get(&text)) set_result(interp, text);
    return RC_OK;
  }
  if (!strcasecmp(sub, "clear")) {
    if (!desk::clipboard_empty()) desk::clipboard_clear();
    return RC_OK;
  }
  if (!strcasecmp(sub, "isempty")) {
    set_result(interp, bool_text(desk::clipboard_empty()));
    return RC_OK;
  }
  if (!strcasecmp(sub, "printscreen")) {
    // No screen image can be taken here.
    set_result(interp, "0");
    return RC_OK;
  }
  if (!strcasecmp(sub, "gettext")) {
    bool append = false;
    for (int i = 2; i < argc; i++)
      if (!strcmp(argv[i], "-append")) append = true;
    // Without an open console the captured text is empty; the clipboard is still written, and with
    // -append it keeps its old text.
    std::string text = con::is_open() ? console_text() : std::string();
    set_result(interp, text);
    // The result already holds the captured text, so a failed clipboard write can show only in the
    // return code. The set form below reports it as a 0 or 1 result instead.
    return put_on_clipboard(text, append) ? RC_OK : RC_ERROR;
  }
  if (argc < 3) return arg_check(interp, argc, argv);
  bool append = argc > 3 && !strcmp(argv[3], "-append");
  set_result(interp, bool_text(put_on_clipboard(argv[2], append)));
  return RC_OK;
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

int cmd_msgbox(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  std::string text = argv[1];
  // An empty text shows no box and gives 0, a value that no button has.
  if (text.empty()) {
    set_result(interp, "0");
    return RC_OK;
  }
  std::string title = word_or(argc, argv, 2, "");
  if (title.size() > 64) title.resize(64);
  // The default 65600 is 0x10040: its low four bits are 0, giving a lone OK button, and bits 8 to
  // 11 are 0, making the first button the default.
  int64_t flags = argc > 3 ? read_int(argv[3]) : 65600;
  std::vector<Button> buttons = buttons_of(flags);
  // Set before any key is read, this answer stands when there are no keys, when reading fails and
  // when Escape leaves the loop.
  int answer = declined_answer(buttons);
  if (con::keys_available()) {
    // Bits 8 to 11 are the index of the button that Enter presses, limited to the last one. Flags
    // 0x304 ask for index 3 of Yes/No, which becomes 1, so Enter means No.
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
    // declined_answer prefers Cancel whenever the box has it, so this comparison tells whether a
    // Cancel button is present.
    const bool has_cancel = declined_answer(buttons) == kCancel;
    for (;;) {
      int key = con::read_key(-1);
      // A negative key means none could be read; leaving here keeps the loop from spinning.
      if (key < 0) break;
      // Enter typed ahead, before the terminal went raw, arrives as LF.
      if (key == con::kKeyEnter || key == con::kKeyLineFeed) {
        answer = buttons[def].code;
        break;
      }
      // Escape gives the declined answer in a box with Cancel or with a single button. In a Yes/No
      // box it matches no key letter and the loop reads on.
      if (key == con::kKeyEscape && (has_cancel || buttons.size() == 1)) break;
      // Extended keys must be dropped before the cast to char below, which could turn one into a
      // button's letter.
      if (con::is_extended(key)) continue;
      char c = static_cast<char>(tolower(key));
      auto hit = std::find_if(buttons.begin(), buttons.end(), [&](const Button& b) { return key_letter(b.label) == c; });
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

// Takes up to three plain words in the order prompt, title and initial text, with options allowed
// anywhere between them. Further plain words are ignored.
int cmd_inputbox(Interp* interp, int argc, char** argv, void*) {
  const char* words[3] = {"Enter input:", "Input", ""};
  int nwords = 0;
  bool password = false;
  for (int i = 1; i < argc; i++) {
    const char* w = argv[i];
    if (!strcmp(w, "-password")) {
      password = true;
    } else if ((!strcmp(w, "-x") || !strcmp(w, "-y") || !strcmp(w, "-w") || !strcmp(w, "-h")) && i + 1 < argc) {
      i++;  // Position and size have no meaning for a console prompt.
    } else if (w[0] == '-') {
      // Also reached by a position or size option that is the last word, having no value to skip,
      // and by a bare "-", which does not stand for a default here.
      report_error(interp, "%s: Unknown option '%s' at level %i in %s\r\n", argv[0], w, LVL);
      return RC_ERROR;
    } else if (nwords < 3) {
      words[nwords++] = w;
    }
  }
  std::string text;
  std::string heading = std::string("[") + words[1] + "]\r\n" + words[0];
  // Leaving with Escape and entering an empty line give the script the same empty result.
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

// Serves get_fileopen and get_filesave, told apart by argv[0]. The words are filter, title and
// folder; for saving, word 5 is the result to give on cancel.
int cmd_get_file(Interp* interp, int argc, char** argv, void*) {
  const bool save = !strcasecmp(argv[0], "get_filesave");
  std::string filter = word_or(argc, argv, 1, "*.*");
  std::string title = word_or(argc, argv, 2, "Select File");
  // A missing title or "-" has already become "Select File", so this applies to a title given as
  // an empty word.
  if (title.empty()) title = save ? "Save File" : "Open File";
  std::string dir = word_or(argc, argv, 3, "");
  if (dir.empty()) dir = files::current_dir();
  std::string cancelled = save ? word_or(argc, argv, 5, "") : "";
  std::string typed;
  std::string heading = "[" + title + "]\r\nFolder: " + dir + "\r\nFiles: " + filter_patterns(filter) + "\r\nFile name:";
  if (!ask_line(heading, "", false, &typed) || typed.empty()) {
    set_result(interp, cancelled);
    return RC_OK;
  }
  // The path is returned without testing that the file exists, which a save needs for new names.
  set_result(interp, chosen_path(typed, dir));
  return RC_OK;
}

int cmd_get_folder(Interp* interp, int argc, char** argv, void*) {
  std::string title = "Select a folder", dir;
  // Options are read as name and value pairs. An unknown pair is skipped whole, and a last word
  // without a value is not looked at.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "-title")) title = argv[i + 1];
    else if (!strcmp(argv[i], "-initdir")) dir = argv[i + 1];
  }
  std::replace(dir.begin(), dir.end(), '\\', '/');
  std::string typed;
  std::string base = dir.empty() ? files::current_dir() : dir;
  if (!ask_line("[" + title + "]\r\nFolder:", dir, false, &typed) || typed.empty()) {
    set_result(interp, "");
    return RC_OK;
  }
  std::string path = chosen_path(typed, base);
  // A path that is not a directory gives the same empty result as a cancelled dialog.
  set_result(interp, files::is_directory(path) ? path : std::string());
  return RC_OK;
}

// ---------------------------------------------------------------- keys

int cmd_pause(Interp* interp, int argc, char** argv, void*) {
  bool quiet = false;
  const char* message = "Press a key...";
  bool have_message = false;
  for (int i = 1; i < argc; i++) {
    // Two characters are compared, so "-q" and "-quiet" both work.
    if (!strncmp(argv[i], "-q", 2)) quiet = true;
    else if (!have_message) {
      message = argv[i];
      have_message = true;
    }
  }
  // Without a keyboard the command returns at once and does not print the message.
  if (con::keys_available()) {
    if (quiet) {
      while (!con::key_waiting()) clk::sleep_ms(50);
    } else {
      con::write(message);
    }
    // Takes the key out of the input so that the next command reading keys does not get it. In
    // quiet mode the loop above has already seen it waiting.
    con::read_key(-1);
  }
  set_result(interp, "");
  return RC_OK;
}

int cmd_waitkey(Interp* interp, int argc, char** argv, void*) {
  if (argc > 1 && !strcmp(argv[1], "-flush")) {
    con::flush_input();
    set_result(interp, "");
    return RC_OK;
  }
  // The wait is in milliseconds, 1000 by default, and a negative one counts as 0.
  int ms = argc > 1 ? std::max(int_arg(argv[1]), 0) : 1000;
  int key = -1;
  if (con::keys_available()) {
    // The wait is cut into whole steps of 100 ms: 250 gives two checks and at most 200 ms of
    // sleep, and below 100 there is no check and the result is 0.
    for (int checks = ms / 100; checks > 0; checks--) {
      if (con::key_waiting()) {
        key = con::read_key(0);
        break;
      }
      clk::sleep_ms(100);
    }
  }
  // 0 tells the script that no key came in time; a key is first translated by script_code.
  set_result_int(interp, key < 0 ? 0 : con::script_code(key));
  return RC_OK;
}

int cmd_doevents(Interp*, int argc, char** argv, void*) {
  int count = 1;
  bool sleep = false;
  bool have_count = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-sleep")) sleep = true;
    else if (!have_count) {
      // The first word other than -sleep is the count and later ones are ignored. A count of 0 or
      // less pumps no messages.
      count = std::max(int_arg(argv[i]), 0);
      have_count = true;
    }
  }
  for (int i = 0; i < count; i++) {
    window_pump_messages();
    // Sleeping after each pass gives up the processor between them, so "doevents 5 -sleep" takes
    // at least 50 ms.
    if (sleep) clk::sleep_ms(10);
  }
  return RC_OK;
}

// ---------------------------------------------------------------- screen and sound

int cmd_screen(Interp* interp, int argc, char** argv, void*) {
  if (argc != 2) return arg_check(interp, argc, argv);
  bool width = !strcasecmp(argv[1], "width");
  // strcasecmp gives nonzero for different words, so this branch means neither "width" nor
  // "height".
  if (!width && strcasecmp(argv[1], "height")) {
    report_error(interp, "%s %s: Invalid subcommand at level %i in %s\r\n", argv[0], argv[1], LVL);
    return RC_ERROR;
  }
  int w = 0, h = 0;
  desk::screen_size(&w, &h);
  set_result_int(interp, width ? w : h);
  return RC_OK;
}

int cmd_beep(Interp* interp, int argc, char** argv, void*) {
  int duration = 200;
  if (argc > 2 && strcmp(argv[2], "-") != 0) duration = std::max(int_arg(argv[2]), 0);
  // The terminal bell has no pitch: the frequency word is accepted as it is.
  con::bell();
  // The bell must be flushed before the sleep, or it could stay in the output buffer until the
  // wait is over.
  con::flush();
  // The wait keeps the command busy for the asked duration, as a tone of that length would.
  clk::sleep_ms(duration);
  set_result(interp, "");
  return RC_OK;
}

int cmd_play_wav(Interp* interp, int argc, char** argv, void*) {
  if (argc < 2) return arg_check(interp, argc, argv);
  bool loop = false;
  // With -var the sound comes from the base64 text in that variable, and argv[1] is not used as a
  // file name.
  const char* var_name = nullptr;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-loop")) loop = true;
    else if (!strcmp(argv[i], "-var") && i + 1 < argc) var_name = argv[++i];
  }
  bool ok;
  if (var_name) {
    Var* v = get_var(interp, var_name);
    if (!v || v->kind != VK_AUTO) {
      report_error(interp, "%s: Invalid variable '%s' at level %i in %s\r\n", argv[0], var_name, LVL);
      return RC_ERROR;
    }
    std::string value = v->value.str();
    std::string bytes = base64_decode(value);
    // Covers both an empty variable and text that decodes to nothing.
    if (bytes.empty()) {
      report_error(interp, "%s: Invalid variable contents '%s' at level %i in %s\r\n", argv[0], value.c_str(), LVL);
      return RC_ERROR;
    }
    ok = desk::play_sound("", &bytes, loop);
  } else {
    ok = desk::play_sound(argv[1], nullptr, loop);
  }
  // A sound that cannot be played is a 0 result, not a script error; errors are kept for bad
  // arguments and variables.
  set_result(interp, bool_text(ok));
  return RC_OK;
}

int cmd_stop_wav(Interp* interp, int, char**, void*) {
  desk::stop_sound();
  // The result is 1 whether or not a sound was playing.
  set_result(interp, "1");
  return RC_OK;
}

// A command needs a row here to be part of the family. The two file dialogs share one handler,
// which reads argv[0] to know which was called.
const CommandDef kDefs[] = {
    {"clipboard", cmd_clipboard},       {"msgbox", cmd_msgbox},         {"inputbox", cmd_inputbox},
    {"get_fileopen", cmd_get_file},     {"get_filesave", cmd_get_file}, {"get_folder", cmd_get_folder},
    {"pause", cmd_pause},               {"waitkey", cmd_waitkey},       {"doevents", cmd_doevents},
    {"screen", cmd_screen},             {"beep", cmd_beep},             {"play_wav", cmd_play_wav},
    {"stop_wav", cmd_stop_wav},
};

}  // namespace

NUVEX_FAMILY(kFamilyDesktop, kDefs);
