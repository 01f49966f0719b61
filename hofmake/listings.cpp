// SPDX-License-Identifier: MIT
#include "listings.h"

#include <string>

#include "ansi_page.h"
#include "dos_files.h"
#include "ranking.h"
#include "text.h"

namespace {

const std::string kEsc = "\x1b";

// Names come from callers of the BBS and the listings are shown to other
// callers: a control byte would let a name carry its own escape sequence or
// break its line, so it is shown as "?". The length, and every column, stay.
std::string ListedName(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte == 127) c = '?';
  }
  return shown;
}

std::string NameColumn(std::string_view name, std::size_t width) {
  std::string column = ListedName(name);
  if (column.size() < width) column.append(width - column.size(), ' ');
  return column;
}

std::string ScoreColumn(const HallEntry& entry) {
  std::string column = NumberToText(entry.Score);
  column.append(12 - column.size(), ' ');  // a score has at most 11 characters
  column += NumberToText(entry.Games);
  return column;
}

}  // namespace

namespace {

// A listing: the file made first, as a listing is replaced (aside, put in
// place at its closing), then its lines, kept for the caller too.
class Listing {
 public:
  Listing(Console& console, const char* name) : file_(console, name) { file_.Rewrite(); }
  void Write(std::string_view text) { bytes_.append(text); }
  void WriteLine(std::string_view text) {
    bytes_.append(text);
    bytes_.append("\r\n");
  }
  std::string Close() {
    file_.Write(bytes_);
    file_.Close();
    return std::move(bytes_);
  }

 private:
  TextFile file_;
  std::string bytes_;
};

// A name in a folder given as a host path ("/srv/bbs/text") or a DOS one
// ("D:\BBS\TEXT", "text").
std::string InFolder(const std::string& folder, const char* name) {
  const char last = folder.back();
  if (last == '/' || last == '\\' || last == ':') return folder + name;
  const bool host_style = folder.find('/') != std::string::npos && folder.find('\\') == std::string::npos;
  return folder + (host_style ? "/" : "\\") + name;
}

}  // namespace

std::string WriteAnsiListing(Console& console, PlayerTable& table, int count) {
  Listing file(console, "HOF.ANS");
  file.WriteLine(kEsc + "[40m" + kEsc + "[2J" + kEsc + "[19C" + kEsc +
                 "[0;1;35mMelodrome Cumulative Hall of Fame List");
  file.WriteLine(kEsc + "[31m                   Player Name:" + kEsc + "[15CScore:    Games:");
  file.WriteLine(kEsc + "[32m                  ------------------------    -------   ------");
  file.Write(kEsc + "[36m");
  CapitaliseNames(table, count);
  for (int k = 1; k <= count; ++k) {
    const HallEntry& entry = table.Slots[static_cast<std::size_t>(k)];
    file.WriteLine(std::string(18, ' ') + NumberToText(k) + ". " + NameColumn(entry.Name.View(), 25) +
                   ScoreColumn(entry));
  }
  file.WriteLine(kEsc + "[32C" + kEsc + "[33m<Press any Key>");
  return file.Close();
}

std::string WriteAsciiListing(Console& console, const PlayerTable& table, int count) {
  Listing file(console, "HOF.ASC");
  file.WriteLine("Melodrome Cumulative Hall of Fame:");
  file.WriteLine("Player Name:" + std::string(11, ' ') + "Score:" + std::string(5, ' ') + "Games:");
  for (int k = 1; k <= count; ++k) {
    const HallEntry& entry = table.Slots[static_cast<std::size_t>(k)];
    file.WriteLine(NameColumn(entry.Name.View(), 23) + ScoreColumn(entry));
  }
  file.WriteLine("   <Press Any Key>");
  return file.Close();
}

std::string WriteWebListing(Console& console, std::string_view ansi) {
  Listing file(console, "HOF.HTM");
  file.Write(AnsiTextAsWebPage(ansi, "Melodrome Cumulative Hall of Fame List"));
  return file.Close();
}

void PublishListing(Console& console, const std::string& folder, const char* name, std::string_view bytes) {
  TextFile file(console, InFolder(folder, name));
  file.Rewrite();
  file.Write(bytes);
  file.Close();
}
