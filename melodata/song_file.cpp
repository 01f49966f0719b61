#include "song_file.h"

#include <algorithm>
#include <cstring>

#include "dos_paths.h"

namespace {

template <int N>
std::size_t PutText(SongBytes& bytes, std::size_t offset, const ShortString<N>& text) {
  bytes[offset] = text.length;
  std::memcpy(&bytes[offset + 1], text.chars, text.length);  // the rest stays zero
  return offset + 1 + N;
}

template <int N>
std::size_t GetText(const SongBytes& bytes, std::size_t offset, ShortString<N>& text) {
  std::size_t length = std::min<std::size_t>(bytes[offset], N);
  text.Assign({reinterpret_cast<const char*>(&bytes[offset + 1]), length});
  return offset + 1 + N;
}

}  // namespace

SongBytes EncodeSongRecord(const SongRecord& record) {
  SongBytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(record.Level);
  std::size_t offset = PutText(bytes, 1, record.Clue);
  offset = PutText(bytes, offset, record.Title);
  offset = PutText(bytes, offset, record.Lyrics);
  auto number = static_cast<std::uint16_t>(record.Number);
  bytes[offset] = static_cast<std::uint8_t>(number & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(number >> 8);
  return bytes;
}

SongRecord DecodeSongRecord(const SongBytes& bytes) {
  SongRecord record;
  record.Level = static_cast<char>(bytes[0]);
  std::size_t offset = GetText(bytes, 1, record.Clue);
  offset = GetText(bytes, offset, record.Title);
  offset = GetText(bytes, offset, record.Lyrics);
  record.Number = static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
  return record;
}

bool SongFileExists() {
  std::string found;
  return FindFirst(SongFileName, 63, found) == 0;
}

void CreateSongFile(Where where) {
  SongFile file(SongFileName);
  file.Rewrite(where);
  HeaderRecord header;
  header.Level = 'R';
  file.Write(header, where);
  file.Close(where);
}

SongRecord SongFile::Read(Where where) {
  SongBytes bytes{};
  file_.Read(bytes, where);
  return DecodeSongRecord(bytes);
}

void SongFile::Write(const SongRecord& record, Where where) { file_.Write(EncodeSongRecord(record), where); }
