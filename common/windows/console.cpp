// SPDX-License-Identifier: MIT
// The Windows console as the terminal: the 80x25 screen drawn with
// WriteConsoleOutputW at the top left of the console window, keys read as
// console input events and turned into the codes a PC keyboard gives a DOS
// program. Standard output may be redirected: the console is opened by name.

#include "terminal.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "console_events.h"
#include "cp437.h"
#include "dos_error.h"
#include "host.h"
#include "win_text.h"

namespace {

// What the control handler (on a thread of its own), an unhandled exception
// and std::terminate need to give the console back. They cannot reach an
// object, so this one piece of state is file-wide; the lock keeps a restore
// on another thread whole before Close lets go of the handles.
SRWLOCK g_lock = SRWLOCK_INIT;
HANDLE g_in = nullptr;
HANDLE g_out = nullptr;
bool g_raw = false;  // our modes are set: restoring has work to do
DWORD g_saved_in_mode = 0;
DWORD g_saved_out_mode = 0;
CONSOLE_CURSOR_INFO g_saved_cursor{};
bool g_have_cursor = false;
WORD g_saved_attributes = 0x07;
std::atomic<bool> g_break{false};
HANDLE g_wake = nullptr;  // set by the handler, so a key read sees the break at once
LPTOP_LEVEL_EXCEPTION_FILTER g_next_filter = nullptr;  // the one before ours
bool g_filter_set = false;

void RestoreConsole() {
  ::AcquireSRWLockExclusive(&g_lock);
  if (g_raw) {
    ::SetConsoleMode(g_in, g_saved_in_mode);
    ::SetConsoleMode(g_out, g_saved_out_mode);
    if (g_have_cursor) ::SetConsoleCursorInfo(g_out, &g_saved_cursor);
    ::SetConsoleTextAttribute(g_out, g_saved_attributes);
    g_raw = false;
  }
  ::ReleaseSRWLockExclusive(&g_lock);
}

BOOL WINAPI OnControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      g_break = true;
      if (g_wake != nullptr) ::SetEvent(g_wake);
      return TRUE;
    default:
      // The window closes, or the user logs off or the system shuts down: a
      // change in hand is finished first, then the console is given back and
      // the system's own handler ends the process.
      console_events::EndHolds();
      RestoreConsole();
      return FALSE;
  }
}

// A crash: the console back first, then whatever reports it.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* crash) {
  RestoreConsole();
  return g_next_filter != nullptr ? g_next_filter(crash) : EXCEPTION_CONTINUE_SEARCH;
}

// PC scan codes of the two-code keys, by the key's Windows name; 0 for a key
// not among them.
std::uint8_t ScanOfKey(WORD vk) {
  switch (vk) {
    case VK_HOME: return 71;
    case VK_UP: return 72;
    case VK_PRIOR: return 73;
    case VK_LEFT: return 75;
    case VK_RIGHT: return 77;
    case VK_END: return 79;
    case VK_DOWN: return 80;
    case VK_NEXT: return 81;
    case VK_INSERT: return 82;
    case VK_DELETE: return 83;
    case VK_F11: return 133;
    case VK_F12: return 134;
    default: break;
  }
  if (vk >= VK_F1 && vk <= VK_F10) return static_cast<std::uint8_t>(59 + (vk - VK_F1));
  return 0;
}

// Alt+letter gives the scan code of the letter's key, A to Z.
constexpr std::uint8_t kLetterScan[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,
};

// A typed character as its code page 437 byte; the controls (Enter, Esc,
// Tab, Backspace, Ctrl+letter) as the console gives them. A glyph of a
// control byte or of no byte at all is dropped: it would act as that control.
int CharacterCodes(wchar_t ch, std::array<std::uint8_t, 2>& codes) {
  if (ch == 127) {
    codes[0] = 8;  // Ctrl+Backspace
    return 1;
  }
  if (ch < 32) {
    codes[0] = static_cast<std::uint8_t>(ch);
    return 1;
  }
  int byte = UnicodeToCp437(ch);
  if (byte < 32 || byte == 127) return 0;
  codes[0] = static_cast<std::uint8_t>(byte);
  return 1;
}

