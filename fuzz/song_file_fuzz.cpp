// SPDX-License-Identifier: MIT
// Any bytes as SONGS.DAT: listing it in both orders, adding to it and
// deleting from it must end normally or with a runtime error, never crash.

#include <cstdint>
#include <cstdio>
#include <string>

#include "add_song.h"
#include "delete_song.h"
#include "program.h"
#include "sandbox.h"
#include "scripted_console.h"
#include "songlist.h"

namespace {

void Run(void (*operation)(Console&), const std::string& keys) {
  ScriptedConsole scripted(keys);
  try {
    RunOnConsole(scripted.console, operation);
  } catch (const ScriptExhausted&) {
    // A listing longer than the keys given for its pauses: enough seen.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Sandbox();
  std::string pauses(64, ' ');
  for (const char* keys : {"ns", "as", "ap"}) {
    WriteBytes("SONGS.DAT", data, size);
    Run(PrintSonglist, keys + pauses);
  }
  WriteBytes("SONGS.DAT", data, size);
  Run(AddSong, "3clue\r\rtitle\rlyrics\r\ra");
  WriteBytes("SONGS.DAT", data, size);
  Run(DeleteSong, "2\ry");
  return 0;
}
