// Key codes of the console layer and the decoder of terminal input.
//
// A key read from the console is one int:
//  - a character key is its byte value, 1..255 (Enter 13, Escape 27,
//    Backspace 8, Tab 9, Space 32, Ctrl+letter 1..26; typed non-ASCII
//    characters arrive in code page 437 like every other byte of the system);
//  - an extended key (one that has no character: arrows, Home, End, PgUp,
//    PgDn, Ins, Del, F1..F12) is kExtended plus its Windows virtual-key code.
// -1 means "no key".
//
// Commands that report a key as a number give script_code(key) (the
// character, or the virtual-key code of an extended key); code that wants the
// C runtime's two-step getch codes reads with read_getch.
#pragma once
#include <cstddef>
#include <string_view>

namespace con {

constexpr int kNoKey = -1;
constexpr int kExtended = 0x100;

constexpr int kKeyBackspace = 8;
constexpr int kKeyTab = 9;
constexpr int kKeyLineFeed = 10;
constexpr int kKeyEnter = 13;
constexpr int kKeyEscape = 27;
constexpr int kKeySpace = 32;
constexpr int kKeyClear = kExtended | 0x0C;  // keypad 5 without Num Lock
constexpr int kKeyPageUp = kExtended | 0x21;
constexpr int kKeyPageDown = kExtended | 0x22;
constexpr int kKeyEnd = kExtended | 0x23;
constexpr int kKeyHome = kExtended | 0x24;
constexpr int kKeyLeft = kExtended | 0x25;
constexpr int kKeyUp = kExtended | 0x26;
constexpr int kKeyRight = kExtended | 0x27;
constexpr int kKeyDown = kExtended | 0x28;
constexpr int kKeyInsert = kExtended | 0x2D;
constexpr int kKeyDelete = kExtended | 0x2E;
constexpr int kKeyF1 = kExtended | 0x70;  // F2..F12 follow: kKeyF1 + n - 1
constexpr int kKeyF12 = kExtended | 0x7B;

// True for an extended key code (one without a character).
inline bool is_extended(int key) { return key >= kExtended; }

// The Windows virtual-key code of a key: the VK of an extended key; for a
// character key the VK of the key that types it (letters upper case, digits,
// Enter 13, Escape 27, ...), 0 when there is no single key for it.
int virtual_key(int key);

// The PC keyboard scan code of an extended key (Up 72, Down 80, Home 71, F1
// 59, F11 133, ...); 0 for character keys.
int scan_code(int key);

// The number a script sees for a key: the character for a character key, the
// virtual-key code for an extended key (Up is 38, F1 is 112).
int script_code(int key);

// The two codes the C runtime's console getch delivers for a key: first is
// the character, or 0 (F1..F10) / 224 (other extended keys); second is the
// scan code of an extended key and -1 for a character key.
struct GetchCodes {
  int first;
  int second;
};
GetchCodes getch_codes(int key);

// One event decoded from the front of terminal input (the console reads its
// keys with it, and so does the window layer's terminal presenter).
struct InputEvent {
  enum Kind : unsigned char {
    more,       // the bytes are the start of a longer sequence (used is 0)
    none,       // a sequence that carries nothing to report, consumed
    key,        // code is a key code (a byte below 0x80 or one that is no
                // UTF-8 character stands for itself)
    character,  // code is the Unicode code point of a UTF-8 character
    mouse,      // a mouse report: button, col, row, release
    focus_in,   // the terminal gained the focus
    focus_out,  // ... or lost it
  };
  Kind kind = more;
  size_t used = 0;  // input bytes taken
  int code = 0;
  // A mouse report "ESC [ < button ; col ; row M", 'm' on release: button
  // as the terminal sends it (low bits the button, 4 Shift, 16 Ctrl, 32
  // motion, 64 wheel), col and row counted from 1.
  int button = 0, col = 0, row = 0;
  bool release = false;
};

// Decodes one event from the front of bytes. With kind more, call again with
// more bytes, or with final set when no more are coming (a lone Escape then
// decodes as the Escape key, an unfinished character as its first byte).
// Empty input is kind more.
InputEvent decode_input(std::string_view bytes, bool final);

}  // namespace con
