// Writes the demo folder's sample SONGS.DAT into the current directory:
// a dozen songs over all five levels, old songs long in the public domain,
// with clues written for the demo.

#include <cstdio>
#include <exception>

#include "dos_error.h"
#include "song_file.h"

namespace {

struct Sample {
  char level;
  const char* clue;
  const char* title;
  const char* lyrics;
};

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

}  // namespace

int main() {
  try {
    CreateSongFile();
    SongFile file(SongFileName);
    file.Reset();
    file.Seek(1);
    std::int16_t number = 1;
    for (const Sample& sample : kSamples) {
      SongRecord song;
      song.Level = sample.level;
      song.Clue = sample.clue;
      song.Title = sample.title;
      song.Lyrics = sample.lyrics;
      song.Number = number++;
      ScrambleText(song.Clue);
      ScrambleText(song.Title);
      ScrambleText(song.Lyrics);
      file.Write(song);
    }
    file.Close();
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "demo_data: %s\n", failure.what());
    return 1;
  }
  return 0;
}
