// SPDX-License-Identifier: MIT
// The printer on Windows: MELO_LPT1 as a file or device (appending), or
// "|command" through the command interpreter (ComSpec); unset, a RAW job on the
// default printer through the spooler, which gets the code page 437 bytes
// as a DOS printer got them.

#include "printer.h"

#include <windows.h>
#include <winspool.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dos_error.h"
#include "file_faults.h"
#include "file_rules.h"
#include "host.h"
#include "terminal.h"
#include "win_text.h"

namespace {

std::string SystemMessage(DWORD err) {
  wchar_t* text = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = n > 0 ? Narrow(std::wstring_view(text, n)) : "error " + std::to_string(err);
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

struct Printer::Job {
  HANDLE file = INVALID_HANDLE_VALUE;  // a file or device, or the command's standard input
  HANDLE process = nullptr;            // the command
  HANDLE errors = nullptr;             // the command's standard error, read at Close
  HANDLE printer = nullptr;            // a spooler job
  bool page_open = false;
  bool disk_file = false;  // a file on a disk, which holds the list for good before it is done
};

namespace {

// Starts the command through the command interpreter with its standard
// input on a pipe. Its standard output goes nowhere (its chatter would
// break the screen); its standard error comes back for the message of a
// failure. Returns 0 or the system's error code.
DWORD StartCommand(const std::string& command, HANDLE& input, HANDLE& process, HANDLE& errors) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE in_read = nullptr, in_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&in_read, &in_write, &inherited, 0)) return ::GetLastError();
  if (!::CreatePipe(&err_read, &err_write, &inherited, 0)) {
    DWORD err = ::GetLastError();
    ::CloseHandle(in_read);
    ::CloseHandle(in_write);
    return err;
  }
  // Only the child's ends are passed on.
  ::SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);
  HANDLE nowhere = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING,
                                 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in_read;
  startup.hStdOutput = nowhere;
  startup.hStdError = err_write;
  const wchar_t* shell = ::_wgetenv(L"ComSpec");
  std::wstring line = std::wstring(L"\"") + (shell != nullptr && *shell != L'\0' ? shell : L"cmd.exe") +
                      L"\" /d /s /c \"" + Wide(command) + L"\"";
  PROCESS_INFORMATION started{};
  BOOL ok = ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &started);
  DWORD err = ok ? 0 : ::GetLastError();
  ::CloseHandle(in_read);
  ::CloseHandle(err_write);
  if (nowhere != INVALID_HANDLE_VALUE) ::CloseHandle(nowhere);
  if (!ok) {
    ::CloseHandle(in_write);
    ::CloseHandle(err_read);
    return err;
  }
  ::CloseHandle(started.hThread);
  input = in_write;
  process = started.hProcess;
  errors = err_read;
  return 0;
}

