// SPDX-License-Identifier: MIT
#pragma once
// PLAYER.MDR, the door's player file, as far as the Hall of Fame creator
// reads it, and the table of players it loads from it.

#include <array>
#include <cstdint>
#include <vector>

#include "console.h"
#include "file_rules.h"
#include "short_string.h"

// The listings show the best 1500 players; every record is ranked.
inline constexpr int MaxPlayers = 1500;
inline constexpr int PlayerRecordSize = 90;
// No board has a million players: a longer PLAYER.MDR is refused (100).
inline constexpr long long LargestPlayerFile = 1000000LL * PlayerRecordSize;
inline constexpr const char* PlayerFileName = "PLAYER.MDR";

// The fields of one 90-byte record that the creator uses.
struct PlayerRecord {
  ShortString<35> PlayerName;  // offset 0
  ShortString<35> AltName;     // length byte at offset 36: its first 35 characters
  bool AltNameIsZeroByte = false;  // AltName is the one character 0: use PlayerName
  std::int32_t Score = 0;      // offset 81
  std::uint16_t Games = 0;     // offset 87
};

PlayerRecord DecodePlayerRecord(const std::array<std::uint8_t, PlayerRecordSize>& bytes);

struct HallEntry {
  ShortString<35> Name;
  std::int32_t Score = 0;
  std::uint16_t Games = 0;
};

// Slot k is the k-th place (slot 0 is unused): 1500 slots, and one more for
// each player past the 1500th, so that every player is ranked.
struct PlayerTable {
  std::vector<HallEntry> Slots = std::vector<HallEntry>(MaxPlayers + 1);
  int Count = 0;
};

// How long the creator waits for a program that keeps PLAYER.MDR locked for
// writing before it gives up with error 5: attempts and the pause between,
// as every wait for a lock.
inline constexpr int LockRetries = file_rules::LockRetries;
inline constexpr int LockRetryPauseMs = file_rules::LockRetryPauseMs;

// Fills the table from PLAYER.MDR in the current directory, every record. A missing file
// ends the program (exit code 0) after saying so; other failures end it with
// the runtime error report.
void LoadPlayers(Console& console, PlayerTable& table);
