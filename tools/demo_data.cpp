// SPDX-License-Identifier: MIT
// Writes the demo folder's sample files into the current directory:
// SONGS.DAT, a dozen songs over all five levels (old songs long in the
// public domain, with clues written for the demo), and PLAYER.MDR, a dozen
// players with their scores and games, as the door keeps them.

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstring>
#include <exception>

#include "dos_error.h"
#include "song_file.h"

namespace {

// One row of the song table, in plain text. It holds no song number, because CreateSongFile does
// the numbering.
struct Sample {
  char level;
  const char* clue;
  const char* title;
  const char* lyrics;
};

// Levels are the characters '1' to '5', not the numbers 1 to 5, and main copies them into the
// record as they stand.
constexpr Sample kSamples[] = {
    {'1', "A Christmas morning carol about three ships coming in.", "I Saw Three Ships",
     "I saw three ships come sailing in, on Christmas Day in the morning."},
    {'1', "Sung at midnight on the last night of the year, arms crossed.", "Auld Lang Syne",
     "Should auld acquaintance be forgot, and never brought to mind?"},
    {'2', "A miner's daughter, lost, and her shoes were number nine.", "Oh My Darling, Clementine",
     "In a cavern, in a canyon, excavating for a mine."},
    {'2', "Where the deer and the antelope play.", "Home on the Range",
     "Oh, give me a home where the buffalo roam."},
    {'2', "A banjo on the knee, on the way to Louisiana.", "Oh! Susanna",
     "I come from Alabama with my banjo on my knee."},
    {'3', "A bicycle built for two, and an answer asked for.", "Daisy Bell",
     "Daisy, Daisy, give me your answer, do."},
    {'3', "A river song of a rolling river and a far-off daughter.", "Shenandoah",
     "Oh Shenandoah, I long to see you, away you rolling river."},
    {'3', "Doo-dah, doo-dah, a five-mile race track.", "Camptown Races",
     "The Camptown ladies sing this song, doo-dah, doo-dah."},
    {'4', "A dress of green sleeves and a lady who cast her love off.", "Greensleeves",
     "Alas, my love, you do me wrong, to cast me off discourteously."},
    {'4', "Rosemary, sage and thyme, and an acre of land between the sea and the strand.",
     "Scarborough Fair", "Are you going to Scarborough Fair?"},
    {'5', "A chariot coming for to carry me home.", "Swing Low, Sweet Chariot",
     "I looked over Jordan and what did I see, coming for to carry me home?"},
    {'5', "The pipes are calling from glen to glen.", "Danny Boy",
     "Oh Danny boy, the pipes, the pipes are calling."},
};

// The widths match the record: score fills four signed bytes and games two unsigned ones.
struct SamplePlayer {
  const char* name;
  const char* alt_name;  // nullptr: the door's "no second name" mark
  std::int32_t score;
  std::uint16_t games;
};

// Some rows sit at the edges: a score below zero, a score of 0, two players level on 955 with 20
// and 19 games, and 65535 games, the most that two bytes hold.
constexpr SamplePlayer kPlayers[] = {
    {"MARY ANN PIKE", nullptr, 1840, 41},  {"tom o'reilly", nullptr, 955, 20},
    {"Sal Brandt", "THE MAESTRO", 2210, 57}, {"JO  BEAN", nullptr, 955, 19},
    {"ed vance", nullptr, -15, 3},         {"LUCY McKAY", nullptr, 1320, 33},
    {"Ray Ortiz", nullptr, 40, 2},         {"kim park", "K-POP KIM", 780, 16},
    {"DOUG STONE", nullptr, 0, 1},         {"ana silva", nullptr, 1475, 38},
    {"Pete Quinn", nullptr, 310, 7},       {"VERA HOLT", nullptr, 65, 65535},
};

// Writes no closing zero and checks no bounds, so the caller must leave room for the text plus one
// byte. In a player record that means at most 35 characters for the name at 0, before AltName
// begins at 36, and 44 for AltName, before Score at 81.
void PutText(std::uint8_t* at, const char* text) {
  std::size_t length = std::strlen(text);
  at[0] = static_cast<std::uint8_t>(length);  // a length byte, then the characters
  std::copy_n(text, length, at + 1);
}

// PLAYER.MDR records of 90 bytes: PlayerName at 0, AltName at 36, Score at
// 81 and Games at 87, little-endian.
void WritePlayers() {
  RecordFile file("PLAYER.MDR", 90);
  file.Rewrite();
  for (const SamplePlayer& player : kPlayers) {
    // Cleared afresh for each player, so bytes after a short name and those between the fields are
    // zero, with nothing left from the player before.
    std::uint8_t record[90] = {};
    PutText(record, player.name);
    if (player.alt_name != nullptr) {
      PutText(record + 36, player.alt_name);
    } else {
      // Only the length is set; the character at 37 is already 0 from the clearing above. An empty
      // name would have length 0 instead.
      record[36] = 1;  // the one character 0
    }
    // As unsigned, a negative score keeps its two's complement bits: -15 becomes FFFFFFF1 hex,
    // stored as F1 FF FF FF, and 1840 is stored as 30 07 00 00.
    auto score = static_cast<std::uint32_t>(player.score);
    for (int i = 0; i < 4; ++i) record[81 + i] = static_cast<std::uint8_t>(score >> (8 * i));
    record[87] = static_cast<std::uint8_t>(player.games & 0xFF);
    record[88] = static_cast<std::uint8_t>(player.games >> 8);
    file.Write(record);
  }
  file.Close();
}

}  // namespace

int main() {
  try {
    // The players are written and closed first, so a later failure with the songs leaves
    // PLAYER.MDR behind.
    WritePlayers();
    std::vector<SongRecord> songs;
    for (const Sample& sample : kSamples) {
      SongRecord song;
      song.Level = sample.level;
      song.Clue = sample.clue;
      song.Title = sample.title;
      song.Lyrics = sample.lyrics;
      // Scrambling changes each field in place, so it must come after the plain text is assigned
      // and happen once. Level stays readable.
      ScrambleText(song.Clue);
      ScrambleText(song.Title);
      ScrambleText(song.Lyrics);
      songs.push_back(song);
    }
    CreateSongFile(songs);  // numbered from 1
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "demo_data: %s\n", failure.what());
    return 1;
  }
  return 0;
}