// The DOS codes of one key event: none, a character, or 0 and a scan code.
int KeyCodes(const KEY_EVENT_RECORD& key, std::array<std::uint8_t, 2>& codes) {
  WORD vk = key.wVirtualKeyCode;
  wchar_t ch = key.uChar.UnicodeChar;
  bool alt = (key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
  bool ctrl = (key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
  if (!key.bKeyDown) {
    // A character typed as Alt and digits on the keypad comes as Alt is let go.
    return vk == VK_MENU && ch != 0 ? CharacterCodes(ch, codes) : 0;
  }
  switch (vk) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU: case VK_LWIN: case VK_RWIN:
    case VK_CAPITAL: case VK_NUMLOCK: case VK_SCROLL:
      return 0;
    case VK_CANCEL:  // Ctrl-Break, as a key
    case VK_ESCAPE:  // some consoles give it no character
      codes[0] = vk == VK_CANCEL ? 3 : 27;
      return 1;
    default:
      break;
  }
  codes[0] = 0;
  if (alt && !ctrl) {
    if (vk >= 'A' && vk <= 'Z') {
      codes[1] = kLetterScan[vk - 'A'];
      return 2;
    }
    // The digits of an Alt code on the keypad: its character comes later.
    WORD scan = key.wVirtualScanCode;
    if ((key.dwControlKeyState & ENHANCED_KEY) == 0 && scan >= 71 && scan <= 82 && scan != 74 && scan != 78) {
      return 0;
    }
  }
  // Cursor and function keys take no heed of Shift, Ctrl or Alt.
  if (std::uint8_t scan = ScanOfKey(vk)) {
    codes[1] = scan;
    return 2;
  }
  if (ch != 0) return CharacterCodes(ch, codes);
  // A dead key: its character comes with the next key.
  if (::MapVirtualKeyW(vk, MAPVK_VK_TO_CHAR) & 0x80000000u) return 0;
  if (key.wVirtualScanCode == 0 || key.wVirtualScanCode > 0xFF) return 0;
  codes[1] = static_cast<std::uint8_t>(key.wVirtualScanCode);
  return 2;
}

bool IsKeyPress(const INPUT_RECORD& record) {
  std::array<std::uint8_t, 2> codes;
  return record.EventType == KEY_EVENT && KeyCodes(record.Event.KeyEvent, codes) > 0;
}

bool IsCtrlC(const INPUT_RECORD& record) {
  std::array<std::uint8_t, 2> codes;
  return record.EventType == KEY_EVENT && KeyCodes(record.Event.KeyEvent, codes) == 1 && codes[0] == 3;
}

// The visible part of the console: where its top left is in the buffer, and
// its size.
struct Window {
  SHORT left = 0;
  SHORT top = 0;
  int cols = Screen::Columns;
  int rows = Screen::Rows;
};

// A console that cannot tell is taken to be 80x25 at the buffer's top left.
Window ReadWindow(HANDLE out) {
  Window window;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(out, &info)) return window;
  window.left = info.srWindow.Left;
  window.top = info.srWindow.Top;
  window.cols = info.srWindow.Right - info.srWindow.Left + 1;
  window.rows = info.srWindow.Bottom - info.srWindow.Top + 1;
  return window;
}

class WindowsConsole final : public ConsoleBackend {
 public:
  WindowsConsole(HANDLE in, HANDLE out, bool interactive)
      : in_(in), out_(out), go_on_small_(!interactive), interactive_(interactive) {
    DWORD mode = 0;
    owns_stdout_ = ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    WORD attribute = 0x07;
    DWORD read = 0;
    if (::GetConsoleScreenBufferInfo(out_, &info) &&
        ::ReadConsoleOutputAttribute(out_, &attribute, 1, info.dwCursorPosition, &read) && read == 1) {
      start_attribute_ = static_cast<std::uint8_t>(attribute & 0x7F);
    }
  }
  ~WindowsConsole() override { Close(); }

