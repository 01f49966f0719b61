// SPDX-License-Identifier: MIT
#pragma once
// Code page 437, the character set of the PC text screen, against Unicode:
// the glyph of every byte for drawing on a UTF-8 terminal, and the byte of
// a glyph for characters typed there.

#include <cstdint>
#include <string>
#include <string_view>

// The glyph the PC screen shows for the byte. Byte 0 shows as a blank; the
// control bytes 1-31 and 127 show their picture glyphs (smiley, arrows, ...).
char32_t Cp437ToUnicode(std::uint8_t byte);

// The character of a byte of Windows-1252, the code page of Western
// Windows (Excel's plain CSV save): Latin-1, and at 0x80-0x9F the euro
// sign, the typographic quotes and dashes and a few letters. Its five
// unassigned bytes give the C1 control of that number, as Windows does.
char32_t Windows1252ToUnicode(std::uint8_t byte);

// Appends the UTF-8 form of the code point. Code points past U+10FFFF and
// surrogates, which UTF-8 cannot carry, are written as U+FFFD.
void AppendUtf8(std::string& out, char32_t code_point);

// Appends the UTF-8 form of each byte's glyph (Cp437ToUnicode), from a
// table made once.
void AppendCp437AsUtf8(std::string& out, std::string_view bytes);

// The byte whose glyph the code point is, or -1 when code page 437 has none.
// Control code points (below 32, and 127) give -1, and the blank gives 32.
int UnicodeToCp437(char32_t code_point);

// A name typed or stored in code page 437 (a folder, a file name) in the
// form the host names its files in: each byte beyond ASCII becomes the
// letter the screen shows for it, in UTF-8 (Windows takes that to UTF-16 at
// its calls), so that the file named on the screen is the file on the disk.
// ASCII stays as it is.
std::string HostFormOfName(std::string_view name);
