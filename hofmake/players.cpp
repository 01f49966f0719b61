// SPDX-License-Identifier: MIT
#include "players.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "dos_error.h"
#include "dos_files.h"

PlayerRecord DecodePlayerRecord(const std::array<std::uint8_t, PlayerRecordSize>& bytes) {
  auto text = [&](std::size_t offset) {
    std::size_t length = std::min<std::size_t>(bytes[offset], 35);
    return std::string_view(reinterpret_cast<const char*>(&bytes[offset + 1]), length);
  };
  PlayerRecord record;
  record.PlayerName = text(0);
  record.AltName = text(36);
  record.AltNameIsZeroByte = bytes[36] == 1 && bytes[37] == 0;
  record.Score = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[81]) |
                                           static_cast<std::uint32_t>(bytes[82]) << 8 |
                                           static_cast<std::uint32_t>(bytes[83]) << 16 |
                                           static_cast<std::uint32_t>(bytes[84]) << 24);
  record.Games = static_cast<std::uint16_t>(bytes[87] | bytes[88] << 8);
  return record;
}

namespace {

[[noreturn]] void NotFound(Console& console) {
  console.WriteLine();
  console.WriteLine("PLAYER.MDR not found.  Program halted.");
  console.Delay(2000);
  throw ProgramExit{0};
}

// PLAYER.MDR is only read: read-only, with a shared lock that keeps other
// locking programs from writing while it is open. A door holding it locked
// for writing is waited for, for a while; a file that is refused outright
// (no read right, a folder, a FIFO, an untrusted link) can never be opened,
// and waiting would change nothing, so the wait gives up at once. An open
// that succeeded is kept: opening again would let go of the lock for a
// moment, and a door could take the file in between.
int OpenPlayerFile(Console& console, RecordFile& file) {
  constexpr int mode = ModeRead | ShareDenyWrite;
  int error = file.TryReset(mode);
  // Longer than any board's file: refused at once, before it is read.
  if (error == dos::DiskReadError) throw file.OpenFailure(error);
  if (error == dos::AccessDenied) {
    int attempts = 0;
    while (error == dos::AccessDenied && file.LockConflict()) {
      if (++attempts == LockRetries) {
        throw file.OpenFailure(error).Because("locked for writing by another program (a door); gave up after "
                                              "waiting 10 seconds");
      }
      console.Delay(LockRetryPauseMs);
      error = file.TryReset(mode);
    }
    if (error == dos::AccessDenied) throw file.OpenFailure(error);
  }
  if (error != 0) error = file.TryReset(mode);  // this attempt decides
  if (error != 0 && error != dos::FileNotFound) {
    // The end test below reports 103; this says what the open met.
    console.AddClosingNote(ExplainFailure(file.OpenFailure(error)));
  }
  return error;
}

}  // namespace

void LoadPlayers(Console& console, PlayerTable& table) {
  table.Count = 0;
  for (HallEntry& slot : table.Slots) {
    slot.Score = 0;
    slot.Name = " ";
  }
  RecordFile file(PlayerFileName, PlayerRecordSize);
  file.Bound(LargestPlayerFile, "1000000 players");
  const int error = OpenPlayerFile(console, file);
  if (error == dos::FileNotFound) NotFound(console);
  if (error == 0) {
    table.Slots.reserve(std::max<std::size_t>(table.Slots.size(), static_cast<std::size_t>(file.Size()) + 1));
  }
  // A failed deciding open leaves the file closed: the end test reports 103.
  while (!file.Eof()) {
    std::array<std::uint8_t, PlayerRecordSize> bytes{};
    file.Read(bytes);
    PlayerRecord record = DecodePlayerRecord(bytes);
    if (++table.Count >= static_cast<int>(table.Slots.size())) table.Slots.emplace_back();
    HallEntry& slot = table.Slots[static_cast<std::size_t>(table.Count)];
    slot.Name = record.AltNameIsZeroByte ? record.PlayerName : record.AltName;
    slot.Score = record.Score;
    slot.Games = record.Games;
  }
  file.Close();
}
