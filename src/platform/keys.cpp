#include "platform/keys.h"

#include <cstdint>

namespace con {
namespace {

struct ExtendedKey {
  int key;
  int scan;
};

constexpr ExtendedKey kScanCodes[] = {
    {kKeyHome, 71},   {kKeyUp, 72},     {kKeyPageUp, 73},   {kKeyLeft, 75},     {kKeyClear, 76},  {kKeyRight, 77},
    {kKeyEnd, 79},    {kKeyDown, 80},   {kKeyPageDown, 81}, {kKeyInsert, 82},   {kKeyDelete, 83}, {kKeyF1, 59},
    {kKeyF1 + 1, 60}, {kKeyF1 + 2, 61}, {kKeyF1 + 3, 62},   {kKeyF1 + 4, 63},   {kKeyF1 + 5, 64}, {kKeyF1 + 6, 65},
    {kKeyF1 + 7, 66}, {kKeyF1 + 8, 67}, {kKeyF1 + 9, 68},   {kKeyF1 + 10, 133}, {kKeyF12, 134},
};

// Final byte of "ESC [ ..." or "ESC O ..." without a number: the key.
int letter_key(char c) {
  switch (c) {
    case 'A': return kKeyUp;
    case 'B': return kKeyDown;
    case 'C': return kKeyRight;
    case 'D': return kKeyLeft;
    case 'E': return kKeyClear;
    case 'H': return kKeyHome;
    case 'F': return kKeyEnd;
    case 'P': return kKeyF1;
    case 'Q': return kKeyF1 + 1;
    case 'R': return kKeyF1 + 2;
    case 'S': return kKeyF1 + 3;
    case 'Z': return kKeyTab;  // Shift+Tab
    default: return 0;
  }
}

// "ESC [ n ~": the key of n.
int tilde_key(int n) {
  switch (n) {
    case 1:
    case 7: return kKeyHome;
    case 2: return kKeyInsert;
    case 3: return kKeyDelete;
    case 4:
    case 8: return kKeyEnd;
    case 5: return kKeyPageUp;
    case 6: return kKeyPageDown;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return kKeyF1 + (n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return kKeyF1 + 5 + (n - 17);
    case 23: return kKeyF1 + 10;
    case 24: return kKeyF12;
    default: return 0;
  }
}

// Keypad keys in application mode: "ESC O" followed by these.
int keypad_key(char c) {
  if (c == 'M') return kKeyEnter;
  // The string lists the characters for 'j' to 'y' in order: 'j' is index 0, "*", and 'p' is index
  // 6, "0".
  if (c >= 'j' && c <= 'y') return "*+,-./0123456789"[c - 'j'];
  return 0;
}

using Event = InputEvent;

Event dropped(size_t used) { return {Event::none, used}; }
// A sequence whose key is 0 carries none.
Event key_event(int key, size_t used) { return key ? Event{Event::key, used, key} : dropped(used); }
Event more() { return {}; }
// The bytes end inside a sequence: wait for the rest, or take the Escape
// alone when no more are coming.
Event unfinished(bool final) { return final ? key_event(kKeyEscape, 1) : more(); }

Event decode_csi(std::string_view in, bool final) {
  // in starts with ESC '['.
  if (in.size() >= 3 && in[2] == '[') {
    // Linux console function keys: ESC [ [ A .. E are F1 .. F5.
    if (in.size() < 4) return unfinished(final);
    char c = in[3];
    if (c >= 'A' && c <= 'E') return key_event(kKeyF1 + (c - 'A'), 4);
    return dropped(4);
  }
  // Up to three numeric parameters, -1 where one is empty (an empty first
  // parameter followed by others counts as 1, its default).
  constexpr size_t kParams = 3;
  int param[kParams] = {-1, -1, -1};
  size_t count = 0;
  int value = -1;
  bool mouse_report = in.size() > 2 && in[2] == '<';
  for (size_t i = 2; i < in.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if (c >= '0' && c <= '9') {
      value = (value < 0 ? 0 : value) * 10 + (c - '0');
      if (value > 100000) value = 100000;
    } else if (c == ';' || c == ':') {
      if (count < kParams) param[count] = value;
      ++count;
      value = -1;
    } else if (c >= 0x20 && c <= 0x3F) {
      // other parameter or intermediate bytes
    } else if (c >= 0x40 && c <= 0x7E) {
      if (count < kParams) param[count] = value;
      ++count;
      size_t used = i + 1;
      if (mouse_report && (c == 'M' || c == 'm') && count >= 3 && param[0] >= 0 && param[1] >= 0 && param[2] >= 0) {
        Event e{Event::mouse, used};
        e.button = param[0];
        e.col = param[1];
        e.row = param[2];
        e.release = c == 'm';
        return e;
      }
      if (c == 'I') return {Event::focus_in, used};
      if (c == 'O') return {Event::focus_out, used};
      int first = count > 1 && param[0] < 0 ? 1 : param[0];
      if (c == '~') return key_event(tilde_key(first), used);
      // Plain or modified letters (ESC [ 1 ; 5 A is Ctrl+Up): modifiers are
      // not reported.
      if (first <= 1) return key_event(letter_key(static_cast<char>(c)), used);
      return dropped(used);
    } else {
      // Not a sequence after all: the Escape stands alone.
      return key_event(kKeyEscape, 1);
    }
  }
  return unfinished(final);
}

Event decode_escape(std::string_view in, bool final) {
  if (in.size() < 2) return unfinished(final);
  if (in[1] == '[') return decode_csi(in, final);
  if (in[1] == 'O') {
    if (in.size() < 3) return unfinished(final);
    int k = letter_key(in[2]);
    if (k == 0) k = keypad_key(in[2]);
    return key_event(k, 3);
  }
  // Escape followed by anything else (Alt+key, or two keys typed quickly):
  // the Escape is a key of its own.
  return key_event(kKeyEscape, 1);
}

Event decode_utf8(std::string_view in, bool final) {
  unsigned char b = static_cast<unsigned char>(in[0]);
  size_t len = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
  if (len == 0) return key_event(b, 1);  // not a lead byte: the byte itself
  if (in.size() < len) {
    for (size_t i = 1; i < in.size(); ++i) {
      if ((static_cast<unsigned char>(in[i]) & 0xC0) != 0x80) return key_event(b, 1);
    }
    return final ? key_event(b, 1) : more();
  }
  uint32_t cp = b & (0xFF >> (len + 1));
  for (size_t i = 1; i < len; ++i) {
    unsigned char c = static_cast<unsigned char>(in[i]);
    if ((c & 0xC0) != 0x80) return key_event(b, 1);
    cp = (cp << 6) | (c & 0x3F);
  }
  return {Event::character, len, static_cast<int>(cp)};
}

}  // namespace

int virtual_key(int key) {
  if (key >= kExtended) return key - kExtended;
  if (key >= 'a' && key <= 'z') return key - 'a' + 'A';
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return key;
  switch (key) {
    case kKeyBackspace:
    case kKeyTab:
    case kKeyEnter:
    case kKeyEscape:
    case kKeySpace: return key;
    default: break;
  }
  if (key >= 1 && key <= 26) return 'A' + key - 1;  // Ctrl+letter
  return 0;
}

int scan_code(int key) {
  for (const ExtendedKey& e : kScanCodes) {
    if (e.key == key) return e.scan;
  }
  return 0;
}

int script_code(int key) { return key >= kExtended ? key - kExtended : key; }

GetchCodes getch_codes(int key) {
  if (key < kExtended) return {key, -1};
  int scan = scan_code(key);
  bool function_key = key >= kKeyF1 && key <= kKeyF1 + 9;
  // The pair is a prefix and a scan code: F5 gives {0, 63}, while F11, outside the F1 to F10
  // range, gives {224, 133}. Plain keys have -1 as their second code.
  return {function_key || key == kKeyClear ? 0 : 224, scan};
}

InputEvent decode_input(std::string_view in, bool final) {
  if (in.empty()) return more();
  unsigned char b = static_cast<unsigned char>(in[0]);
  if (b == 0x1B) return decode_escape(in, final);
  if (b == 0x7F) return key_event(kKeyBackspace, 1);
  if (b >= 0x80) return decode_utf8(in, final);
  return key_event(b, 1);
}

}  // namespace con
