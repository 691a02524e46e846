// Desktop services: the clipboard, the screen size and sound playback, the
// stand-ins for the Windows clipboard, system metrics and PlaySound.
//
// The clipboard is the X11 CLIPBOARD selection when a display can be
// reached. The text set is served by a small helper process of its own, so
// it stays available after this program has ended, until another client
// takes the selection. Without a display the clipboard is a store inside
// this process.
#pragma once

#include <string>
#include <string_view>

namespace desk {

// The clipboard's text; false when it holds none.
bool clipboard_get(std::string* text);
// Replace the clipboard's content with text; false when that failed.
bool clipboard_set(std::string_view text);
// Empty the clipboard.
void clipboard_clear();
// True when the clipboard holds nothing.
bool clipboard_empty();

// The size of the default X screen in pixels; false without a display.
bool screen_size(int* width, int* height);

// Play a WAV file (or, with data, the WAV bytes given) in the background
// through aplay or paplay, again and again with loop until stopped. Any
// earlier playback is stopped first. False when there is no player, or the
// file cannot be read.
bool play_sound(const std::string& file, const std::string* data, bool loop);
// Stop the playback, if any.
void stop_sound();

}  // namespace desk
