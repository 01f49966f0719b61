// The printer on Windows: MELO_LPT1 as a file or device (appending), or
// "|command" through the command interpreter; unset, a RAW job on the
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
#include "host.h"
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
  HANDLE file = INVALID_HANDLE_VALUE;  // a file or device
  FILE* command = nullptr;             // a command's standard input
  HANDLE printer = nullptr;            // a spooler job
  bool page_open = false;
};

Printer::Printer() = default;
Printer::~Printer() { Close(); }

int Printer::Open() {
  Close();
  reason_.clear();
  job_ = std::make_unique<Job>();
  spooler_ = false;  // the spooler's RAW job takes the printer's own bytes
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
    job_->command = ::_wpopen(Wide(setting + 1).c_str(), L"wb");
    if (job_->command == nullptr) {
      reason_ = std::strerror(errno);
      job_.reset();
      return dos::DeviceWriteFault;
    }
    return 0;
  }
  job_->file = ::CreateFileW(Wide(setting).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (job_->file == INVALID_HANDLE_VALUE) {
    reason_ = SystemMessage(::GetLastError());
    job_.reset();
    return dos::DeviceWriteFault;
  }
  return 0;
}

int Printer::Write(std::string_view bytes) {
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
  if (job_->command != nullptr) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), job_->command) != bytes.size() || std::fflush(job_->command) != 0) {
      reason_ = std::strerror(errno);
      return dos::DeviceWriteFault;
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
  int result = 0;
  if (job_->printer != nullptr) {
    if (job_->page_open && (!::EndPagePrinter(job_->printer) || !::EndDocPrinter(job_->printer))) {
      result = dos::DeviceWriteFault;
      if (reason_.empty()) reason_ = SystemMessage(::GetLastError());
    }
    ::ClosePrinter(job_->printer);
  }
  if (job_->command != nullptr) {
    int status = ::_pclose(job_->command);
    if (status != 0) {
      result = dos::DeviceWriteFault;
      if (reason_.empty()) {
        reason_ = status < 0 ? std::strerror(errno) : "the command ended with status " + std::to_string(status);
      }
    }
  }
  if (job_->file != INVALID_HANDLE_VALUE && !::CloseHandle(job_->file)) {
    result = dos::DeviceWriteFault;
    if (reason_.empty()) reason_ = SystemMessage(::GetLastError());
  }
  job_.reset();
  if (result != 0 && reason_.empty()) reason_ = "printer failure";
  return result;
}
