// SPDX-License-Identifier: MIT
#pragma once
// SONGS.DAT files for the tests of the song utility's operations, and a
// reader that gives their songs back as plain text.

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "program.h"
#include "scripted_console.h"
#include "song_file.h"
#include "temp_dir.h"

struct PlainSong {
  char level;
  std::string title;
  std::int16_t number;
  std::string clue = "a clue";
  std::string lyrics = "some lyrics";
  bool operator==(const PlainSong&) const = default;
};

inline SongRecord StoredSong(const PlainSong& plain) {
  SongRecord song;
  song.Level = plain.level;
  song.Clue = plain.clue;
  song.Title = plain.title;
  song.Lyrics = plain.lyrics;
  song.Number = plain.number;
  ScrambleText(song.Clue);
  ScrambleText(song.Title);
  ScrambleText(song.Lyrics);
  return song;
}

// The header and the songs, as the utility writes them.
inline std::string SongFileBytes(const std::vector<PlainSong>& songs) {
  HeaderRecord header;
  header.Level = 'R';
  SongBytes bytes = EncodeSongRecord(header);
  std::string file(bytes.begin(), bytes.end());
  for (const PlainSong& plain : songs) {
    bytes = EncodeSongRecord(StoredSong(plain));
    file.append(bytes.begin(), bytes.end());
  }
  return file;
}

// Songs numbered 1 to n with titles "Song 1" and so on, levels 1 to 5 in turn.
inline std::vector<PlainSong> NumberedSongs(int n) {
  std::vector<PlainSong> songs;
  for (int i = 1; i <= n; ++i) {
    songs.push_back({static_cast<char>('1' + (i - 1) % 5), "Song " + std::to_string(i), static_cast<std::int16_t>(i)});
  }
  return songs;
}

// The songs of a file's bytes, unscrambled (the header left out).
inline std::vector<PlainSong> SongsIn(const std::string& file) {
  std::vector<PlainSong> songs;
  for (std::size_t at = SongRecordSize; at + SongRecordSize <= file.size(); at += SongRecordSize) {
    SongBytes bytes;
    std::copy_n(file.begin() + static_cast<long>(at), SongRecordSize, bytes.begin());
    SongRecord song = DecodeSongRecord(bytes);
    UnscrambleText(song.Clue);
    UnscrambleText(song.Title);
    UnscrambleText(song.Lyrics);
    songs.push_back({song.Level, song.Title.Str(), song.Number, song.Clue.Str(), song.Lyrics.Str()});
  }
  return songs;
}

#ifndef _WIN32
// Runs a flow in a child process whose files may not grow past `limit`
// bytes, as on a disk that fills up; gives the flow's exit code.
inline int RunWithFileSizeLimit(rlim_t limit, const std::function<int()>& flow) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
    rlimit cap{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &cap);
    ::_exit(flow());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif  // !_WIN32

class SongUtilityTest : public TempDirTest {
 protected:
  // Runs `operation` with the keys and gives the exit code.
  int Run(void (*operation)(Console&), const std::string& keys) {
    scripted.backend.AddKeys(keys);
    return RunOnConsole(scripted.console, operation);
  }
  const Screen& GetScreen() const { return scripted.console.GetScreen(); }
  std::string Transcript() const { return scripted.backend.transcript; }

  ScriptedConsole scripted;
};
