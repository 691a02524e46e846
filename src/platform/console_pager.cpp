// The help pager and the line editor of the console layer.
#include <algorithm>
#include <cstring>

#include "platform/console.h"
#include "platform/console_state.h"

namespace con {
namespace {

// Shows help text one screenful at a time and edits a single line of input in place, both through
// the console layer's own output and key calls. The pager keeps only the index of the first line
// shown, and each key either moves that index or ends the loop. The editor keeps the text and a
// caret position, and repaints the whole field after each key it handles. Both treat a negative
// result from read_key as the end of input and flush before they return.
constexpr const char* kMorePrompt = "-- More (PgUp, PgDn, Home, End, Esc quits) --";
constexpr const char* kEndPrompt = "-- End - ESC to Close --";

void show_line(const PageLine& line) {
  set_attribute(line.attr);
  write(line.text);
  reset_colour();
  write("\r\n");
}

// Whether the pager can wait for keys: a terminal shows it and keys can be
// read (test keys count with the test sink).
bool pager_interactive() {
  detail::State& s = detail::ensure();
  return keys_available() && (s.out_tty || s.capture);
}

}  // namespace

void page_lines(const std::vector<PageLine>& lines) {
  const int n = static_cast<int>(lines.size());
  int rows = window_rows();
  if (rows <= 0) rows = 24;
  // Two rows stay free of text, one of them for the prompt: 24 rows give pages of 22 lines. The
  // lower bound of 1 keeps paging moving in a tiny window.
  const int page = std::max(rows - 2, 1);
  reset_colour();
  clear_screen(' ', 7);
  if (!pager_interactive()) {
    for (const PageLine& line : lines) show_line(line);
    flush();
    return;
  }
  int start = 0;
  bool clear = false;
  for (;;) {
    if (clear) clear_screen(' ', 7);
    const int end = std::min(start + page, n);
    for (int i = start; i < end; ++i) show_line(lines[static_cast<size_t>(i)]);
    const bool more = end < n;
    if (!more) set_attribute(0x70);
    write(more ? kMorePrompt : kEndPrompt);
    reset_colour();
    const int key = read_key(-1);
    // The prompt goes away before whatever comes next.
    write("\r");
    clear_to_eol();
    if (key < 0 || key == kKeyEscape) break;
    if (key == kKeyHome) {
      start = 0;
      clear = true;
    } else if (key == kKeyUp || key == kKeyPageUp) {
      start = std::max(0, start - page);
      clear = true;
    } else if (more && key == kKeyEnd) {
      // End shows a full last page: with 50 lines and pages of 22 it starts at 28, while paging
      // down goes 0, 22, 44 and ends on a page of 6.
      start = std::max(0, n - page);
      clear = true;
    } else if (more && (key == kKeyDown || key == kKeyPageDown)) {
      start = end;
      clear = true;
    } else if (more) {
      // Any other key goes on below the page shown.
      start = end;
      clear = false;
    } else {
      // At the end any other key shows the text again from the same start.
      clear = true;
    }
  }
  flush();
}

void page_lines(const std::vector<std::string>& lines) {
  std::vector<PageLine> plain;
  plain.reserve(lines.size());
  for (const std::string& text : lines) plain.push_back(PageLine{text, 7});
  page_lines(plain);
}

EditResult edit_line(int width, std::string_view initial, uint16_t attr, bool password) {
  detail::State& s = detail::ensure();
  const int x0 = cursor_x(), y0 = cursor_y();
  // The field must fit on the cursor's row: at column 75 of 80 it gets at most 5 cells. Initial
  // text beyond that width is cut off.
  width = std::clamp(width, 1, std::max(1, s.cols - x0));
  EditResult r{std::string(initial.substr(0, static_cast<size_t>(width))), -1};
  const size_t limit = static_cast<size_t>(width);
  size_t pos = r.text.size();
  bool insert = true;
  // Padding to the full width wipes characters left over from a longer text. The asterisks exist
  // only on screen; r.text keeps what was typed.
  auto draw = [&]() {
    std::string shown = password ? std::string(r.text.size(), '*') : r.text;
    shown.resize(limit, ' ');
    write_chars(x0, y0, shown);
    fill_attributes(x0, y0, attr, width);
    set_cursor(std::min(x0 + static_cast<int>(pos), s.cols - 1), y0);
  };
  draw();
  for (;;) {
    const int key = read_key(-1);
    if (key < 0) break;
    if (key >= 32 && key < 256 && key != 127) {
      char c = static_cast<char>(key);
      if (insert) {
        // A full field swallows the key in insert mode but can still be overwritten: with width 3
        // and "abc", typing d at position 1 changes nothing here and gives "adc" below.
        if (r.text.size() < limit) r.text.insert(pos++, 1, c);
      } else if (pos < limit) {
        if (pos < r.text.size())
          r.text[pos] = c;
        else
          r.text += c;
        ++pos;
      }
    } else if (key == kKeyBackspace) {
      if (pos > 0) r.text.erase(--pos, 1);
    } else if (key == kKeyDelete) {
      if (pos < r.text.size()) r.text.erase(pos, 1);
    } else if (key == kKeyLeft) {
      if (pos > 0) --pos;
    } else if (key == kKeyRight) {
      if (pos < r.text.size()) ++pos;
    } else if (key == kKeyHome) {
      pos = 0;
    } else if (key == kKeyEnd) {
      pos = r.text.size();
    } else if (key == kKeyInsert) {
      insert = !insert;
    } else {
      // The caller tells from end_key how editing ended; it stays -1 when input ran out. The text
      // is returned in both cases.
      r.end_key = key;
      break;
    }
    draw();
  }
  set_cursor(std::min(x0 + width, s.cols - 1), y0);
  flush();
  return r;
}

}  // namespace con