  void Show(Screen& screen, std::string_view) override {
    last_screen_ = &screen;
    Window now = ReadWindow(out_);
    if (!sized_ || now.cols != window_.cols || now.rows != window_.rows) {
      // A console smaller than the screen cuts it: ask for room first, and
      // draw only what fits if the sysop goes on without it.
      sized_ = true;
      window_ = now;
      if (Fits()) {
        go_on_small_ = !interactive_;
      } else if (!go_on_small_) {
        WaitForRoom();
      }
      wipe_ = true;
    }
    if (screen.BellCount() != bells_) {
      bells_ = screen.BellCount();
      DWORD done = 0;
      ::WriteConsoleW(out_, L"\a", 1, &done, nullptr);
    }
    std::uint32_t dirty = screen.TakeDirtyRows();
    // After a clear, or a resize that may have moved or lost what the
    // console showed, the whole window is drawn again: blanks in the
    // console's own colours around the screen.
    if (wipe_ || screen.ClearCount() != clears_) {
      clears_ = screen.ClearCount();
      wipe_ = false;
      Wipe(rows_, cols_);
      dirty = (1u << Screen::Rows) - 1;
    }
    DrawRows(screen, dirty);
    int row = std::min(screen.CursorRow(), rows_ - 1);
    int col = std::min(screen.CursorCol(), cols_ - 1);
    if (row != cursor_row_ || col != cursor_col_) {
      ::SetConsoleCursorPosition(out_, At(row, col));
      cursor_row_ = row;
      cursor_col_ = col;
    }
  }

  std::uint8_t ReadKey() override {
    while (keys_.empty()) {
      if (g_break.exchange(false)) return 3;
      if (last_screen_ != nullptr && WindowResized()) Show(*last_screen_, {});
      // The size is looked at every 250 ms: a console tells only of changes
      // to its buffer, not to its window.
      if (!WaitForInput(250)) continue;
      INPUT_RECORD record;
      DWORD n = 0;
      if (!::ReadConsoleInputW(in_, &record, 1, &n)) HangUp();
      if (n == 1 && record.EventType == KEY_EVENT) {
        std::array<std::uint8_t, 2> codes;
        int count = KeyCodes(record.Event.KeyEvent, codes);
        const wchar_t ch = record.Event.KeyEvent.uChar.UnicodeChar;
        if (count == 0 && record.Event.KeyEvent.bKeyDown && ch >= 0xA0 && UnicodeToCp437(ch) < 0) {
          // A letter the screen cannot hold: it goes, with a sound.
          DWORD done = 0;
          ::WriteConsoleW(out_, L"\a", 1, &done, nullptr);
        }
        for (WORD i = 0; i < std::max<WORD>(record.Event.KeyEvent.wRepeatCount, 1); ++i) {
          keys_.insert(keys_.end(), codes.begin(), codes.begin() + count);
        }
      }
    }
    std::uint8_t key = keys_.front();
    keys_.pop_front();
    return key;
  }

  // In slices, so that Ctrl-Break cuts the pause short.
  void Delay(int milliseconds) override {
    constexpr int kSlice = 50;
    for (int left = milliseconds; left > 0 && !g_break; left -= kSlice) host::SleepMilliseconds(std::min(left, kSlice));
  }

