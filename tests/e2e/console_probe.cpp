// SPDX-License-Identifier: MIT
// Draws on the real terminal what the programs draw: colours, every glyph,
// wrapping, scrolling by one line and by whole screens, line input. Before
// each key it waits for, it writes its screen model to screen-N.dump, so a
// test can compare the terminal cell by cell with what the model holds.

#include <cstdio>
#include <string>

#include "console.h"
#include "line_input.h"
#include "program.h"

namespace {

void Dump(const Console& console, int n) {
  const Screen& screen = console.GetScreen();
  std::string name = "screen-" + std::to_string(n) + ".dump";
  std::string partial = name + ".part";
  std::FILE* out = std::fopen(partial.c_str(), "w");
  for (int r = 0; r < Screen::Rows; ++r) {
    for (int c = 0; c < Screen::Columns; ++c) {
      std::fprintf(out, "%02x%02x ", screen.At(r, c).ch, screen.At(r, c).attr);
    }
    std::fprintf(out, "\n");
  }
  std::fprintf(out, "%d %d\n", screen.CursorRow(), screen.CursorCol());
  std::fclose(out);
  std::rename(partial.c_str(), name.c_str());
}

void Probe(Console& console) {
  int dumps = 0;
  auto wait = [&] {
    Dump(console, dumps++);
    return console.ReadKey();
  };

  console.SetAttribute(0x1F);
  console.ClearScreen();
  const std::uint8_t attrs[] = {0x1F, 0x1E, 0x39, 0x3C, 0x3F, 0x07, 0x70, 0x0F, 0x4E, 0x08, 0x62};
  for (std::uint8_t attr : attrs) {
    console.SetAttribute(attr);
    console.Write("colour ");
  }
  console.SetAttribute(0x1E);
  console.WriteLine();
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 7 || byte == 8 || byte == 10 || byte == 13) continue;
    console.WriteChar(static_cast<char>(byte));
  }
  console.WriteLine();
  console.SetAttribute(0x1F);
  console.Write(std::string(85, '='));  // wraps
  console.WriteLine();
  wait();

  // One line at a time past the bottom: the terminal scrolls with the model.
  for (int i = 0; i < 30; ++i) {
    console.SetAttribute(static_cast<std::uint8_t>(0x10 + i % 7 + 8 * (i % 2)));
    console.WriteLine("scrolled line " + std::to_string(i));
  }
  console.Write("typed: ");
  ReadLine(console, 80);
  wait();

  // More than a screen in one write.
  std::string block;
  for (int i = 0; i < 40; ++i) block += "block line " + std::to_string(i) + "\r\n";
  console.SetAttribute(0x07);
  console.Write(block);
  console.SetAttribute(0x3F);
  console.Write("end");
  wait();
}

}  // namespace

int main(int argc, char** argv) {
  static const ProgramInfo info{"console_probe", "Draws a test pattern on the terminal.", ""};
  return RunProgram(argc, argv, info, Probe);
}
