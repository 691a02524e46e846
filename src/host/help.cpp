/*
 * Builds the help page as a list of lines, each paired with a colour attribute, and hands the
 * whole list to the console pager in one call. The window title is set once the pager has
 * returned.
 */
#include "host/help.h"

#include <string>
#include <vector>

#include "platform/console.h"

void show_help() {
  std::string title = " Lumarine 1.01 - Nuvex Colour Cycle Screensaver - released 14 May 2023";
  // The blanks let the title's attribute cover 79 columns, so it shows as a bar and not just
  // behind the words. A title longer than 79 bytes would be cut here.
  title.resize(79, ' ');
  std::vector<con::PageLine> lines;
  lines.push_back({title, 0x1F});
  const char* const body[] = {
      "",
      " Demonstration Nuvex Tcl Graphics screensaver",
      "",
      " Screensaver Release",
      " -------------------",
      " This screensaver version will exit on pressing ESC/SPACE or mouse move",
      " To install as a screensaver, copy *.scr and nuvex_win.dll to your",
      " C:\\Windows folder (not to C:\\Windows\\System32)",
      "",
      " The simulation embeds a runtime version of the Nuvex Tcl script language",
      "",
      " Syntax:  lumarine.scr </switches>",
      "",
      " Command line switches",
      " ---------------------",
      " /ECHO                  Extract and echo the internal Tcl code to the console",
      "",
      " This program will be supplied UPX compressed. Do NOT recompress!",
      "",
      " Tested on Windows NT4/SP6a to Windows 10",
      " Not recommended for ReactOS",
      "",
      " Free to use and to pass on unchanged; it comes with no warranty of any kind.",
      "",
      "",
      " https://lumarine.example.org/",
      "",
  };
  for (const char* l : body) lines.push_back({l, 0x07});
  con::page_lines(lines);
  con::set_title("Nuvex");
}
