// Terminal input read by its two users: the console's key codes and the key
// messages of the window layer's terminal presenter come from one decoder.
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"
#include "platform/keys.h"
#include "platform/window/window_impl.h"

namespace {

// PrintToString escapes control bytes, so a failure message shows an escape sequence as text
// instead of sending it to the terminal that displays the log.
std::string shown(const char* bytes) { return testing::PrintToString(std::string(bytes)); }

TEST(TerminalKeys, ConsoleAndWindowReadTheSameKeys) {
  struct Case {
    const char* bytes;
    // Bytes taken from the front of the input. It can be less than the length: an escape followed
    // by x is a lone Escape key with used 1, which leaves the x for the next call.
    size_t used;
    int console;      // the console's key code
    // Letters give the upper-case code whatever their case, so 'a' has vk 'A' and ch 'a'. It is 0
    // where the key has only a character, as for '!'.
    unsigned int vk;  // the window's key message: virtual-key code ...
    unsigned int ch;  // ... and character
  };
  // A modifier parameter is consumed but does not change the key: "\x1b[1;5A" uses 6 bytes and is
  // still plain Up. Function keys count from F1, so F1 + 3 is F4.
  const Case cases[] = {
      {"a", 1, 'a', 'A', 'a'},
      {"Z", 1, 'Z', 'Z', 'Z'},
      {"7", 1, '7', '7', '7'},
      {"!", 1, '!', 0, '!'},
      {" ", 1, con::kKeySpace, NVXW_VK_SPACE, ' '},
      {"\r", 1, con::kKeyEnter, NVXW_VK_RETURN, 13},
      {"\x7f", 1, con::kKeyBackspace, NVXW_VK_BACK, 8},
      {"\b", 1, con::kKeyBackspace, NVXW_VK_BACK, 8},
      {"\t", 1, con::kKeyTab, NVXW_VK_TAB, 9},
      {"\x1bx", 1, con::kKeyEscape, NVXW_VK_ESCAPE, 27},
      {"\x1b[A", 3, con::kKeyUp, NVXW_VK_UP, 0},
      {"\x1bOB", 3, con::kKeyDown, NVXW_VK_DOWN, 0},
      {"\x1b[C", 3, con::kKeyRight, NVXW_VK_RIGHT, 0},
      {"\x1b[D", 3, con::kKeyLeft, NVXW_VK_LEFT, 0},
      {"\x1b[1;5A", 6, con::kKeyUp, NVXW_VK_UP, 0},
      {"\x1b[H", 3, con::kKeyHome, NVXW_VK_HOME, 0},
      {"\x1bOF", 3, con::kKeyEnd, NVXW_VK_END, 0},
      {"\x1b[7~", 4, con::kKeyHome, NVXW_VK_HOME, 0},
      {"\x1b[4~", 4, con::kKeyEnd, NVXW_VK_END, 0},
      {"\x1b[2~", 4, con::kKeyInsert, NVXW_VK_INSERT, 0},
      {"\x1b[3;5~", 6, con::kKeyDelete, NVXW_VK_DELETE, 0},
      {"\x1b[5~", 4, con::kKeyPageUp, NVXW_VK_PRIOR, 0},
      {"\x1b[6~", 4, con::kKeyPageDown, NVXW_VK_NEXT, 0},
      {"\x1bOP", 3, con::kKeyF1, NVXW_VK_F1, 0},
      {"\x1b[1;2S", 6, con::kKeyF1 + 3, NVXW_VK_F1 + 3, 0},
      {"\x1b[15~", 5, con::kKeyF1 + 4, NVXW_VK_F1 + 4, 0},
      {"\x1b[24~", 5, con::kKeyF12, NVXW_VK_F1 + 11, 0},
      {"\x1b[[B", 4, con::kKeyF1 + 1, NVXW_VK_F1 + 1, 0},
  };
  for (const Case& c : cases) {
    con::Decoded d = con::decode_key(c.bytes, false);
    EXPECT_EQ(d.key, c.console) << shown(c.bytes);
    EXPECT_EQ(d.used, c.used) << shown(c.bytes);
    // The window's path takes two steps, decode_input and then term_key on its event. Both
    // decoders must consume the same number of bytes, or the two users would split the same input
    // into different keys.
    con::InputEvent e = con::decode_input(c.bytes, false);
    EXPECT_EQ(e.used, c.used) << shown(c.bytes);
    nvxw::TermKey k = nvxw::term_key(e);
    EXPECT_EQ(k.message, unsigned(NVXW_WM_KEYDOWN)) << shown(c.bytes);
    EXPECT_EQ(k.vk, c.vk) << shown(c.bytes);
    EXPECT_EQ(k.character, c.ch) << shown(c.bytes);
  }
}

// Where the two read the same bytes differently: reports the console has no
// key for, and bytes the window makes something else of.
TEST(TerminalKeys, ReportsAndBytesTheUsersReadDifferently) {
  struct Case {
    const char* bytes;
    // The kind decides which other columns are checked: mouse rows compare button, col, row and
    // release, key and character rows compare code and the window's message. Columns that don't
    // apply just hold 0 or false.
    con::InputEvent::Kind kind;
    size_t used;
    int code, button, col, row;
    bool release;
    int console;           // the console's key code (0: none)
    // 0 means the window gets no message, as for "\x01" and "\xff".
    unsigned int message;  // what the window makes of a key or character
    unsigned int vk, ch;
  };
  using E = con::InputEvent;
  // An incomplete report is "more" with used 0, so its bytes stay until the rest arrives, while a
  // complete but unusable one is "none" and is still consumed whole. The UTF-8 pair C3 A9 decodes
  // to (3 << 6) + 0x29 = 0xE9; the window gets that code, the console a single byte, or '?' in the
  // 0x4E2D row.
  const Case cases[] = {
      {"\x1b[<0;10;5M", E::mouse, 10, 0, 0, 10, 5, false, 0, 0, 0, 0},
      {"\x1b[<35;3;40m", E::mouse, 11, 0, 35, 3, 40, true, 0, 0, 0, 0},
      {"\x1b[<0;10M", E::none, 8, 0, 0, 0, 0, false, 0, 0, 0, 0},  // a column without a row
      {"\x1b[<0;1", E::more, 0, 0, 0, 0, 0, false, 0, 0, 0, 0},
      {"\x1b[I", E::focus_in, 3, 0, 0, 0, 0, false, 0, 0, 0, 0},
      {"\x1b[O", E::focus_out, 3, 0, 0, 0, 0, false, 0, 0, 0, 0},
      {"\x1b[12;40R", E::none, 8, 0, 0, 0, 0, false, 0, 0, 0, 0},
      {"\x03", E::key, 1, 3, 0, 0, 0, false, 3, NVXW_WM_CLOSE, 0, 0},
      {"\n", E::key, 1, con::kKeyLineFeed, 0, 0, 0, false, con::kKeyLineFeed, NVXW_WM_KEYDOWN, NVXW_VK_RETURN, 13},
      {"\x01", E::key, 1, 1, 0, 0, 0, false, 1, 0, 0, 0},
      {"\xc3\xa9", E::character, 2, 0xE9, 0, 0, 0, false, 0x82, NVXW_WM_KEYDOWN, 0, 0xE9},
      {"\xe4\xb8\xad", E::character, 3, 0x4E2D, 0, 0, 0, false, '?', NVXW_WM_KEYDOWN, 0, 0x4E2D},
      {"\xff", E::key, 1, 0xFF, 0, 0, 0, false, 0xFF, 0, 0, 0},
  };
  for (const Case& c : cases) {
    con::InputEvent e = con::decode_input(c.bytes, false);
    EXPECT_EQ(e.kind, c.kind) << shown(c.bytes);
    EXPECT_EQ(e.used, c.used) << shown(c.bytes);
    // Checked for all kinds: the console must answer 0 for mouse and focus reports and for
    // unfinished input, rather than pass on their bytes as keys.
    EXPECT_EQ(con::decode_key(c.bytes, false).key, c.console) << shown(c.bytes);
    if (c.kind == E::mouse) {
      EXPECT_EQ(e.button, c.button) << shown(c.bytes);
      EXPECT_EQ(e.col, c.col) << shown(c.bytes);
      EXPECT_EQ(e.row, c.row) << shown(c.bytes);
      EXPECT_EQ(e.release, c.release) << shown(c.bytes);
    }
    // term_key is only called with key and character events here; the other kinds carry no code to
    // translate.
    if (c.kind == E::key || c.kind == E::character) {
      EXPECT_EQ(e.code, c.code) << shown(c.bytes);
      nvxw::TermKey k = nvxw::term_key(e);
      EXPECT_EQ(k.message, c.message) << shown(c.bytes);
      EXPECT_EQ(k.vk, c.vk) << shown(c.bytes);
      EXPECT_EQ(k.character, c.ch) << shown(c.bytes);
    }
  }
}

}  // namespace