  // Ctrl-Break, or Ctrl-C typed while no key was read: that one waits in the
  // console's input as a key, and ends what came before it, as a break does.
  bool TakeBreak() override {
    if (g_break.exchange(false)) return true;
    std::array<INPUT_RECORD, 64> records;
    DWORD n = 0;
    if (!::GetNumberOfConsoleInputEvents(in_, &n) || n == 0) return false;
    if (!::PeekConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &n)) return false;
    for (DWORD i = 0; i < n; ++i) {
      if (IsCtrlC(records[i])) {
        ::FlushConsoleInputBuffer(in_);
        keys_.clear();
        return true;
      }
    }
    return false;
  }

  bool OwnsStandardOutput() const override { return owns_stdout_; }

  std::uint8_t StartAttribute() const override { return start_attribute_; }

  int WriteStandardOutput(std::string_view bytes) override { return WriteStandardOutputBytes(bytes); }

  void Close() override {
    if (in_ == nullptr) return;
    // The prompt that follows starts a line of its own.
    if (cursor_col_ != 0) {
      DWORD written = 0;
      ::WriteConsoleW(out_, L"\r\n", 2, &written, nullptr);
    }
    RestoreConsole();
    WarnIfSmall();
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    ::CloseHandle(in_);
    ::CloseHandle(out_);
    in_ = out_ = nullptr;
  }

 private:
  // True when the whole screen fits in the window; what fits is drawn.
  bool Fits() {
    rows_ = std::clamp(window_.rows, 1, Screen::Rows);
    cols_ = std::clamp(window_.cols, 1, Screen::Columns);
    return rows_ == Screen::Rows && cols_ == Screen::Columns;
  }

  bool WindowResized() const {
    Window now = ReadWindow(out_);
    return now.cols != window_.cols || now.rows != window_.rows;
  }

  COORD At(int row, int col) const {
    return COORD{static_cast<SHORT>(window_.left + col), static_cast<SHORT>(window_.top + row)};
  }

  // Blanks the window in the console's own colours, except the corner of
  // `rows` by `cols` cells that the screen is about to cover.
  void Wipe(int rows, int cols) {
    for (int r = 0; r < window_.rows; ++r) {
      int from = r < rows ? cols : 0;
      if (from >= window_.cols) continue;
      DWORD length = static_cast<DWORD>(window_.cols - from);
      DWORD done = 0;
      ::FillConsoleOutputCharacterW(out_, L' ', length, At(r, from), &done);
      ::FillConsoleOutputAttribute(out_, g_saved_attributes, length, At(r, from), &done);
    }
  }

  // The dirty rows that fit, from the first to the last, in one rectangle.
  void DrawRows(const Screen& screen, std::uint32_t dirty) {
    dirty &= (1u << rows_) - 1;
    if (dirty == 0) return;
    int first = 0;
    while (!(dirty & (1u << first))) ++first;
    int last = rows_ - 1;
    while (!(dirty & (1u << last))) --last;
    cells_.resize(static_cast<std::size_t>(last - first + 1) * static_cast<std::size_t>(cols_));
    CHAR_INFO* cell = cells_.data();
    for (int r = first; r <= last; ++r) {
      for (int c = 0; c < cols_; ++c, ++cell) {
        const Cell& shown = screen.At(r, c);
        cell->Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(shown.ch));
        cell->Attributes = shown.attr & 0x7F;
      }
    }
    SMALL_RECT region{window_.left, static_cast<SHORT>(window_.top + first),
                      static_cast<SHORT>(window_.left + cols_ - 1), static_cast<SHORT>(window_.top + last)};
    ::WriteConsoleOutputW(out_, cells_.data(), COORD{static_cast<SHORT>(cols_), static_cast<SHORT>(last - first + 1)},
                          COORD{0, 0}, &region);
  }

  // Waits up to `milliseconds` for console input: true when some came. A
  // Ctrl-Break wakes it early.
  bool WaitForInput(DWORD milliseconds) {
    HANDLE handles[] = {in_, g_wake};
    DWORD woke = ::WaitForMultipleObjects(2, handles, FALSE, milliseconds);
    if (woke == WAIT_FAILED) HangUp();
    return woke == WAIT_OBJECT_0;
  }

  // One line asks for an 80x25 console, until it is one (the screen is then
  // drawn again, whole), or until a key says to go on with what fits; that
  // key is taken by the request and means nothing to the program. Ctrl-Break
  // or Ctrl-C ends the wait as it ends any other.
  void WaitForRoom() {
    int asked_rows = -1, asked_cols = -1;
    for (;;) {
      if (asked_rows != window_.rows || asked_cols != window_.cols) {
        asked_rows = window_.rows;
        asked_cols = window_.cols;
        std::string request = "Make the terminal 80x25 (now " + std::to_string(window_.cols) + "x" +
                              std::to_string(window_.rows) + "), or press a key to go on.";
        request.resize(std::min<std::size_t>(request.size(), static_cast<std::size_t>(window_.cols)));
        Wipe(0, 0);
        std::wstring text = Wide(request);
        DWORD done = 0;
        ::WriteConsoleOutputCharacterW(out_, text.data(), static_cast<DWORD>(text.size()), At(0, 0), &done);
        ::SetConsoleCursorPosition(out_, At(0, std::min(static_cast<int>(text.size()), window_.cols - 1)));
        cursor_row_ = cursor_col_ = -1;
      }
      bool ready = WaitForInput(250);
      if (g_break) return;
      window_ = ReadWindow(out_);
      if (Fits()) return;
      if (!ready) continue;
      INPUT_RECORD record;
      DWORD n = 0;
      if (!::ReadConsoleInputW(in_, &record, 1, &n)) HangUp();
      if (n == 1 && IsCtrlC(record)) {
        g_break = true;
        return;
      }
      if (n == 1 && IsKeyPress(record)) {
        go_on_small_ = true;
        return;
      }
    }
  }

  // The screen is 80x25; a smaller console cut it. Said when the program
  // ends, below what it left on the screen, where the sysop can read it.
  void WarnIfSmall() const {
    Window now = ReadWindow(out_);
    if (now.rows >= Screen::Rows && now.cols >= Screen::Columns) return;
    host::WriteAll(host::StandardError(), SmallTerminalWarning(now.cols, now.rows));
  }

  // The console went away: nobody is left to answer, end as a closed
  // console window ends a process.
  [[noreturn]] void HangUp() {
    Close();
    ::ExitProcess(STATUS_CONTROL_C_EXIT);
  }

  HANDLE in_;
  HANDLE out_;
  bool owns_stdout_ = false;
  std::uint8_t start_attribute_ = 0x07;  // of the cell under the cursor at the start
  bool sized_ = false;
  bool go_on_small_ = false;  // the sysop chose to go on in a small console
  bool interactive_ = true;   // the program reads keys, so it may wait for room
  bool wipe_ = false;         // the window is to be drawn again, whole
  Window window_;
  int rows_ = Screen::Rows;   // what of the screen fits in the window
  int cols_ = Screen::Columns;
  int cursor_row_ = -1;       // where the console's cursor was put; -1 unknown
  int cursor_col_ = -1;
  std::uint64_t clears_ = 0;
  std::uint64_t bells_ = 0;
  std::deque<std::uint8_t> keys_;
  std::vector<CHAR_INFO> cells_;
  Screen* last_screen_ = nullptr;  // to draw again after a resize
};

}  // namespace