// What the command said on its standard error: its first line. All of it
// is read, to its end, so that a command that says much never waits for
// room in the pipe; the first 4 KB are kept.
std::string FirstLine(HANDLE errors) {
  std::string text;
  char buffer[512];
  DWORD n = 0;
  while (::ReadFile(errors, buffer, sizeof buffer, &n, nullptr) && n > 0) {
    if (text.size() < 4096) text.append(buffer, n);
  }
  std::size_t end = text.find('\n');
  if (end != std::string::npos) text.resize(end);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

Printer::Printer() = default;
Printer::~Printer() { Close(); }

int Printer::Open() {
  Close();
  reason_.clear();
  job_ = std::make_unique<Job>();
  spooler_ = false;  // the spooler's RAW job takes the printer's own bytes
  utf8_ = false;
  const char* setting = std::getenv("MELO_LPT1");
  if (setting == nullptr || *setting == '\0') {
    DWORD size = 0;
    ::GetDefaultPrinterW(nullptr, &size);
    std::wstring name(size, L'\0');
    if (size == 0 || !::GetDefaultPrinterW(name.data(), &size)) {
      destination_ = "the default printer";
      reason_ = "there is no default printer; choose one in Windows' settings, or set MELO_LPT1 to a file, a "
                "device or |command";
      job_.reset();
      return dos::DeviceWriteFault;
    }
    name.resize(size > 0 ? size - 1 : 0);
    destination_ = Narrow(name);
    if (!::OpenPrinterW(name.data(), &job_->printer, nullptr)) {
      reason_ = SystemMessage(::GetLastError());
      job_.reset();
      return dos::DeviceWriteFault;
    }
    wchar_t document[] = L"Melodrome";
    wchar_t raw[] = L"RAW";
    DOC_INFO_1W info{document, nullptr, raw};
    if (::StartDocPrinterW(job_->printer, 1, reinterpret_cast<BYTE*>(&info)) == 0 ||
        !::StartPagePrinter(job_->printer)) {
      reason_ = SystemMessage(::GetLastError());
      Close();
      return dos::DeviceWriteFault;
    }
    job_->page_open = true;
    return 0;
  }
  destination_ = setting;
  if (setting[0] == '|') {
    if (DWORD err = StartCommand(setting + 1, job_->file, job_->process, job_->errors); err != 0) {
      reason_ = SystemMessage(err);
      job_.reset();
      return dos::DeviceWriteFault;
    }
    return 0;
  }
  // A file or device, under the rules of every file of ours.
  file_rules::Opened opened =
      file_rules::Open(setting, file_rules::WriteOnly | file_rules::Create | file_rules::Append | file_rules::Device);
  if (opened.error != 0) {
    reason_ = *opened.reason != '\0' ? opened.reason : DosErrorText(opened.error);
    job_.reset();
    return opened.error == dos::AccessDenied ? dos::AccessDenied : dos::DeviceWriteFault;
  }
  job_->file = AsHandle(opened.file);
  job_->disk_file = !opened.device;
  // A file is read on this host; a device leads to a printer.
  utf8_ = !opened.device && HostTextCharset() == Charset::Utf8;
  return 0;
}

// (The spooler's RAW job and a device take code page 437, a file the
// host's text: Write has made them so.)
int Printer::Send(std::string_view bytes) {
  if (!job_) return dos::DeviceWriteFault;
  if (FileFaultNow(FileCall::Write)) {
    reason_ = std::strerror(errno);
    return dos::DeviceWriteFault;
  }
  if (job_->printer != nullptr) {
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!::WritePrinter(job_->printer, const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size()),
                          &written) ||
          written == 0) {
        reason_ = SystemMessage(::GetLastError());
        return dos::DeviceWriteFault;
      }
      bytes.remove_prefix(written);
    }
    return 0;
  }
  if (int err = host::WriteAll(AsFile(job_->file), bytes); err != 0) {
    reason_ = SystemMessage(static_cast<DWORD>(err));
    return dos::DeviceWriteFault;
  }
  return 0;
}

int Printer::Close() {
  if (!job_) return 0;
  int result = Flush();
  if (job_->printer != nullptr) {
    if (job_->page_open && (!::EndPagePrinter(job_->printer) || !::EndDocPrinter(job_->printer))) {
      result = dos::DeviceWriteFault;
      if (reason_.empty()) reason_ = SystemMessage(::GetLastError());
    }
    ::ClosePrinter(job_->printer);
  }
  if (job_->disk_file && result == 0 && !::FlushFileBuffers(job_->file)) {
    result = dos::DeviceWriteFault;
    reason_ = SystemMessage(::GetLastError());
  }
  if (job_->file != INVALID_HANDLE_VALUE && !::CloseHandle(job_->file) && job_->process == nullptr) {
    result = dos::DeviceWriteFault;
    if (reason_.empty()) reason_ = SystemMessage(::GetLastError());
  }
  if (job_->process != nullptr) {
    std::string said = FirstLine(job_->errors);
    ::CloseHandle(job_->errors);
    DWORD status = 1;
    if (::WaitForSingleObject(job_->process, INFINITE) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(job_->process, &status)) {
      status = 1;
    }
    ::CloseHandle(job_->process);
    if (status != 0) {
      result = dos::DeviceWriteFault;
      if (!said.empty()) {
        reason_ = said;
      } else if (reason_.empty()) {
        reason_ = "the command ended with status " + std::to_string(status);
      }
    }
  }
  job_.reset();
  if (result != 0 && reason_.empty()) reason_ = "printer failure";
  return result;
}
