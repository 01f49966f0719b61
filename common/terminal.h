// SPDX-License-Identifier: MIT
#pragma once
// The console backends of a real process: the controlling terminal (on
// Windows the console), or, when there is none (a nightly job), plain text
// on the standard output.

#include <memory>
#include <string>

#include "console.h"

// Draws on the controlling terminal in raw mode; nullptr when the process
// has no controlling terminal. In a terminal smaller than 80x25 an
// interactive program asks for room and waits for it or a key; any other
// draws what fits at once. The terminal's previous mode comes back on
// Close, and on SIGTERM, SIGHUP, SIGQUIT and the signals of a crash. At
// Close it warns on the standard error when the terminal was smaller than
// 80x25.
std::unique_ptr<ConsoleBackend> OpenTerminalBackend(bool interactive = true);

// Gives the terminal its previous mode back at once, if a terminal backend
// has it in raw mode; safe in a signal handler and at a crash.
void RestoreTerminalNow();

// Writes console text as plain lines to the standard output. A key read
// ends the program: with no terminal there is nobody to press one. A
// `dated` one starts each line with the local date and time, as a log's
// lines do (a nightly job's output goes to one).
std::unique_ptr<ConsoleBackend> MakePlainBackend(std::string program_name, bool dated = false);

// How glyphs travel to the terminal: as UTF-8, or as the code page 437
// bytes themselves, for the BBS terminals that speak it.
enum class Charset { Utf8, Cp437 };

// MELO_CHARSET (utf-8 or cp437) when set; else code page 437 for a TERM
// that names a BBS terminal (syncterm, ansi-bbs, pcansi) or a locale whose
// codeset is it; else UTF-8.
Charset ChooseCharset(const char* setting, const char* term, const char* codeset);
// The choice for this process, from its environment and locale.
Charset TerminalCharset();
// The character set of text files for this host (a printer file, a
// redirected list): the terminal's on POSIX; on Windows UTF-8, as its
// editors read files, unless MELO_CHARSET names code page 437 (a console
// set to code page 437 is only Windows' default).
Charset HostTextCharset();

// Said on the standard error at the end, below the screen, when the
// terminal was smaller than the screen: one line, with its line ends.
std::string SmallTerminalWarning(int cols, int rows);

// Bytes to the standard output unchanged: 0, or 101 when they could not go.
int WriteStandardOutputBytes(std::string_view bytes);

// One cell's glyph as a terminal of that charset takes it.
void AppendGlyph(std::string& out, std::uint8_t byte, Charset charset);

// The ECMA-48 SGR sequence that shows a DOS text attribute.
std::string AttributeSgr(std::uint8_t attr);
// The shortest SGR from the attribute in force to another: only the colour
// that changes, when both are set explicitly; the whole of AttributeSgr
// from the terminal's own colours (0x07), and a bare reset back to them.
// Empty when they show alike.
std::string AttributeSgrFrom(std::uint8_t shown, std::uint8_t attr);