void RestoreTerminalNow() { RestoreConsole(); }

Charset TerminalCharset() {
  const char* codeset = ::GetConsoleOutputCP() == 437 ? "CP437" : "";
  return ChooseCharset(std::getenv("MELO_CHARSET"), std::getenv("TERM"), codeset);
}

Charset HostTextCharset() { return ChooseCharset(std::getenv("MELO_CHARSET"), std::getenv("TERM"), ""); }

std::unique_ptr<ConsoleBackend> OpenTerminalBackend(bool interactive) {
  auto open = [](const wchar_t* name) {
    return ::CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  };
  HANDLE in = open(L"CONIN$");
  HANDLE out = open(L"CONOUT$");
  DWORD in_mode = 0, out_mode = 0;
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || !::GetConsoleMode(in, &in_mode) ||
      !::GetConsoleMode(out, &out_mode)) {
    if (in != INVALID_HANDLE_VALUE) ::CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    return nullptr;
  }
  if (g_wake == nullptr) g_wake = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  ::AcquireSRWLockExclusive(&g_lock);
  g_in = in;
  g_out = out;
  g_saved_in_mode = in_mode;
  g_saved_out_mode = out_mode;
  g_have_cursor = ::GetConsoleCursorInfo(out, &g_saved_cursor) != 0;
  g_saved_attributes = ::GetConsoleScreenBufferInfo(out, &info) ? info.wAttributes : 0x07;
  g_raw = true;  // from here on a close or a crash gives the saved modes back
  ::ReleaseSRWLockExclusive(&g_lock);
  g_break = false;
  ::SetConsoleCtrlHandler(OnControl, TRUE);
  if (!g_filter_set) {
    g_next_filter = ::SetUnhandledExceptionFilter(OnCrash);
    g_filter_set = true;
  }
  // Keys as events, one at a time, no echo: Ctrl-C comes as a key (code 3),
  // Ctrl-Break as a control event. A bell written to the console rings.
  if (!::SetConsoleMode(in, ENABLE_WINDOW_INPUT) || !::SetConsoleMode(out, out_mode | ENABLE_PROCESSED_OUTPUT)) {
    RestoreConsole();
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    ::CloseHandle(in);
    ::CloseHandle(out);
    return nullptr;
  }
  return std::make_unique<WindowsConsole>(in, out, interactive);
}
