// Console layer: the stand-in for the Windows console screen buffer.
//
// Every byte the interpreter writes to standard output goes through here, so
// the layer can keep its screen-buffer model (cells of character and
// attribute, cursor, current attribute) and render colours on a terminal.
// Attributes are the Windows console attribute words: low nibble foreground,
// high nibble background, colour indexes 0..15 (bit 0x4000 reverse video and
// 0x8000 underscore are rendered too).
//
// Coordinates: functions named with "column"/"row" or goto_xy are 1-based as
// scripts see them; everything taking x/y is 0-based buffer coordinates.
//
// Output is batched. It goes out at flush(), before a key is read, before
// standard error is written, at exit and when the batch is large. Code that
// hands the terminal to someone else (reading standard input, starting a child
// process, sleeping) calls flush() first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keys.h"

namespace con {

// ---------------------------------------------------------------- start, output

// Prepare the layer: detect whether stdout/stdin are terminals, size the
// model from the terminal (80x25 when unknown), arrange for the terminal to be
// restored at exit and on fatal signals. Safe to call twice; every other
// function calls it when needed.
void init();

// Write bytes to standard output through the model (Windows processed output:
// CR, LF, BS, TAB and BEL act, other bytes are characters; writing the last
// column wraps; passing the last row scrolls the buffer up).
void write(std::string_view text);
// Write bytes to standard error. Standard output is flushed first. When both
// are the same terminal the text also goes through the model, as on a
// console where both handles share one screen buffer.
void write_err(std::string_view text);
// Send the batched output (and bring the terminal's cursor to the model's).
void flush();
// Before another part of the program (a line editor) writes to the
// terminal: the batch goes out and the terminal draws in its own colours
// again.
void hand_terminal_over();
// Another part of the program (a line editor) wrote to the terminal and left
// its cursor at the start of a line: the model's cursor goes to the start of
// its line, and the terminal's row is asked again when it matters.
void terminal_written_elsewhere();
// Line ends for pipes and files: when on, every CR LF written to standard
// output (when it is not a terminal) or to standard error goes out as a
// single LF. Off by default: the bytes go out as written.
void set_lf_line_ends(bool on);

// How output is rendered: plain bytes exactly as written (stdout is not a
// terminal); text on a terminal without escape sequences (NO_COLOR set or
// TERM=dumb): code page 437 shown as UTF-8; ansi: colours, cursor moves and
// clears as VT sequences.
enum class Render { plain, text, ansi };
Render render_mode();

// True when standard output is a terminal that renders colour (ansi mode).
bool is_terminal();

// ---------------------------------------------------------------- open/close

// Open the console (Windows semantics kept as state): true when standard
// output is usable. force re-creates the console when it is already open.
bool open(bool force = false);
// Release the console: console_open and console_allocated are cleared; the
// next output opens it again.
void close();
bool is_open();
// True when this process created its console itself (a Windows notion: false
// unless open(true) re-created it).
bool allocated();

// ---------------------------------------------------------------- attributes

// The current attribute for later writes.
void set_attribute(uint16_t attr);
uint16_t attribute();
// Set the foreground colour index (0..15), keeping the background.
void set_foreground(int index);
// Set the background colour index (0..15), keeping the foreground.
void set_background(int index);
// Back to the normal attribute 7 (grey on black).
void reset_colour();

// Colour name or number to an index: "white" 15, "gray"/"grey" 7,
// "darkgrey"/"darkgray" 8, then the sixteen table names (BLACK..WHITE, any
// case); a numeric text (digits, "+", "-", at most one ".") its integer value
// (not reduced); empty text 0; anything else 7.
int colour_index(std::string_view name);
// The table name of a colour index 0..15 ("BLACK", "DARKBLUE", ... "WHITE");
// "" outside.
const char* colour_name(int index);

// ---------------------------------------------------------------- geometry

// Rows and columns of the visible window.
int window_rows();
int window_columns();
// Window position inside the buffer (0-based left and top).
int window_left();
int window_top();
// Size of the screen buffer.
int buffer_columns();
int buffer_rows();
// The largest window the display allows: the terminal's size on a terminal,
// else the buffer limit.
void largest_window(int* columns, int* rows);

// Set the buffer size. Fails (false) when smaller than the window, below 1,
// or beyond the limits (32767 on a side, 16M cells). Content is kept from the
// top-left; the cursor is brought inside.
bool set_buffer_size(int columns, int rows);
// Set the window rectangle (0-based, inclusive; SetConsoleWindowInfo
// absolute). Fails when it is empty, outside the buffer or larger than
// largest_window().
bool set_window_rect(int left, int top, int right, int bottom);
// `console size`: buffer to (columns + 1) x rows, then window and buffer to
// columns x rows, the window clipped to largest_window(); the order of window
// and buffer changes follows the area (smaller: window first). Values below 1
// act as 1. False when a step failed.
bool resize(int columns, int rows);

// ---------------------------------------------------------------- cursor

// Cursor column and row, 1-based, as scripts see them.
int cursor_column();
int cursor_row();
// Move the cursor (1-based); values below 1 act as 1. A position outside the
// buffer leaves the cursor where it is (false).
bool goto_xy(int column, int row);
// 0-based cursor position.
int cursor_x();
int cursor_y();
bool set_cursor(int x, int y);

// Text cursor visibility. hide_cursor remembers the size when the cursor was
// visible; show_cursor makes it visible with the remembered size, 50 when none
// was remembered. The terminal's cursor is hidden/shown with it.
void hide_cursor();
void show_cursor();
bool cursor_visible();
int cursor_size();
// The size remembered by the last hide_cursor (0 until then).
int saved_cursor_size();

// ---------------------------------------------------------------- cells

struct Cell {
  uint8_t ch;
  uint16_t attr;
};

// One cell (a blank cell with attribute 7 outside the buffer).
Cell cell(int x, int y);
// Read count characters from (x, y) in reading order, continuing on the next
// rows, stopping at the end of the buffer (ReadConsoleOutputCharacter).
std::string read_chars(int x, int y, int count);
// Same for attribute words (ReadConsoleOutputAttribute).
std::vector<uint16_t> read_attributes(int x, int y, int count);
// The full text of buffer row y (buffer_columns() characters; "" outside).
std::string row_text(int y);
// The text of a rectangle clipped to the buffer: its rows joined with "\n".
std::string rect_text(int left, int top, int width, int height);

// Write characters / attribute words at (x, y) in reading order without
// moving the cursor; the number of cells written (clipped at the buffer end).
int write_chars(int x, int y, std::string_view chars);
int write_attributes(int x, int y, const std::vector<uint16_t>& attrs);
// Fill count cells from (x, y) with a character / an attribute; the number of
// cells filled (FillConsoleOutputCharacter / ...Attribute).
int fill_chars(int x, int y, uint8_t ch, int count);
int fill_attributes(int x, int y, uint16_t attr, int count);

// Move the rectangle (left, top)-(right, bottom), inclusive and clipped to the
// buffer, so its top-left lands on (dest_x, dest_y); the source cells the
// moved block does not cover are filled with fill_ch in fill_attr
// (ScrollConsoleScreenBuffer without clipping). False when the rectangle is
// empty after clipping.
bool scroll_rect(int left, int top, int right, int bottom, int dest_x, int dest_y, uint8_t fill_ch, uint16_t fill_attr);

// Fill the whole buffer with ch in attr and put the cursor at the top left.
void clear_screen(uint8_t ch = ' ', uint16_t attr = 7);
// Blank from the cursor to the end of its row in the current attribute; the
// cursor stays.
void clear_to_eol();

// ---------------------------------------------------------------- window state

// A terminal window cannot be hidden, moved or resized from here: the layer
// keeps the state the commands set and answer from.
enum class WindowState { normal, minimized, maximized };
// `console hide`.
void hide_window();
// Bring the console window back into view: open the console if needed, show
// and restore it (`console show`, the error reporter).
void show_window();
// Show the window minimised / maximised (open it if needed).
void minimize_window();
void maximize_window();
bool window_hidden();
WindowState window_state();
// Switch to full-screen display: there is no such display mode here (false).
bool set_fullscreen();
// Window border style (`console noborders` / `borders`): has_borders answers
// what was last set; saved_style is nonzero once noborders saved a style.
void set_borders(bool on);
bool has_borders();
uint32_t saved_style();
// Moving or centring a terminal window is not possible (false).
bool move_window(int x, int y, int width, int height);
bool center_window();

// ---------------------------------------------------------------- title, bell

// The console title: set through the xterm title sequence on a terminal (the
// terminal's own title is saved first and restored at exit).
bool set_title(std::string_view title);
std::string title();
// Title back to "Nuvex" (what the host does after the help pager).
void reset_title();
// Ring the terminal bell (only on a terminal).
void bell();

// ---------------------------------------------------------------- keys

// True when keys can be read: standard input is a terminal of the foreground
// process (or test keys are fed).
bool keys_available();
// Wait up to timeout_ms (negative: no limit) for a key and return its code
// (see keys.h), -1 when none came. The terminal is in raw mode only during
// the wait. Without keys_available() the answer is -1 at once.
int read_key(int timeout_ms);
// True when a key is waiting (never waits, does not consume it).
bool key_waiting();
// Escape was pressed: a key is waiting and it is Escape. The waiting key is
// read either way, so a long listing that polls this between lines stops on
// Escape and swallows any other key.
bool escape_waiting();
// Discard every pending key.
void flush_input();
// The C runtime getch style: like read_key, but an extended key gives two
// codes on successive calls (0 or 224, then its scan code).
int read_getch(int timeout_ms);

// One step of the key decoder. key is the decoded key code (a typed UTF-8
// character as its code page 437 byte, '?' when it has none), 0 when the
// bytes were a sequence that carries no key (consumed and dropped); used is
// the number of input bytes taken. used == 0 means the bytes are the start of
// a longer sequence: call again with more bytes, or with final set when no
// more are coming (a lone Escape then decodes as Escape).
struct Decoded {
  int key;
  size_t used;
};
Decoded decode_key(std::string_view bytes, bool final);

// ---------------------------------------------------------------- pager, editor

// A line of the help pager and its attribute (the text is shown as it is,
// followed by the normal colour and "\r\n").
struct PageLine {
  std::string text;
  uint16_t attr = 7;
};
// The help pager: clears the screen, shows pages of window_rows() - 2 lines
// with "-- More (PgUp, PgDn, Home, End, Esc quits) --" after each full page
// and "-- End - ESC to Close --" after the last line, and follows the keys
// Home, Up/PgUp, End, Down/PgDn, Esc. When no key can be read it prints all
// lines and returns without waiting.
void page_lines(const std::vector<PageLine>& lines);
void page_lines(const std::vector<std::string>& lines);

// The line editor behind `input`: a field of width cells at the cursor in
// attr, starting with initial, edited with the keys (characters insert,
// Backspace, Del, Left, Right, Home, End, Ins toggles overwrite). It ends on
// Enter, LF, Tab, Escape or any extended key other than the editing ones;
// end_key is that key (read_key code), -1 when no key can be read (the text is
// then initial). With password each character shows as '*'. The cursor is
// left after the field.
struct EditResult {
  std::string text;
  int end_key;
};
EditResult edit_line(int width, std::string_view initial, uint16_t attr, bool password);

// ---------------------------------------------------------------- code page 437

// The UTF-8 text a code page 437 byte is shown as on a terminal (box lines,
// accented letters, the glyphs of the control bytes; 0 is a blank).
std::string_view cp437_to_utf8(uint8_t ch);
// The code page 437 byte for a Unicode code point, -1 when it has none.
int cp437_from_unicode(uint32_t code_point);

// ---------------------------------------------------------------- restore

// Put the terminal back as it was found (cooked mode, cursor shown, colours
// reset, title restored). Safe inside a signal handler; a fatal-signal
// handler installed by other code calls it before ending the process.
void restore_terminal();

// ---------------------------------------------------------------- test hooks

namespace test {
// Reset the layer to a fresh model of columns x rows that renders in mode and
// writes into in-memory sinks instead of the real terminal. Keys come only
// from feed_keys. Stays in effect until release().
void reset(int columns, int rows, Render mode = Render::plain);
// Take (and clear) what was written to standard output / standard error.
std::string take_output();
std::string take_error();
// Queue bytes as if typed on the terminal; keys_available() is then true.
// When they run out, read_key answers -1 without waiting.
void feed_keys(std::string_view bytes);
// Terminal size the renderer assumes in the test sink (default: the model).
void set_terminal_size(int columns, int rows);
// Back to the real standard handles (the model is re-initialised).
void release();
}  // namespace test

}  // namespace con
