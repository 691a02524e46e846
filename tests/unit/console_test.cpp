/*
 * Drives the console module through its cell model, the bytes it sends out and the keys fed to it.
 * A test sets a small screen with con::test::reset, calls the con:: functions, then compares rows,
 * attributes and cursor or the captured output. Rendering tests go one step further: the captured
 * bytes run through MiniTerm, a small terminal, whose cells must equal the model's. The console is
 * one state shared by the whole process, so a test resets it before use, tables reset it between
 * cases where one case could affect the next, and con::test::release ends its use.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/console.h"

namespace {

// Rows of the model, trailing blanks removed.
std::vector<std::string> screen_rows() {
  // One entry for each buffer row, also those outside the window. A row of blanks becomes an empty
  // string, so colours and written trailing spaces do not show here and need read_attributes or
  // row_text.
  std::vector<std::string> out;
  for (int y = 0; y < con::buffer_rows(); ++y) {
    std::string r = con::row_text(y);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    out.push_back(r);
  }
  return out;
}

// Each test starts on an empty screen of 10 columns and 4 rows. Tests outside this fixture call
// reset and release themselves.
class Console : public ::testing::Test {
 protected:
  void SetUp() override { con::test::reset(10, 4); }
  void TearDown() override { con::test::release(); }
};

// ---------------------------------------------------------------- the model

struct WriteCase {
  // Ends at its first zero byte, so a case cannot write one.
  const char* text;
  std::vector<std::string> rows;
  // Cursor after the write, counted from 0.
  int x, y;
};

// Two cases traced: "0123456789AB" fills columns 0 to 9, the cursor wraps to (0, 1), and AB leaves
// it at (2, 1). In "abcdefghi\tZ" the tab starts at column 9, its next stop would be column 16 of
// a 10-column row, so Z lands at the start of row 1.
TEST_F(Console, WritesFollowProcessedOutputRules) {
  const WriteCase cases[] = {
      {"abc", {"abc", "", "", ""}, 3, 0},
      {"abc\rX", {"Xbc", "", "", ""}, 1, 0},
      {"ab\ncd", {"ab", "cd", "", ""}, 2, 1},  // LF also returns to column 0
      {"ab\r\ncd", {"ab", "cd", "", ""}, 2, 1},
      {"abc\b\bX", {"aXc", "", "", ""}, 2, 0},  // backspace does not erase
      {"\bX", {"X", "", "", ""}, 1, 0},
      {"ab\tc", {"ab      c", "", "", ""}, 9, 0},
      {"a\ab", {"ab", "", "", ""}, 2, 0},  // the bell takes no cell
      {"0123456789AB", {"0123456789", "AB", "", ""}, 2, 1},
      {"0123456789", {"0123456789", "", "", ""}, 0, 1},     // last column wraps at once
      {"0123456789\bX", {"012345678X", "", "", ""}, 0, 1},  // backspace at column 0 goes up
      {"abcdefghi\tZ", {"abcdefghi", "Z", "", ""}, 1, 1},   // tab past the end wraps
      {"1\n2\n3\n4\n5", {"2", "3", "4", "5"}, 1, 3},        // passing the last row scrolls
      {"1\n2\n3\n0123456789", {"2", "3", "0123456789", ""}, 0, 3},
  };
  for (const WriteCase& c : cases) {
    // SetUp covers only the first case; the others need their own empty screen and cursor at the
    // top left.
    con::test::reset(10, 4);
    con::write(c.text);
    EXPECT_EQ(screen_rows(), c.rows) << c.text;
    EXPECT_EQ(con::cursor_x(), c.x) << c.text;
    EXPECT_EQ(con::cursor_y(), c.y) << c.text;
    // cursor_column and cursor_row count from 1, cursor_x and cursor_y from 0.
    EXPECT_EQ(con::cursor_column(), c.x + 1);
    EXPECT_EQ(con::cursor_row(), c.y + 1);
  }
}

// An attribute holds the foreground in its low four bits and the background in the next four: 0x1E
// is 14 on 1. Setting one half keeps the other, so background 12 turns 0x1E into 0xCE.
TEST_F(Console, CellsKeepTheAttributeTheyWereWrittenIn) {
  con::set_attribute(0x1E);
  con::write("ab");
  con::reset_colour();
  con::write("c");
  // The third cell was written after reset_colour and the fourth was not written at all; both hold
  // the default 7.
  EXPECT_EQ(con::read_attributes(0, 0, 4), (std::vector<uint16_t>{0x1E, 0x1E, 7, 7}));
  EXPECT_EQ(con::cell(1, 0).ch, 'b');
  EXPECT_EQ(con::attribute(), 7);
  con::set_foreground(14);
  con::set_background(1);
  EXPECT_EQ(con::attribute(), 0x1E);
  con::set_background(12);
  EXPECT_EQ(con::attribute(), 0xCE);
}

// The three line feeds bring the cursor to the last row without scrolling. "4" is written there in
// 0x40, then its line feed scrolls: "4" moves up to row 2 and the new row 3 is filled with 0x40.
TEST_F(Console, ScrolledInRowTakesTheCurrentAttribute) {
  con::write("1\n2\n3\n");
  con::set_attribute(0x40);
  con::write("4\n");
  EXPECT_EQ(screen_rows(), (std::vector<std::string>{"2", "3", "4", ""}));
  EXPECT_EQ(con::read_attributes(0, 3, 10), std::vector<uint16_t>(10, 0x40));
  EXPECT_EQ(con::read_attributes(0, 2, 1), std::vector<uint16_t>{0x40});
  // Next to the "4" the cell was blank before the colour changed, and scrolling carries its old
  // attribute along.
  EXPECT_EQ(con::read_attributes(1, 2, 1), std::vector<uint16_t>{7});
}

// read_chars treats the buffer as one run of cells: 4 cells from (8, 0) are "89" of row 0 and "ab"
// of row 1. From (5, 3) only five cells remain, and a start outside the buffer gives an empty
// text.
TEST_F(Console, ReadsGoOnAcrossRowsAndStopAtTheEnd) {
  con::write("0123456789abcdefghij");
  EXPECT_EQ(con::read_chars(8, 0, 4), "89ab");
  EXPECT_EQ(con::read_chars(5, 3, 100), "     ");
  EXPECT_EQ(con::read_chars(0, 4, 3), "");
  EXPECT_EQ(con::read_chars(-1, 0, 3), "");
  // rect_text stays within its columns instead and puts a line feed between rows; a width past the
  // edge is cut, as the next check shows.
  EXPECT_EQ(con::rect_text(1, 0, 3, 2), "123\nbcd");
  EXPECT_EQ(con::rect_text(8, 1, 5, 1), "ij");
  EXPECT_EQ(con::row_text(1), "abcdefghij");
}

// The result is the number of cells really changed. Four cells from (8, 0) go on into row 1, two
// on each row; a start below the last row changes none.
TEST_F(Console, FillsAndWritesDoNotMoveTheCursor) {
  con::write("abc");
  EXPECT_EQ(con::fill_chars(8, 0, '#', 4), 4);
  EXPECT_EQ(con::fill_attributes(9, 0, 0x2F, 2), 2);
  EXPECT_EQ(con::fill_chars(5, 3, '+', 100), 5);  // clipped at the buffer's end
  EXPECT_EQ(con::fill_chars(0, 9, '+', 1), 0);
  EXPECT_EQ(con::write_chars(4, 1, "XY"), 2);
  EXPECT_EQ(con::write_attributes(0, 2, {1, 2, 3}), 3);
  EXPECT_EQ(screen_rows(), (std::vector<std::string>{"abc     ##", "##  XY", "", "     +++++"}));
  EXPECT_EQ(con::read_attributes(9, 0, 2), (std::vector<uint16_t>{0x2F, 0x2F}));
  EXPECT_EQ(con::read_attributes(0, 2, 4), (std::vector<uint16_t>{1, 2, 3, 7}));
  EXPECT_EQ(con::cursor_x(), 3);
  EXPECT_EQ(con::cursor_y(), 0);
}

// clear_screen fills all cells with the given character and attribute and puts the cursor at the
// top left, unlike the fill functions.
TEST_F(Console, ClearScreenAndClearToEndOfLine) {
  con::write("hello\r\nworld");
  con::clear_screen('.', 0);
  EXPECT_EQ(screen_rows(), std::vector<std::string>(4, ".........."));
  EXPECT_EQ(con::read_attributes(0, 0, 40), std::vector<uint16_t>(40, 0));
  EXPECT_EQ(con::cursor_x(), 0);
  EXPECT_EQ(con::cursor_y(), 0);
  // Counted from 1, so this is cell (3, 1). The clear includes the cursor's own cell: columns 0 to
  // 2 keep their dots, columns 3 to 9 become blanks in 0x30, and the cursor stays.
  con::goto_xy(4, 2);
  con::set_attribute(0x30);
  con::clear_to_eol();
  EXPECT_EQ(con::row_text(1), "...       ");
  EXPECT_EQ(con::read_attributes(2, 1, 2), (std::vector<uint16_t>{0, 0x30}));
  EXPECT_EQ(con::cursor_column(), 4);
  EXPECT_EQ(con::cursor_row(), 2);
}

// goto_xy counts from 1 and set_cursor from 0, so (10, 4) is the last cell for the first, while
// row 4 is already outside for the second.
TEST_F(Console, CursorPositioning) {
  EXPECT_TRUE(con::goto_xy(0, 0));
  EXPECT_EQ(con::cursor_column(), 1);
  EXPECT_EQ(con::cursor_row(), 1);
  EXPECT_TRUE(con::goto_xy(10, 4));
  EXPECT_EQ(con::cursor_x(), 9);
  EXPECT_EQ(con::cursor_y(), 3);
  // Outside the buffer: the cursor stays.
  EXPECT_FALSE(con::goto_xy(11, 1));
  EXPECT_FALSE(con::set_cursor(0, 4));
  EXPECT_EQ(con::cursor_x(), 9);
  con::goto_xy(3, 2);
  con::write("X");
  EXPECT_EQ(con::row_text(1), "  X       ");
}

// The source block's corners are inclusive and count from 0. dx and dy are the cell its top left
// corner moves to, not a distance: {0, 0, 3, 2, 0, 1} moves three rows of four cells to start at
// (0, 1).
struct ScrollCase {
  int left, top, right, bottom, dx, dy;
  std::vector<std::string> rows;
};

// Cells of the source that the moved block does not cover get the fill character. In the last case
// columns -2 and -1 do not exist, so the visible "uv" starts two cells into the destination and
// lands in columns 2 and 3 of row 2.
TEST_F(Console, ScrollRectMovesABlockAndFillsWhatItLeaves) {
  const ScrollCase cases[] = {
      // Down one row inside columns 0..3.
      {0, 0, 3, 2, 0, 1, {"----456789", "0123efghij", "abcdopqrst", "klmnyz!?#$"}},
      // Up one row over the full width: the last row is filled.
      {0, 1, 9, 3, 0, 0, {"abcdefghij", "klmnopqrst", "uvwxyz!?#$", "----------"}},
      // To the right by two, the moved block clipped at the buffer's edge.
      {6, 0, 9, 0, 8, 0, {"012345--67", "abcdefghij", "klmnopqrst", "uvwxyz!?#$"}},
      // A source outside the buffer on the left moves its destination too.
      {-2, 3, 1, 3, 0, 2, {"0123456789", "abcdefghij", "kluvopqrst", "--wxyz!?#$"}},
  };
  for (const ScrollCase& c : cases) {
    con::test::reset(10, 4);
    // The last cell is set without writing, which would scroll.
    con::write("0123456789abcdefghijklmnopqrstuvwxyz!?#");
    con::write_chars(9, 3, "$");
    EXPECT_TRUE(con::scroll_rect(c.left, c.top, c.right, c.bottom, c.dx, c.dy, '-', 8));
    EXPECT_EQ(screen_rows(), c.rows) << c.left << "," << c.top << " -> " << c.dx << "," << c.dy;
  }
  // A source wholly outside the buffer is refused.
  EXPECT_FALSE(con::scroll_rect(12, 0, 15, 2, 0, 0, ' ', 8));
  con::test::reset(10, 4);
  con::scroll_rect(0, 0, 9, 0, 0, 1, ' ', 8);
  // Row 0 was left by the move, so it also carries the fill attribute 8.
  EXPECT_EQ(con::read_attributes(0, 0, 1), std::vector<uint16_t>{8});
}

// The window must always fit in the buffer, so growing by hand means the buffer first and the
// window second. resize changes both together and can shrink them too.
TEST_F(Console, BufferAndWindowSizes) {
  EXPECT_EQ(con::window_columns(), 10);
  EXPECT_EQ(con::window_rows(), 4);
  EXPECT_FALSE(con::set_buffer_size(9, 4));  // smaller than the window
  EXPECT_FALSE(con::set_buffer_size(0, 10));
  EXPECT_FALSE(con::set_buffer_size(32767, 32767));
  con::write("keep");
  EXPECT_TRUE(con::set_buffer_size(20, 8));
  EXPECT_EQ(con::buffer_columns(), 20);
  EXPECT_EQ(con::row_text(0).substr(0, 5), "keep ");
  // The corners are inclusive: 0 to 20 would be 21 columns in a buffer of 20, while 0 to 19 fits
  // exactly.
  EXPECT_FALSE(con::set_window_rect(0, 0, 20, 3));  // past the buffer
  EXPECT_TRUE(con::set_window_rect(0, 0, 19, 7));
  EXPECT_EQ(con::window_columns(), 20);
  EXPECT_TRUE(con::resize(6, 3));
  EXPECT_EQ(con::buffer_columns(), 6);
  EXPECT_EQ(con::buffer_rows(), 3);
  EXPECT_EQ(con::window_columns(), 6);
  EXPECT_EQ(con::window_rows(), 3);
  EXPECT_TRUE(con::resize(0, -5));  // values below 1 act as 1
  EXPECT_EQ(con::window_columns(), 1);
  EXPECT_EQ(con::window_rows(), 1);
  EXPECT_TRUE(con::resize(120, 40));
  EXPECT_EQ(con::window_columns(), 120);
  EXPECT_EQ(con::buffer_rows(), 40);
}

// The window is 4 rows high in a buffer of 8. With the cursor on row 4 the window must start at
// row 1 to show it, and it moves back up when the cursor returns to row 0.
TEST_F(Console, WindowFollowsTheCursorInATallerBuffer) {
  ASSERT_TRUE(con::set_buffer_size(10, 8));
  con::write("1\n2\n3\n4\n5");
  EXPECT_EQ(con::window_top(), 1);
  EXPECT_EQ(con::cursor_y(), 4);
  EXPECT_EQ(con::row_text(0).substr(0, 1), "1");  // nothing scrolled out of the buffer
  con::set_cursor(0, 0);
  EXPECT_EQ(con::window_top(), 0);
}

// ---------------------------------------------------------------- plain output

TEST_F(Console, PlainOutputIsExactlyWhatWasWritten) {
  // In plain output the colour, the cursor move, the clear and the title add no bytes. Written
  // text passes unchanged, control and high bytes included.
  con::set_attribute(0x1F);
  con::write("a\r\nb\x01\xcd\t\b\a");
  con::goto_xy(3, 3);
  con::clear_screen();
  con::set_title("t");
  con::write("z");
  EXPECT_EQ(con::test::take_output(), "a\r\nb\x01\xcd\t\b\az");
}

// The child sends both standard output and standard error into one pipe, so the order of arrival
// shows the order of writing: "A" must be flushed before "B" goes out.
TEST_F(Console, StandardErrorIsWrittenAfterPendingOutput) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Whatever the test runner has buffered must not reach the child's pipe.
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    ::close(fds[0]);
    ::close(fds[1]);
    // The child inherited the state that SetUp made, so it drops that before it writes to its own
    // descriptors.
    con::test::release();
    con::write("A");
    con::write_err("B");
    con::write("C");
    // std::exit runs the exit handlers, which the pending "C" depends on; _exit would skip them.
    std::exit(0);  // the rest goes out at exit
  }
  ::close(fds[1]);
  // The parent has closed its own write end above; while it stayed open, read would wait for more
  // instead of reporting the end.
  std::string got;
  char buf[64];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(got, "ABC");
}

// ---------------------------------------------------------------- rendering

TEST_F(Console, WindowsColoursMapToAnsiColours) {
  // Windows index order is black, blue, green, cyan, red, magenta, brown,
  // grey, then the bright ones.
  const int fg[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  // Blue and red swap places between the two orders: Windows 1 is ANSI 4 and Windows 4 is ANSI 1.
  // Each colour is tried as foreground on blue, then as background under bright white.
  for (int i = 0; i < 16; ++i) {
    con::test::reset(10, 4, con::Render::ansi);
    con::set_attribute(static_cast<uint16_t>(0x10 | i));
    con::write("x");
    EXPECT_EQ(con::test::take_output(), "\x1b[0;" + std::to_string(fg[i]) + ";44mx") << i;
    con::test::reset(10, 4, con::Render::ansi);
    con::set_attribute(static_cast<uint16_t>(i << 4 | 15));
    con::write("x");
    // A background code is the foreground code plus 10, for the bright colours too: index 12 gives
    // 91 and 101.
    EXPECT_EQ(con::test::take_output(), "\x1b[0;97;" + std::to_string(fg[i] + 10) + "mx") << i;
  }
  // Going back to attribute 7 sends a bare reset without colour numbers, so the terminal's own
  // default colours return.
  con::test::reset(10, 4, con::Render::ansi);
  con::set_attribute(0x1F);
  con::write("a");
  con::reset_colour();
  con::write("b");
  EXPECT_EQ(con::test::take_output(), "\x1b[0;97;44ma\x1b[0mb");
}

// The byte 0x1b is shown as its glyph, a left arrow, so written text cannot start an escape
// sequence in this mode.
TEST_F(Console, TextModeShowsCodePage437WithoutEscapes) {
  con::test::reset(10, 4, con::Render::text);
  con::set_attribute(0x4F);
  con::write("\xc9\xcd\xbb\r\n\x1b");
  EXPECT_EQ(con::test::take_output(), "\u2554\u2550\u2557\r\n\u2190");
}

struct GlyphCase {
  uint8_t ch;
  const char* utf8;
};

TEST(ConsoleCp437, HighHalfAndControlGlyphs) {
  const GlyphCase cases[] = {
      {0xC9, "\u2554"}, {0xBB, "\u2557"}, {0xC8, "\u255A"}, {0xBC, "\u255D"}, {0xCD, "\u2550"},
      {0xBA, "\u2551"}, {0xDA, "\u250C"}, {0xBF, "\u2510"}, {0xC0, "\u2514"}, {0xD9, "\u2518"},
      {0xC4, "\u2500"}, {0xB3, "\u2502"}, {0xDB, "\u2588"}, {0xB0, "\u2591"}, {0x82, "\u00E9"},
      {0xE1, "\u00DF"}, {0xFF, "\u00A0"}, {0x01, "\u263A"}, {0x7F, "\u2302"}, {'A', "A"},
  };
  for (const GlyphCase& c : cases) EXPECT_EQ(con::cp437_to_utf8(c.ch), c.utf8) << int(c.ch);
  // Every byte of the high half maps back to itself.
  for (int b = 0x80; b < 0x100; ++b) {
    std::string_view u = con::cp437_to_utf8(static_cast<uint8_t>(b));
    // No character of the high half is ASCII, so its UTF-8 form has at least two bytes. This also
    // guards the reads of u[1] below.
    ASSERT_GE(u.size(), 2u);
    // Joins the payload bits: 5 and 6 for two bytes, 4, 6 and 6 for three. E2 95 94 gives 0x2000 +
    // 0x540 + 0x14 = 0x2554. The masks also remove the sign extension of a signed char.
    uint32_t cp = u.size() == 2 ? ((u[0] & 0x1F) << 6) | (u[1] & 0x3F)
                                : ((u[0] & 0x0F) << 12) | ((u[1] & 0x3F) << 6) | (u[2] & 0x3F);
    EXPECT_EQ(con::cp437_from_unicode(cp), b);
  }
  // A character that code page 437 does not have gives -1, which MiniTerm::at relies on.
  EXPECT_EQ(con::cp437_from_unicode(0x4E2D), -1);
}

// A small VT terminal: enough of xterm to show what the renderer sends
// (cursor moves, deferred wrap, scroll regions, erase in the current
// background, colours), with LF moving down only, so the renderer cannot lean
// on the tty's newline translation.
class MiniTerm {
 public:
  // The scroll region starts as the whole screen.
  MiniTerm(int w, int h) : w_(w), h_(h), cells_(static_cast<size_t>(w * h)), bottom_(h - 1) {}

  // Cursor, colours and region last from one call to the next, but a sequence cut off at the end
  // of the bytes is not resumed, so pass whole sequences.
  void feed(const std::string& bytes) {
    for (size_t i = 0; i < bytes.size();) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1B) {
        i = escape(bytes, i);
        continue;
      }
      ++i;
      if (b == '\r') {
        x_ = 0;
        pending_ = false;
      } else if (b == '\n') {
        down();
      } else if (b == '\b') {
        // Stops at column 0, whereas the model's backspace goes up to the end of the row above.
        if (x_ > 0) --x_;
        pending_ = false;
      } else if (b == '\a') {
      } else if (b < 0x20) {
        // Other control bytes, a tab for example, must not reach the terminal; the renderer has to
        // turn them into moves or glyphs.
        ADD_FAILURE() << "raw control byte " << int(b);
      } else {
        uint32_t cp = b;
        // The lead byte tells how many bytes follow, and the mask keeps its payload: 0xE2 means
        // two more, and 0xE2 & (0x3F >> 2) leaves 2.
        int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (more) cp = b & (0x3F >> more);
        for (int k = 0; k < more && i < bytes.size(); ++k) cp = (cp << 6) | (bytes[i++] & 0x3F);
        put(cp);
      }
    }
  }

  // The screen as code page 437 characters and Windows attributes.
  con::Cell at(int x, int y) const {
    const Cell& c = cells_[static_cast<size_t>(y * w_ + x)];
    // A character outside code page 437 reads as '?', so it shows up as a mismatch unless the
    // model holds '?' there.
    int ch = con::cp437_from_unicode(c.cp);
    return con::Cell{static_cast<uint8_t>(ch < 0 ? '?' : ch), static_cast<uint16_t>(c.fg | c.bg << 4)};
  }

 private:
  struct Cell {
    // A Unicode code point; fg and bg are Windows colour indexes from 0 to 15.
    uint32_t cp = ' ';
    int fg = 7;
    int bg = 0;
  };

  // The wrap is deferred: the tenth character of a 10-column row leaves x_ at 9 and sets pending_,
  // and only the next character moves to the following row. The model wraps at once, so the
  // renderer must bridge that difference.
  void put(uint32_t cp) {
    if (pending_) {
      x_ = 0;
      down();
    }
    cells_[static_cast<size_t>(y_ * w_ + x_)] = Cell{cp, fg_, bg_};
    if (x_ == w_ - 1)
      pending_ = true;
    else
      ++x_;
  }

  // Keeps the column. On the region's last row the region scrolls and its new row takes the
  // current colours; elsewhere the cursor moves down, but not past the screen's last row.
  void down() {
    pending_ = false;
    if (y_ == bottom_) {
      // Goes from the top down, so each row is copied before it is overwritten.
      for (int y = top_; y < bottom_; ++y)
        for (int x = 0; x < w_; ++x)
          cells_[static_cast<size_t>(y * w_ + x)] = cells_[static_cast<size_t>((y + 1) * w_ + x)];
      for (int x = 0; x < w_; ++x) cells_[static_cast<size_t>(bottom_ * w_ + x)] = Cell{' ', fg_, bg_};
    } else if (y_ < h_ - 1) {
      ++y_;
    }
  }

  // Handles the sequence that starts with the escape byte at i and returns the index after it. An
  // unfinished one returns the size of the text, which ends the loop in feed.
  size_t escape(const std::string& s, size_t i) {
    if (i + 1 >= s.size()) return s.size();
    if (s[i + 1] == ']') {  // OSC ... BEL
      size_t e = s.find('\a', i);
      return e == std::string::npos ? s.size() : e + 1;
    }
    EXPECT_EQ(s[i + 1], '[');
    size_t j = i + 2;
    bool priv = j < s.size() && s[j] == '?';
    if (priv) ++j;
    std::vector<int> p;
    // -1 marks a number left out, so that arg can put in the default: "H" without numbers gives
    // {-1} and means row 1, column 1.
    int v = -1;
    for (; j < s.size(); ++j) {
      char c = s[j];
      if (c >= '0' && c <= '9') {
        v = (v < 0 ? 0 : v) * 10 + (c - '0');
      } else if (c == ';') {
        p.push_back(v);
        v = -1;
      } else {
        p.push_back(v);
        // Private sequences, such as the cursor's ?25l and ?25h, are consumed without effect
        // because cells do not depend on them.
        if (!priv) csi(c, p);
        return j + 1;
      }
    }
    return s.size();
  }

  static int arg(const std::vector<int>& p, size_t k, int def) { return k < p.size() && p[k] >= 0 ? p[k] : def; }

  void csi(char f, const std::vector<int>& p) {
    static const int kWin[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI colour to Windows index
    switch (f) {
      // Row first, then column, both from 1 and limited to the screen. A cursor move also cancels
      // a deferred wrap; otherwise the next character would land a row too low.
      case 'H':
        y_ = std::min(arg(p, 0, 1), h_) - 1;
        x_ = std::min(arg(p, 1, 1), w_) - 1;
        pending_ = false;
        break;
      case 'A':
        y_ = std::max(y_ - arg(p, 0, 1), 0);
        pending_ = false;
        break;
      case 'B':
        y_ = std::min(y_ + arg(p, 0, 1), h_ - 1);
        pending_ = false;
        break;
      case 'G':
        x_ = std::min(arg(p, 0, 1), w_) - 1;
        pending_ = false;
        break;
      // Only the erase of the whole screen is expected. It fills with the current colours and
      // leaves the cursor in place.
      case 'J':
        EXPECT_EQ(arg(p, 0, 0), 2);
        for (Cell& c : cells_) c = Cell{' ', fg_, bg_};
        break;
      // Setting the region also moves the cursor to the top left, so the renderer has to place it
      // again afterwards. Without numbers the region is the full screen.
      case 'r':
        top_ = arg(p, 0, 1) - 1;
        bottom_ = arg(p, 1, h_) - 1;
        x_ = y_ = 0;
        pending_ = false;
        break;
      case 't': break;
      case 'm':
        // Numbers apply in order and an omitted one counts as 0. "0;97;44" resets, sets the
        // foreground to 8 + 7 = 15 and the background to kWin[4] = 1, which at returns as 0x1F.
        for (int a : p) {
          if (a <= 0)
            fg_ = 7, bg_ = 0;
          else if (a >= 30 && a <= 37)
            fg_ = kWin[a - 30];
          else if (a >= 90 && a <= 97)
            fg_ = 8 + kWin[a - 90];
          else if (a >= 40 && a <= 47)
            bg_ = kWin[a - 40];
          else if (a >= 100 && a <= 107)
            bg_ = 8 + kWin[a - 100];
        }
        break;
      default: ADD_FAILURE() << "unexpected CSI " << f;
    }
  }

  int w_, h_;
  std::vector<Cell> cells_;
  int x_ = 0, y_ = 0;
  bool pending_ = false;
  // First and last row of the scroll region, both inclusive and counted from 0.
  int top_ = 0, bottom_;
  int fg_ = 7, bg_ = 0;
};

// The terminal shows what the model holds, cell by cell.
void expect_terminal_matches_model(MiniTerm& term) {
  // Compares only the window's area; a larger terminal's remaining cells are not looked at.
  term.feed(con::test::take_output());
  for (int y = 0; y < con::window_rows(); ++y) {
    for (int x = 0; x < con::window_columns(); ++x) {
      // The terminal shows the window, so its cell (0, 0) is the buffer cell at the window's left
      // and top.
      con::Cell m = con::cell(x + con::window_left(), y + con::window_top());
      con::Cell t = term.at(x, y);
      EXPECT_EQ(t.ch, m.ch) << "cell " << x << "," << y;
      // Only the low byte holds the two colours that a terminal cell can show.
      EXPECT_EQ(t.attr, m.attr & 0xFF) << "cell " << x << "," << y;
    }
  }
}

void render_scenario(int step) {
  switch (step) {
    case 0:
      con::write("hello\r\nworld, this wraps\r\n");
      con::set_attribute(0x1E);
      con::write("blue\nbar\n");
      con::reset_colour();
      con::write("a\tb\b\bc\r\n0123456789");
      break;
    case 1:
      con::clear_screen('*', 0x1E);
      con::goto_xy(3, 2);
      con::set_attribute(0x4F);
      con::write("\xc9\xcd\xcd\xbb");
      con::goto_xy(3, 3);
      con::write("\xba  \xba");
      con::reset_colour();
      con::fill_chars(8, 0, '#', 5);
      con::write_attributes(0, 3, {0x70, 0x71, 0x72});
      con::clear_to_eol();
      break;
    case 2:
      // These 40 characters fill the screen exactly. The last one wraps at once, so the rows
      // scroll up and row 3 is blank before the block moves begin.
      con::write("0123456789abcdefghijklmnopqrstuvwxyz!?#$");
      con::scroll_rect(0, 0, 5, 2, 2, 1, '.', 0x08);
      con::scroll_rect(0, 1, 9, 3, 0, 0, ' ', 0x08);
      con::goto_xy(10, 4);
      con::write("Z");  // the last cell: wraps and scrolls
      break;
    case 3:
      con::clear_screen(' ', 0x20);
      con::set_attribute(0x20);
      // Three line feeds reach the last row and two more scroll, so "green" leaves the screen and
      // the new rows must appear in the background of 0x20.
      con::write("green\n\n\n\n\nend");
      break;
  }
}

TEST(ConsoleRender, TerminalShowsTheModel) {
  for (int step = 0; step < 4; ++step) {
    con::test::reset(10, 4, con::Render::ansi);
    MiniTerm term(10, 4);
    render_scenario(step);
    con::flush();
    expect_terminal_matches_model(term);
  }
  // A window shorter and narrower than the terminal.
  for (int step = 0; step < 4; ++step) {
    con::test::reset(10, 4, con::Render::ansi);
    // The terminal has two more columns and rows than the window, so its own wrap and its scroll
    // at the last row come too late for the renderer to depend on.
    con::test::set_terminal_size(12, 6);
    MiniTerm term(12, 6);
    render_scenario(step);
    con::flush();
    expect_terminal_matches_model(term);
  }
  con::test::release();
}

TEST(ConsoleRender, TitleAndCursorSequences) {
  con::test::reset(10, 4, con::Render::ansi);
  con::write("a");
  EXPECT_TRUE(con::set_title("Box \xcd\x01"));
  con::hide_cursor();
  con::show_cursor();
  // The title goes out as UTF-8 and without its control byte, since the sequence ends at a control
  // byte, BEL. title() still returns the bytes as they were set.
  EXPECT_EQ(con::test::take_output(), "a\x1b]0;Box \u2550\a\x1b[?25l\x1b[?25h");
  EXPECT_EQ(con::title(), "Box \xcd\x01");
  con::reset_title();
  EXPECT_EQ(con::title(), "Nuvex");
  con::test::release();
}

// ---------------------------------------------------------------- state

TEST_F(Console, WindowAndCursorState) {
  EXPECT_FALSE(con::window_hidden());
  con::hide_window();
  EXPECT_TRUE(con::window_hidden());
  con::show_window();
  EXPECT_FALSE(con::window_hidden());
  con::maximize_window();
  EXPECT_EQ(con::window_state(), con::WindowState::maximized);
  con::minimize_window();
  EXPECT_EQ(con::window_state(), con::WindowState::minimized);
  con::show_window();
  EXPECT_EQ(con::window_state(), con::WindowState::normal);
  EXPECT_FALSE(con::set_fullscreen());
  EXPECT_FALSE(con::move_window(1, 1, 10, 10));

  EXPECT_TRUE(con::has_borders());
  EXPECT_EQ(con::saved_style(), 0u);
  con::set_borders(false);
  EXPECT_FALSE(con::has_borders());
  // Zero means that no style is saved; removing the borders saves one.
  EXPECT_NE(con::saved_style(), 0u);
  con::set_borders(true);
  EXPECT_TRUE(con::has_borders());

  // Showing without an earlier hide uses size 50; a hide remembers the size.
  EXPECT_EQ(con::saved_cursor_size(), 0);
  con::show_cursor();
  EXPECT_EQ(con::cursor_size(), 50);
  con::hide_cursor();
  // A second hide must not replace the saved size, or the next show would not bring back 50.
  con::hide_cursor();
  EXPECT_FALSE(con::cursor_visible());
  EXPECT_EQ(con::saved_cursor_size(), 50);
  con::show_cursor();
  EXPECT_TRUE(con::cursor_visible());
  EXPECT_EQ(con::cursor_size(), 50);

  EXPECT_TRUE(con::is_open());
  con::close();
  EXPECT_FALSE(con::is_open());
  con::write("x");  // output opens it again
  EXPECT_TRUE(con::is_open());
  EXPECT_TRUE(con::allocated());
}

TEST(ConsoleColours, NamesAndNumbers) {
  const std::pair<const char*, int> cases[] = {
      {"white", 15},     {"GREY", 7}, {"gray", 7}, {"DarkGray", 8}, {"darkgrey", 8}, {"black", 0}, {"darkblue", 1},
      {"DARKYELLOW", 6}, {"blue", 9}, {"Red", 12}, {"yellow", 14},  {"magenta", 13}, {"", 0},      {"12", 12},
      {"+3", 3},         {"-2", -2},  {"4.7", 4},  {"1.2.3", 7},    {"puce", 7},     {"3x", 7},
  };
  // Case does not matter in names. A number is cut to its whole part and not limited to 0 to 15,
  // as "-2" shows; an empty text gives 0, and what is neither a name nor a number gives 7.
  for (const auto& [name, index] : cases) EXPECT_EQ(con::colour_index(name), index) << name;
  EXPECT_STREQ(con::colour_name(6), "DARKYELLOW");
  EXPECT_STREQ(con::colour_name(16), "");
}

// ---------------------------------------------------------------- keys

struct DecodeCase {
  const char* bytes;
  // True when no more bytes will follow, so an unfinished sequence must be settled now.
  bool final;
  int key;
  // Bytes consumed. Key 0 with 0 used means that more input is needed; key 0 with a count means
  // that those bytes are dropped without a key.
  size_t used;
};

// Modifiers are ignored: "\x1b[1;5A" is Up with all 6 bytes used. "\x1b\x1b[A" uses a single byte
// for Escape and leaves a whole Up sequence for the next call. The function key numbers have gaps:
// 15 is F5 but 17 is F6, and 21 is F10 but 23 is F11.
TEST(ConsoleKeys, DecodesTerminalSequences) {
  const DecodeCase cases[] = {
      {"a", false, 'a', 1},
      {"\r", false, con::kKeyEnter, 1},
      {"\x7f", false, con::kKeyBackspace, 1},
      {"\b", false, con::kKeyBackspace, 1},
      {"\t", false, con::kKeyTab, 1},
      {" ", false, con::kKeySpace, 1},
      {"\x03", false, 3, 1},
      {"\x1b", false, 0, 0},  // maybe the start of a sequence
      {"\x1b", true, con::kKeyEscape, 1},
      {"\x1bx", false, con::kKeyEscape, 1},
      {"\x1b\x1b[A", false, con::kKeyEscape, 1},
      {"\x1b[", false, 0, 0},
      {"\x1b[", true, con::kKeyEscape, 1},
      {"\x1b[A", false, con::kKeyUp, 3},
      {"\x1b[B", false, con::kKeyDown, 3},
      {"\x1b[C", false, con::kKeyRight, 3},
      {"\x1b[D", false, con::kKeyLeft, 3},
      {"\x1bOA", false, con::kKeyUp, 3},
      {"\x1bOD", false, con::kKeyLeft, 3},
      {"\x1b[H", false, con::kKeyHome, 3},
      {"\x1b[F", false, con::kKeyEnd, 3},
      {"\x1bOH", false, con::kKeyHome, 3},
      {"\x1b[1~", false, con::kKeyHome, 4},
      {"\x1b[7~", false, con::kKeyHome, 4},
      {"\x1b[4~", false, con::kKeyEnd, 4},
      {"\x1b[2~", false, con::kKeyInsert, 4},
      {"\x1b[3~", false, con::kKeyDelete, 4},
      {"\x1b[5~", false, con::kKeyPageUp, 4},
      {"\x1b[6~", false, con::kKeyPageDown, 4},
      {"\x1b[6", false, 0, 0},
      {"\x1bOP", false, con::kKeyF1, 3},
      {"\x1bOS", false, con::kKeyF1 + 3, 3},
      {"\x1b[11~", false, con::kKeyF1, 5},
      {"\x1b[15~", false, con::kKeyF1 + 4, 5},
      {"\x1b[17~", false, con::kKeyF1 + 5, 5},
      {"\x1b[21~", false, con::kKeyF1 + 9, 5},
      {"\x1b[23~", false, con::kKeyF1 + 10, 5},
      {"\x1b[24~", false, con::kKeyF12, 5},
      {"\x1b[[A", false, con::kKeyF1, 4},
      {"\x1b[[E", false, con::kKeyF1 + 4, 4},
      {"\x1b[1;5A", false, con::kKeyUp, 6},
      {"\x1b[3;2~", false, con::kKeyDelete, 6},
      {"\x1b[1;2P", false, con::kKeyF1, 6},
      {"\x1b[200~", false, 0, 6},    // a sequence without a key is dropped
      {"\x1b[12;40R", false, 0, 8},  // a late cursor report too
      {"\x1bOM", false, con::kKeyEnter, 3},
      {"\xc3\xa9", false, 0x82, 2},  // UTF-8 input arrives in code page 437
      {"\xe2\x95\x94", false, 0xC9, 3},
      {"\xe4\xb8\xad", false, '?', 3},
      {"\xc3", false, 0, 0},
      {"\xc3", true, 0xC3, 1},
      {"\xff", false, 0xFF, 1},
  };
  for (const DecodeCase& c : cases) {
    con::Decoded d = con::decode_key(c.bytes, c.final);
    EXPECT_EQ(d.key, c.key) << testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(d.used, c.used) << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(ConsoleKeys, CodesSeenByScriptsAndByGetch) {
  struct Case {
    // first and second are the codes read_getch hands out; second is -1 for a key with a single
    // code. Extended keys start with 224 or 0, so Up is 224, 72 and F1 is 0, 59.
    int key, script, vk, first, second;
  };
  const Case cases[] = {
      {'a', 97, 'A', 97, -1},
      {con::kKeyEscape, 27, 27, 27, -1},
      {con::kKeyEnter, 13, 13, 13, -1},
      {con::kKeyUp, 38, 0x26, 224, 72},
      {con::kKeyDown, 40, 0x28, 224, 80},
      {con::kKeyPageUp, 33, 0x21, 224, 73},
      {con::kKeyDelete, 46, 0x2E, 224, 83},
      {con::kKeyF1, 112, 0x70, 0, 59},
      {con::kKeyF1 + 9, 121, 0x79, 0, 68},
      {con::kKeyF12, 123, 0x7B, 224, 134},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(con::script_code(c.key), c.script) << c.key;
    EXPECT_EQ(con::virtual_key(c.key), c.vk) << c.key;
    con::GetchCodes g = con::getch_codes(c.key);
    EXPECT_EQ(g.first, c.first) << c.key;
    EXPECT_EQ(g.second, c.second) << c.key;
    EXPECT_EQ(con::is_extended(c.key), c.second >= 0);
  }
}

TEST_F(Console, ReadsFedKeys) {
  EXPECT_FALSE(con::keys_available());
  EXPECT_EQ(con::read_key(-1), -1);  // no terminal: no key, no wait
  EXPECT_FALSE(con::key_waiting());
  // Holds 'a', Down, a sequence without a key, 'q' and a lone escape byte. The keyless sequence is
  // skipped inside read_key, so 'q' directly follows Down.
  con::test::feed_keys("a\x1b[B\x1b[200~q\x1b");
  EXPECT_TRUE(con::keys_available());
  EXPECT_TRUE(con::key_waiting());
  EXPECT_TRUE(con::key_waiting());  // looking does not take it
  EXPECT_EQ(con::read_key(0), 'a');
  EXPECT_EQ(con::read_key(0), con::kKeyDown);
  EXPECT_EQ(con::read_key(0), 'q');
  // No bytes follow the lone escape, so it counts as the Escape key.
  EXPECT_EQ(con::read_key(-1), con::kKeyEscape);
  EXPECT_EQ(con::read_key(-1), -1);
  con::test::feed_keys("\x1b[A\x1bOPz");
  // An extended key takes two calls; its second code is kept for the next one.
  EXPECT_EQ(con::read_getch(0), 224);
  EXPECT_EQ(con::read_getch(0), 72);
  EXPECT_EQ(con::read_getch(0), 0);
  EXPECT_EQ(con::read_getch(0), 59);
  EXPECT_EQ(con::read_getch(0), 'z');
  con::test::feed_keys("xyz");
  EXPECT_TRUE(con::key_waiting());
  con::flush_input();
  EXPECT_FALSE(con::key_waiting());
  EXPECT_EQ(con::read_key(0), -1);
}

// ---------------------------------------------------------------- pager

std::vector<std::string> numbered_lines(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < n; ++i) lines.push_back("L" + std::to_string(i));
  return lines;
}

const char kMore[] = "-- More (PgUp, PgDn, Home, End, Esc quits) --";
const char kEnd[] = "-- End - ESC to Close --";

// With no key to wait for, the pager neither stops nor prints a prompt, even though ten lines do
// not fit on six rows.
TEST(ConsolePager, WithoutKeysPrintsEverythingAtOnce) {
  con::test::reset(80, 6);
  con::page_lines(numbered_lines(10));
  std::string want;
  for (const std::string& l : numbered_lines(10)) want += l + "\r\n";
  EXPECT_EQ(con::test::take_output(), want);
  con::test::release();
}

// A page is four lines here. Up after End goes back a whole page, from L6 to L2. With "x" and
// Escape, L4 to L7 follow below the first page; eight lines and the empty cursor row make nine, so
// the top three scroll away and L3 comes first.
TEST(ConsolePager, FollowsTheKeys) {
  struct Case {
    const char* keys;
    std::vector<std::string> screen;  // what is left on the 6-row screen
  };
  const Case cases[] = {
      {"\x1b", {"L0", "L1", "L2", "L3", "", ""}},
      {"\x1b[F\x1b", {"L6", "L7", "L8", "L9", "", ""}},        // End: last page
      {"\x1b[F\x1b[H\x1b", {"L0", "L1", "L2", "L3", "", ""}},  // then Home
      {"\x1b[F\x1b[A\x1b", {"L2", "L3", "L4", "L5", "", ""}},  // End, then Up
      {"\x1b[5~\x1b", {"L0", "L1", "L2", "L3", "", ""}},       // never before the first line
      {"\x1b[6~\x1b", {"L4", "L5", "L6", "L7", "", ""}},       // PgDn clears and goes on
      {"\x1b[B\x1b[6~x\x1b", {"L8", "L9", "", "", "", ""}},    // at the end: shown again
      {"x\x1b", {"L3", "L4", "L5", "L6", "L7", ""}},           // other keys go on below
      {"xx", {"L5", "L6", "L7", "L8", "L9", ""}},              // keys run out: done
  };
  for (const Case& c : cases) {
    con::test::reset(80, 6);
    // Must be gone afterwards: the pager starts on a cleared screen, and its prompts are wiped as
    // well.
    con::write("old text");
    con::test::feed_keys(c.keys);
    con::page_lines(numbered_lines(10));
    EXPECT_EQ(screen_rows(), c.screen) << testing::PrintToString(std::string(c.keys));
  }
  con::test::release();
}

TEST(ConsolePager, PromptsAndColours) {
  con::test::reset(80, 6);
  // PgDn, then Escape. Title to L3 make the first page; the return after each prompt lets later
  // output start in column 0 of its row.
  con::test::feed_keys("\x1b[6~\x1b");
  std::vector<con::PageLine> lines;
  lines.push_back({"Title", 0x1F});
  for (int i = 1; i < 6; ++i) lines.push_back({"L" + std::to_string(i), 7});
  con::page_lines(lines);
  EXPECT_EQ(con::test::take_output(),
            "Title\r\nL1\r\nL2\r\nL3\r\n" + std::string(kMore) + "\rL4\r\nL5\r\n" + kEnd + "\r");
  con::test::reset(80, 6, con::Render::ansi);
  con::test::feed_keys("\x1b");
  con::page_lines(std::vector<std::string>{"a"});
  std::string out = con::test::take_output();
  // The prompt is black on grey, attribute 0x70.
  EXPECT_NE(out.find("\x1b[0;30;47m" + std::string(kEnd)), std::string::npos) << testing::PrintToString(out);
  con::test::release();
}

// ---------------------------------------------------------------- line editor

TEST(ConsoleEditor, EditsAField) {
  struct Case {
    const char* keys;
    const char* initial;
    bool password;
    std::string text;
    // The key that ended the edit, or -1 when the input ran out.
    int end_key;
    std::string shown;
  };
  // The cursor starts behind the initial text. In the third case Home goes to 'a', Insert switches
  // to overwriting so that Q replaces it, and Delete removes 'b', leaving "Qc". A password shows
  // one star for each character while the result keeps the real text.
  const Case cases[] = {
      {"ab\x1b[Dc\r", "", false, "acb", con::kKeyEnter, "acb   "},
      {"\x7f\x7fz\t", "xy", false, "z", con::kKeyTab, "z     "},
      {"\x1b[H\x1b[2~Q\x1b[3~\n", "abc", false, "Qc", con::kKeyLineFeed, "Qc    "},
      {"1234567\x1b", "", false, "123456", con::kKeyEscape, "123456"},  // the field is full
      {"pw\x1b[A", "", true, "pw", con::kKeyUp, "**    "},
      {"", "keep", false, "keep", -1, "keep  "},
  };
  for (const Case& c : cases) {
    con::test::reset(20, 3);
    con::goto_xy(3, 2);
    con::test::feed_keys(c.keys);
    con::EditResult r = con::edit_line(6, c.initial, 0x1E, c.password);
    EXPECT_EQ(r.text, c.text) << c.keys;
    EXPECT_EQ(r.end_key, c.end_key) << c.keys;
    // goto_xy(3, 2) is cell (2, 1), where the field of six cells starts; unused cells are blanks
    // in the field's attribute.
    EXPECT_EQ(con::read_chars(2, 1, 6), c.shown) << c.keys;
    EXPECT_EQ(con::read_attributes(2, 1, 6), std::vector<uint16_t>(6, 0x1E));
    // The cursor ends just behind the field, 2 + 6 = 8, however long the text is.
    EXPECT_EQ(con::cursor_x(), 8);
  }
  con::test::release();
}

}  // namespace
