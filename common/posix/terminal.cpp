// SPDX-License-Identifier: MIT
#include "terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cp437.h"
#include "dos_error.h"
#include "keys.h"
#include "posix_io.h"
#include "text.h"

namespace {

// What a signal handler needs to give the terminal back. Signal handlers
// cannot reach an object, so this one piece of state is file-wide.
int g_tty_fd = -1;
termios g_saved_mode;
termios g_raw_mode;  // the program's own, taken again after a stop
volatile sig_atomic_t g_raw = 0;
volatile sig_atomic_t g_break = 0;
volatile sig_atomic_t g_resized = 0;
volatile sig_atomic_t g_region_set = 0;  // the scroll region is the screen's 25 rows
volatile sig_atomic_t g_mid_line = 0;    // the terminal's cursor is not at the start of a line

// Crash signals are the sanitizers' own in a sanitizer build: they report
// and then abort, and SIGABRT restores the terminal.
#if defined(__SANITIZE_ADDRESS__)
#define MELO_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MELO_SANITIZED 1
#endif
#endif
#ifdef MELO_SANITIZED
constexpr int kCrashSignals[] = {SIGABRT};
#else
constexpr int kCrashSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
#endif

// Async-signal-safe: colours back to normal, the saved mode back.
void RestoreTerminal() {
  if (!g_raw) return;
  // The whole terminal scrolls again; the cursor stays where it is.
  if (g_region_set) WriteFully(g_tty_fd, "\x1b" "7\x1b[r\x1b" "8");
  g_region_set = 0;
  WriteFully(g_tty_fd, "\x1b[0m");
  // The shell's prompt, and any line on the standard error, start a line
  // of their own in the terminal's own colours.
  if (g_mid_line) WriteFully(g_tty_fd, "\r\n");
  g_mid_line = 0;
  ::tcsetattr(g_tty_fd, TCSADRAIN, &g_saved_mode);
  g_raw = 0;
}

void OnBreak(int) { g_break = 1; }

// Stopped (kill -TSTP, a job control stop): the terminal goes back to the
// shell as the program found it; going on, the program takes it again and
// draws the whole screen anew, as the model holds it (the shell wrote on
// it meanwhile).
void OnStop(int sig) {
  const int saved_errno = errno;
  const bool was_raw = g_raw != 0;
  RestoreTerminal();
  ::signal(sig, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, sig);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::raise(sig);
  // Here once SIGCONT has come.
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  ::sigaction(sig, &action, nullptr);
  if (was_raw && g_tty_fd >= 0) {
    g_raw = 1;
    ::tcsetattr(g_tty_fd, TCSADRAIN, &g_raw_mode);
    g_resized = 1;  // everything is drawn again at the next look
  }
  errno = saved_errno;
}

void OnResize(int) { g_resized = 1; }

void OnEndingSignal(int sig) {
  RestoreTerminal();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void InstallHandler(int sig, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a key read wakes up on Ctrl-Break
  ::sigaction(sig, &action, nullptr);
}

// Whether `fd` is the controlling terminal of this process's session. The
// terminal's session is asked for in two ways: some emulators of another
// machine answer tcgetsid wrongly, and some sandboxes lack it, while the
// session of the terminal's foreground group, which only the controlling
// terminal has, is the same answer.
bool IsThisSessionsTerminal(int fd) {
  const pid_t session = ::getsid(0);
  if (session < 0) return false;
  if (::tcgetsid(fd) == session) return true;
  const pid_t foreground = ::tcgetpgrp(fd);
  return foreground > 0 && ::getsid(foreground) == session;
}

class TerminalBackend final : public ConsoleBackend {
 public:
  TerminalBackend(int fd, Charset charset, bool interactive)
      : fd_(fd), charset_(charset), go_on_small_(!interactive), interactive_(interactive) {
    decoder_.SetCp437(charset == Charset::Cp437);
    for (int byte = 0; byte < 256; ++byte) {
      std::string glyph;
      AppendGlyph(glyph, static_cast<std::uint8_t>(byte), charset);
      Glyph& kept = glyphs_[static_cast<std::size_t>(byte)];
      kept.length = static_cast<std::uint8_t>(glyph.size());
      std::memcpy(kept.bytes.data(), glyph.data(), glyph.size());
    }
    // /dev/tty is a device of its own, so compare sessions, not devices: the
    // standard output is this terminal when it is this session's terminal.
    owns_stdout_ = ::isatty(STDOUT_FILENO) && IsThisSessionsTerminal(STDOUT_FILENO);
  }
  ~TerminalBackend() override { Close(); }

  // Drawing waits until the program waits (for a key it does not have yet,
  // in a pause) or ends, or until 50 ms have passed since the first change:
  // the screen as it then stands goes out in one write. A clear and what is
  // written after it are so drawn together, often as the few cells in which
  // the new screen differs from the one the terminal shows (a menu that
  // stands there already), and keys typed ahead through a long list cost no
  // write a page.
  void Show(Screen& screen, std::string_view) override {
    last_screen_ = &screen;
    const auto now = std::chrono::steady_clock::now();
    if (!due_) {
      due_ = true;
      due_since_ = now;
    }
    if (now - due_since_ >= std::chrono::milliseconds(50)) Draw();
  }

  void DrawDue() {
    if (due_) Draw();
  }

  void Draw() {
    due_ = false;
    if (last_screen_ == nullptr) return;
    Screen& screen = *last_screen_;
    if (g_resized || !size_known_) {
      // A terminal smaller than the screen would wrap its rows itself and
      // garble everything: ask for room first, and draw only what fits if
      // the sysop goes on without it.
      size_known_ = true;
      if (Fits()) {
        go_on_small_ = !interactive_;
      } else if (!go_on_small_) {
        WaitForRoom();
      }
      g_resized = 1;
    }
    std::string& out = out_;
    out.clear();
    if (screen.BellCount() != bells_) {
      bells_ = screen.BellCount();
      out += '\a';
    }
    std::uint32_t dirty = screen.TakeDirtyRows();
    if (g_resized || screen.ClearCount() != clears_) {
      const bool resized = g_resized != 0;
      if (resized) region_ = false;  // a resize may have reset the margins
      g_resized = 0;
      clears_ = screen.ClearCount();
      scrolls_ = screen.ScrollCount();
      // Two ways to the new screen: wipe the terminal and draw, or change
      // only the cells that differ from what it shows. The one of fewer
      // bytes goes. After a resize what the terminal shows is not known: it
      // is wiped.
      const Drawing before = Saved();
      const std::size_t start = out.size();
      Wipe(screen, out);
      DrawCells(screen, dirty | forgotten_, out);
      if (!resized) {
        const Drawing wiped = Saved();
        Restore(before);
        std::string changes;
        DrawCells(screen, (1u << Screen::Rows) - 1, changes);
        if (changes.size() < out.size() - start) {
          out.resize(start);
          out += changes;
        } else {
          Restore(wiped);
        }
      }
    } else {
      if (screen.ScrollCount() != scrolls_) {
        std::uint64_t lines = screen.ScrollCount() - scrolls_;
        scrolls_ = screen.ScrollCount();
        ScrollShown(screen, lines, out);
      }
      DrawCells(screen, dirty | forgotten_, out);
    }
    forgotten_ = 0;
    int& cur_row = cursor_row_;
    int& cur_col = cursor_col_;
    if (screen.CursorRow() != cur_row || screen.CursorCol() != cur_col) {
      int row = std::min(screen.CursorRow(), rows_ - 1);
      int col = std::min(screen.CursorCol(), cols_ - 1);
      MoveTo(screen, row, col, out);
      bool placed = row == screen.CursorRow() && col == screen.CursorCol();
      cur_row = placed ? row : -1;
      cur_col = placed ? col : -1;
    }
    g_mid_line = cur_col != 0;
    WriteFully(fd_, out);
  }

  std::uint8_t ReadKey() override {
    while (!decoder_.HasKey()) {
      if (g_break) {
        g_break = 0;
        return 3;
      }
      // The screen is whole before the program waits for a key.
      if (g_resized) due_ = true;
      DrawDue();
      // Within an escape sequence the rest of it is waited for a while;
      // otherwise the read itself waits for the key (the terminal is in
      // blocking mode, a byte at least a read, and a signal breaks in).
      if (decoder_.Incomplete()) {
        int ready = WaitFor(fd_, false, KeyDecoder::EscapeTimeoutMs);
        if (ready < 0) {
          if (errno == EINTR) continue;
          HangUp();
        }
        if (ready == 0) {
          decoder_.Timeout();
          continue;
        }
      }
      std::array<std::uint8_t, 64> bytes;
      ssize_t n = ::read(fd_, bytes.data(), bytes.size());
      if (n == 0) {
        // No byte, which is a hang-up, or a terminal that another program
        // set to return at once (VMIN 0): waited for as a key, then read
        // again, where nothing is the hang-up.
        if (WaitFor(fd_, false, -1) < 0) {
          if (errno == EINTR) continue;
          HangUp();
        }
        n = ::read(fd_, bytes.data(), bytes.size());
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) {  // the terminal was left in non-blocking mode
        if (WaitFor(fd_, false, -1) < 0 && errno != EINTR) HangUp();
        continue;
      }
      if (n <= 0) HangUp();
      for (ssize_t i = 0; i < n; ++i) decoder_.Feed(bytes[static_cast<std::size_t>(i)]);
      while (decoder_.TakeRefused()) WriteFully(fd_, "\a");
    }
    return decoder_.TakeKey();
  }

  void Delay(int milliseconds) override {
    DrawDue();
    if (milliseconds <= 0) return;
    timespec rest{milliseconds / 1000, (milliseconds % 1000) * 1000000L};
    while (!g_break && ::nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
  }

  bool TakeBreak() override {
    if (!g_break) return false;
    g_break = 0;
    return true;
  }

  bool OwnsStandardOutput() const override { return owns_stdout_; }
  int WriteStandardOutput(std::string_view bytes) override { return WriteStandardOutputBytes(bytes); }

  void Close() override {
    if (fd_ < 0) return;
    DrawDue();
    // A stop from here on leaves the terminal as it is being left: a stop
    // handled in the middle of the restoring would take raw mode again.
    ::signal(SIGTSTP, SIG_DFL);
    RestoreTerminal();
    WarnIfSmall();
    ::signal(SIGINT, SIG_DFL);
    g_tty_fd = -1;
    ::close(fd_);
    fd_ = -1;
  }

 private:
  // Reads the terminal's size: true when the whole screen fits. What does
  // fit is drawn; a terminal that cannot tell is taken to be large enough.
  bool Fits() {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
      rows_ = Screen::Rows;
      cols_ = Screen::Columns;
      return true;
    }
    term_rows_ = size.ws_row;
    term_cols_ = size.ws_col;
    rows_ = std::min<int>(size.ws_row, Screen::Rows);
    cols_ = std::min<int>(size.ws_col, Screen::Columns);
    return rows_ == Screen::Rows && cols_ == Screen::Columns;
  }

  // One line asks for an 80x25 terminal, until it is one (a resize draws
  // the screen again, whole), or until a key says to go on with what fits;
  // that key is taken by the request and means nothing to the program.
  // Ctrl-Break ends the wait as it ends any other.
  void WaitForRoom() {
    int asked_rows = -1, asked_cols = -1;
    for (;;) {
      if (asked_rows != term_rows_ || asked_cols != term_cols_) {
        asked_rows = term_rows_;
        asked_cols = term_cols_;
        std::string request = "Make the terminal 80x25 (now " + std::to_string(term_cols_) + "x" +
                              std::to_string(term_rows_) + "), or press a key to go on.";
        request.resize(std::min<std::size_t>(request.size(), static_cast<std::size_t>(term_cols_)));
        WriteFully(fd_, "\x1b[0m\x1b[H\x1b[2J" + request);
        sgr_ = 0x07;
        cursor_row_ = cursor_col_ = -1;
      }
      // The size is read at every look, so a resize that came just before
      // the wait is not missed.
      int ready = WaitFor(fd_, false, 250);
      if (ready < 0 && errno != EINTR) HangUp();
      if (g_break) return;
      g_resized = 0;
      if (Fits()) return;
      if (ready > 0) {
        std::array<std::uint8_t, 64> bytes;
        ssize_t n = ::read(fd_, bytes.data(), bytes.size());
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) HangUp();
        if (n > 0) {
          go_on_small_ = true;
          return;
        }
      }
    }
  }

  bool Cut() const { return rows_ < Screen::Rows || cols_ < Screen::Columns; }

  // The screen is 80x25; a smaller terminal cut it. Said when the program
  // ends, below what it left on the screen, where the sysop can read it.
  void WarnIfSmall() const {
    winsize size{};
    if (::ioctl(fd_, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return;
    if (size.ws_row >= Screen::Rows && size.ws_col >= Screen::Columns) return;
    WriteFully(STDERR_FILENO, SmallTerminalWarning(size.ws_col, size.ws_row));
  }

  // The terminal went away: nobody is left to answer, end as a hang-up does.
  [[noreturn]] void HangUp() {
    Close();
    ::signal(SIGHUP, SIG_DFL);
    ::raise(SIGHUP);
    ::_exit(128 + SIGHUP);
  }

  // What the terminal is known to show, and its state, for trying two ways
  // of drawing and keeping one.
  struct Drawing {
    std::array<std::array<Cell, Screen::Columns>, Screen::Rows> shown;
    std::array<std::array<bool, Screen::Columns>, Screen::Rows> known;
    std::uint32_t forgotten;
    std::uint8_t sgr;
    int row;
    int col;
  };
  Drawing Saved() const { return Drawing{shown_, known_, forgotten_, sgr_, cursor_row_, cursor_col_}; }
  void Restore(const Drawing& drawing) {
    shown_ = drawing.shown;
    known_ = drawing.known;
    forgotten_ = drawing.forgotten;
    sgr_ = drawing.sgr;
    cursor_row_ = drawing.row;
    cursor_col_ = drawing.col;
  }

  // The whole terminal wiped. It reaches outside the 80x25 corner too; the
  // cells are painted one by one afterwards, so their colours never depend
  // on the terminal.
  void Wipe(const Screen& screen, std::string& out) {
    SetSgr(0x07, out);
    out += "\x1b[H\x1b[2J";
    cursor_row_ = cursor_col_ = 0;
    // The terminal's blanks are the model's blanks in attribute 0x07: only
    // the other cells need drawing.
    KnownBlank(0, Screen::Rows, 0x07);
    // A screen cleared in another attribute (the installer's blue) is
    // blanked in it row by row, with one erase each (which erases in the
    // colours in force), rather than cell by cell. A BBS terminal on code
    // page 437 may not erase in colour: it gets every cell.
    std::uint8_t blank = screen.ClearAttribute();
    if (blank != 0x07 && ErasesInColour() && !Cut()) {
      SetSgr(blank, out);
      for (int r = 0; r < Screen::Rows; ++r) {
        if (r > 0) out += '\n';
        out += term_cols_ > Screen::Columns ? "\x1b[80X" : "\x1b[K";
      }
      cursor_row_ = Screen::Rows - 1;
      KnownBlank(0, Screen::Rows, blank);
    }
  }

  bool ErasesInColour() const { return charset_ == Charset::Utf8; }

  void SetSgr(std::uint8_t attr, std::string& out) {
    if (attr == sgr_) return;
    out += sgr_ == 0xFF ? AttributeSgr(attr) : AttributeSgrFrom(sgr_, attr);
    sgr_ = attr;
  }

  // The column after the last of `cells[0, end)` that is not `cell`, 0 if
  // all are: four cells at a time.
  static int TrimmedEnd(const Cell* cells, int end, Cell cell) {
    const Cell cells_of_four[4] = {cell, cell, cell, cell};
    std::uint64_t four = 0;
    std::memcpy(&four, cells_of_four, sizeof four);
    for (; end >= 4; end -= 4) {
      std::uint64_t cells_four = 0;
      std::memcpy(&cells_four, cells + end - 4, sizeof cells_four);
      if (cells_four != four) break;
    }
    while (end > 0 && cells[end - 1] == cell) --end;
    return end;
  }

  // The first column from `c` on, before `end`, whose cell the terminal is
  // not known to show as `cells` has it (`end` if none): four cells at a
  // time where they all agree.
  static int NextChanged(const Cell* cells, const Cell* shown, const bool* known, int c, int end) {
    static_assert(sizeof(Cell) == 2 && sizeof(bool) == 1);
    for (; c + 4 <= end; c += 4) {
      std::uint64_t model = 0;
      std::uint64_t terminal = 0;
      std::uint32_t all_known = 0;
      std::memcpy(&model, cells + c, sizeof model);
      std::memcpy(&terminal, shown + c, sizeof terminal);
      std::memcpy(&all_known, known + c, sizeof all_known);
      if (model != terminal || all_known != 0x01010101u) break;
    }
    while (c < end && known[c] && shown[c] == cells[c]) ++c;
    return c;
  }

  // The cells of the rows given that differ from what the terminal shows.
  // A row's end that is blank in one attribute and holds several cells to
  // change is erased at once (EL, in that attribute's colours) rather than
  // cell by cell, and so is the rest of the screen from where the model is
  // blank in 0x07 to its end (ED).
  void DrawCells(const Screen& screen, std::uint32_t rows, std::string& out) {
    int& cur_row = cursor_row_;
    int& cur_col = cursor_col_;
    constexpr int kShortestErase = 4;
    constexpr Cell kBlank{' ', 0x07};
    constexpr int kCells = Screen::Rows * Screen::Columns;
    // Where the model is blank to the end of the screen, and whether enough
    // of what the terminal shows there differs to be worth one erase.
    int below_row = rows_;
    int below_col = 0;
    if (!Cut()) {
      int at = kCells;
      for (int r = Screen::Rows - 1; r >= 0 && at == (r + 1) * Screen::Columns; --r) {
        at = r * Screen::Columns + TrimmedEnd(screen.RowCells(r), Screen::Columns, kBlank);
      }
      // The erase starts at the first of those cells that the terminal does
      // not show blank already.
      auto shows_blank = [&](int i) {
        return known_[i / Screen::Columns][i % Screen::Columns] &&
               shown_[i / Screen::Columns][i % Screen::Columns] == kBlank;
      };
      while (at < kCells && shows_blank(at)) ++at;
      int changes = 0;
      for (int i = at; i < kCells && changes < kShortestErase; ++i) {
        if (!shows_blank(i)) ++changes;
      }
      if (changes >= kShortestErase) {
        below_row = at / Screen::Columns;
        below_col = at % Screen::Columns;
        rows |= 1u << below_row;
      }
    }
    for (int r = 0; r < rows_ && r <= below_row; ++r) {
      if (!(rows & (1u << r))) continue;
      const Cell* cells = screen.RowCells(r);
      auto& shown = shown_[r];
      auto& known = known_[r];
      // A row the terminal shows as it stands needs nothing.
      if (r != below_row && NextChanged(cells, shown.data(), known.data(), 0, cols_) == cols_) continue;
      int end = cols_;
      Cell tail_cell{' ', cells[cols_ - 1].attr};
      if (r == below_row) {
        end = below_col;
        tail_cell = kBlank;
      } else if (cells[cols_ - 1] == tail_cell && (tail_cell.attr == 0x07 || ErasesInColour())) {
        // The row's blank end, and the first of its cells that the terminal
        // does not show so: from there one erase does, if enough differ.
        const int tail = TrimmedEnd(cells, cols_, tail_cell);
        int first = NextChanged(cells, shown.data(), known.data(), tail, cols_);
        int changes = 0;
        for (int c = first; c < cols_; c = NextChanged(cells, shown.data(), known.data(), c + 1, cols_)) {
          ++changes;
        }
        if (changes >= kShortestErase) end = first;
      }
      for (int c = NextChanged(cells, shown.data(), known.data(), 0, end); c < end;) {
        MoveTo(screen, r, c, out);
        const std::uint8_t attr = cells[c].attr;
        SetSgr(attr, out);
        // The changed cells from here in this attribute go out as one run.
        std::array<char, Screen::Columns * 4> run;
        std::size_t length = 0;
        int next = c;
        for (; next < end && cells[next].attr == attr && !(known[next] && shown[next] == cells[next]); ++next) {
          const Glyph& glyph = glyphs_[cells[next].ch];
          std::memcpy(run.data() + length, glyph.bytes.data(), glyph.bytes.size());
          length += glyph.length;
          shown[next] = cells[next];
          known[next] = true;
        }
        out.append(run.data(), length);
        cur_row = r;
        // After the last column the terminal waits to wrap: place it anew.
        cur_col = next < cols_ ? next : -1;
        c = NextChanged(cells, shown.data(), known.data(), next, end);
      }
      if (end < cols_) {
        MoveTo(screen, r, end, out);
        SetSgr(tail_cell.attr, out);
        if (r == below_row) {
          out += "\x1b[J";
          for (int below = r + 1; below < Screen::Rows; ++below) {
            shown_[below].fill(kBlank);
            known_[below].fill(true);
          }
        } else if (tail_cell.attr != 0x07 && term_cols_ > cols_) {
          // Not beyond the screen's 80 columns in its colours.
          out += "\x1b[";
          AppendNumber(out, cols_ - end);
          out += 'X';
        } else {
          out += "\x1b[K";
        }
        for (int c = end; c < cols_; ++c) {
          shown[c] = tail_cell;
          known[c] = true;
        }
      }
    }
  }

  // The cursor to a cell the shortest way: CUP, or from where it is a
  // relative move, backspaces or the cells between sent again (BridgeGap),
  // or a carriage return first and then line feeds (never past the screen's
  // last row, so nothing scrolls). Only moves that ANSI.SYS knew, for the
  // BBS terminals, and none that depends on how a terminal wraps or feeds
  // lines: after the last column is written the cursor may wait there or be
  // on the next row already, so only CUP leaves from there; and a line feed
  // may also return the carriage (newline mode, a BBS client's option), so
  // it leaves only from the first column. Of ways of the same length, CUP
  // goes first, then the move from where the cursor is. The ways are
  // weighed by their lengths and only the one taken is written: this runs
  // for every run of changed cells.
  void MoveTo(const Screen& screen, int r, int c, std::string& out) {
    if (r == cursor_row_ && c == cursor_col_) return;
    enum class Way { Cup, FromCursor, FromStart };
    Way way = Way::Cup;
    std::size_t best = 3 + (r != 0 || c != 0 ? Digits(r + 1) : 0) + (c != 0 ? 1 + Digits(c + 1) : 0);
    int down = 0;
    Along from_cursor;
    Along from_start;
    if (cursor_row_ >= 0 && cursor_col_ >= 0) {
      down = r - cursor_row_;
      const std::size_t vertical = down != 0 ? RelativeLength(down > 0 ? down : -down) : 0;
      from_cursor = AlongFrom(screen, r, c, cursor_col_, down);
      if (vertical + from_cursor.length < best) {
        best = vertical + from_cursor.length;
        way = Way::FromCursor;
      }
      from_start = AlongFrom(screen, r, c, 0, down);
      const std::size_t feeds = down > 0 && down <= 3 ? static_cast<std::size_t>(down) : vertical;
      if (1 + feeds + from_start.length < best) way = Way::FromStart;
    }
    auto vertical = [&] {
      if (down > 0) AppendRelative(out, down, 'B');
      if (down < 0) AppendRelative(out, -down, 'A');
    };
    switch (way) {
      case Way::Cup:
        out += "\x1b[";
        if (r != 0 || c != 0) AppendNumber(out, r + 1);
        if (c != 0) {
          out += ';';
          AppendNumber(out, c + 1);
        }
        out += 'H';
        break;
      case Way::FromCursor:
        vertical();
        AppendAlong(screen, r, c, cursor_col_, from_cursor, out);
        break;
      case Way::FromStart:
        out += '\r';
        if (down > 0 && down <= 3) {
          out.append(static_cast<std::size_t>(down), '\n');
        } else {
          vertical();
        }
        AppendAlong(screen, r, c, 0, from_start, out);
        break;
    }
    cursor_row_ = r;
    cursor_col_ = c;
  }

  // Along a row from one column to another: nothing, the cells between sent
  // again, a relative move forward, backspaces or a relative move back.
  struct Along {
    enum Kind { None, Bridge, Forward, Backspaces, Back } kind = None;
    std::size_t length = 0;
  };
  static int Digits(int n) {
    int digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
  }
  static std::size_t RelativeLength(int n) { return 3 + (n != 1 ? static_cast<std::size_t>(Digits(n)) : 0); }
  static void AppendNumber(std::string& out, int n) {
    char digits[12];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, n);
    out.append(digits, end);
  }
  static void AppendRelative(std::string& out, int n, char final) {
    out += "\x1b[";
    if (n != 1) AppendNumber(out, n);
    out += final;
  }
  Along AlongFrom(const Screen& screen, int r, int c, int col, int down) const {
    if (c > col) {
      const std::size_t forward = RelativeLength(c - col);
      if (down == 0) {
        const std::size_t bridge = BridgeLength(screen, r, col, c);
        if (bridge != 0 && bridge <= forward) return {Along::Bridge, bridge};
      }
      return {Along::Forward, forward};
    }
    if (c < col) return col - c <= 3 ? Along{Along::Backspaces, static_cast<std::size_t>(col - c)}
                                     : Along{Along::Back, RelativeLength(col - c)};
    return {};
  }
  void AppendAlong(const Screen& screen, int r, int c, int col, const Along& along, std::string& out) const {
    switch (along.kind) {
      case Along::None:
        break;
      case Along::Bridge:
        for (const Cell* cell = screen.RowCells(r) + col; cell != screen.RowCells(r) + c; ++cell) {
          PutGlyph(out, cell->ch);
        }
        break;
      case Along::Forward:
        AppendRelative(out, c - col, 'C');
        break;
      case Along::Backspaces:
        out.append(static_cast<std::size_t>(col - c), '\b');
        break;
      case Along::Back:
        AppendRelative(out, col - c, 'D');
        break;
    }
  }

  // A short run of unchanged cells before the next change, in the colours in
  // force, is cheaper to send again than a cursor move (and keeps words
  // together for whoever reads the stream): the bytes it takes, or 0 where
  // it cannot be sent again.
  std::size_t BridgeLength(const Screen& screen, int row, int from, int to) const {
    constexpr int kLongestBridge = 6;
    if (from < 0 || to <= from || to - from > kLongestBridge) return 0;
    const Cell* cells = screen.RowCells(row);
    std::size_t length = 0;
    for (int c = from; c < to; ++c) {
      if (!known_[row][c] || cells[c].attr != sgr_) return 0;
      length += GlyphLength(cells[c].ch);
    }
    return length;
  }
  // Each byte's glyph as this terminal takes it, made once.
  struct Glyph {
    std::array<char, 4> bytes{};
    std::uint8_t length = 0;
  };
  std::size_t GlyphLength(std::uint8_t byte) const { return glyphs_[byte].length; }
  void PutGlyph(std::string& out, std::uint8_t byte) const {
    const Glyph& glyph = glyphs_[byte];
    out.append(glyph.bytes.data(), glyph.length);
  }

  void KnownBlank(int from, int to, std::uint8_t attr = 0x07) {
    for (int r = from; r < to; ++r) {
      shown_[r].fill(Cell{' ', attr});
      known_[r].fill(true);
      forgotten_ |= 1u << r;
    }
  }

  void Forget(int from, int to) {
    for (int r = from; r < to; ++r) {
      known_[r].fill(false);
      forgotten_ |= 1u << r;
    }
  }

  // Scrolls the terminal's copy of the 25 rows the way the model scrolled, so
  // a long listing sends one new line per line instead of a whole screen.
  void ScrollShown(const Screen& screen, std::uint64_t lines, std::string& out) {
    // A cut screen has no 25-row region to scroll: what fits is drawn anew.
    if (lines >= static_cast<std::uint64_t>(Screen::Rows) || Cut()) {
      Forget(0, Screen::Rows);
      return;
    }
    int n = static_cast<int>(lines);
    // A terminal of more than 25 rows scrolls only the screen's 25: the
    // region is set once (it moves the cursor home) and kept until the end.
    if (term_rows_ > Screen::Rows && !region_) {
      out += "\x1b[1;25r";
      region_ = true;
      g_region_set = 1;
      cursor_row_ = cursor_col_ = 0;
    }
    // From the first column, where a line feed that also returns the
    // carriage changes nothing; after the last column was written, from
    // CUP, as the cursor may have wrapped to the next row already.
    if (cursor_row_ < 0 || cursor_col_ < 0) {
      out += "\x1b[25H";
      cursor_row_ = Screen::Rows - 1;
      cursor_col_ = 0;
    }
    if (cursor_col_ != 0) {
      out += '\r';
      cursor_col_ = 0;
    }
    // To the bottom row first: the line feeds after it scroll.
    const int down = Screen::Rows - 1 - cursor_row_;
    if (down > 0 && down <= 3) {
      out.append(static_cast<std::size_t>(down), '\n');
    } else if (down > 3) {
      out += "\x1b[";
      out += std::to_string(down);
      out += 'B';
    }
    cursor_row_ = Screen::Rows - 1;
    for (int r = 0; r + n < Screen::Rows; ++r) {
      shown_[r] = shown_[r + n];
      known_[r] = known_[r + n];
    }
    // A new line comes blank in the colours in force on most terminals and
    // in the default ones on others: it is blanked in the model's colours
    // (its last cell's), and needs no drawing of its blanks. In 0x07 the
    // line feed alone does it; in another attribute an erase of the line
    // follows it, where the terminal erases in colour.
    for (int row = Screen::Rows - n; row < Screen::Rows; ++row) {
      const Cell last = screen.At(row, Screen::Columns - 1);
      const std::uint8_t blank = last.ch == ' ' && ErasesInColour() ? last.attr : 0x07;
      SetSgr(blank, out);
      out += '\n';
      if (blank != 0x07) {
        if (term_cols_ > Screen::Columns) {
          out += "\r\x1b[80X";
          cursor_col_ = 0;
        } else {
          out += "\x1b[2K";
        }
      }
      KnownBlank(row, row + 1, blank);
    }
  }

  int fd_;
  Charset charset_;
  std::array<Glyph, 256> glyphs_{};
  bool owns_stdout_ = false;
  bool size_known_ = false;
  bool go_on_small_ = false;  // the sysop chose to go on in a small terminal
  bool interactive_ = true;   // the program reads keys, so it may wait for room
  bool region_ = false;       // the scroll region is set to the screen's rows
  int rows_ = Screen::Rows;   // what of the screen fits on the terminal
  int cols_ = Screen::Columns;
  int term_rows_ = Screen::Rows;
  int term_cols_ = Screen::Columns;
  KeyDecoder decoder_;
  std::array<std::array<Cell, Screen::Columns>, Screen::Rows> shown_{};
  std::array<std::array<bool, Screen::Columns>, Screen::Rows> known_{};
  std::uint32_t forgotten_ = 0;
  std::uint64_t clears_ = 0;
  std::uint64_t scrolls_ = 0;
  std::uint64_t bells_ = 0;
  std::uint8_t sgr_ = 0xFF;  // unknown at start
  Screen* last_screen_ = nullptr;  // to draw again after a resize
  int cursor_row_ = -1;      // where the terminal's cursor is; -1 unknown
  int cursor_col_ = -1;
  std::string out_;
  bool due_ = false;          // the model changed since the last drawing (see Show)
  std::chrono::steady_clock::time_point due_since_;
};

}  // namespace

void RestoreTerminalNow() { RestoreTerminal(); }

Charset TerminalCharset() {
  // The locale's codeset, read without making the locale the program's own.
  std::string codeset;
  if (locale_t locale = ::newlocale(LC_CTYPE_MASK, "", nullptr)) {
    codeset = ::nl_langinfo_l(CODESET, locale);
    ::freelocale(locale);
  }
  return ChooseCharset(std::getenv("MELO_CHARSET"), std::getenv("TERM"), codeset.c_str());
}

Charset HostTextCharset() { return TerminalCharset(); }

std::unique_ptr<ConsoleBackend> OpenTerminalBackend(bool interactive) {
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) {
    ::close(fd);
    return nullptr;
  }
  g_tty_fd = fd;
  g_saved_mode = mode;
  // Raw: no echo, no line editing, no XON/XOFF (Ctrl-S is a key), no CR/NL
  // mapping either way. Ctrl-C stays a signal: it is Ctrl-Break. Ctrl-Z is
  // a key, as on the PC.
  mode.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | INPCK);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  mode.c_lflag |= ISIG;
  mode.c_cflag |= CS8;
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  g_raw_mode = mode;
  InstallHandler(SIGINT, OnBreak);
  InstallHandler(SIGWINCH, OnResize);
  InstallHandler(SIGTSTP, OnStop);
  for (int sig : {SIGTERM, SIGHUP, SIGQUIT}) InstallHandler(sig, OnEndingSignal);
  for (int sig : kCrashSignals) InstallHandler(sig, OnEndingSignal);
  g_raw = 1;  // from here on a signal gives the saved mode back
  if (::tcsetattr(fd, TCSADRAIN, &mode) != 0) {
    g_raw = 0;
    ::close(fd);
    g_tty_fd = -1;
    return nullptr;
  }
  return std::make_unique<TerminalBackend>(fd, TerminalCharset(), interactive);
}
