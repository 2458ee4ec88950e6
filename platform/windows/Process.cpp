#include "platform/Process.h"

#include <cerrno>
#include <vector>

#include "platform/windows/Win32.h"

namespace plat {

namespace {

// One argument as the C runtime's parser (CommandLineToArgvW) reads it back:
// quoted when it holds a space, tab or quote, with the backslashes before a
// quote doubled.
void AppendArgument(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

std::wstring CommandLine(const std::string& argv0, const std::vector<std::string>& args) {
  std::wstring line;
  AppendArgument(line, Widen(argv0));
  for (const std::string& a : args) AppendArgument(line, Widen(a));
  return line;
}

// A program named without its extension ("folder/ZorvexC", as the programs
// spell their own names on every system) is the .exe of that name.
std::wstring ProgramFile(const std::string& path) {
  std::wstring file = Widen(path);
  if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES &&
      ::GetFileAttributesW((file + L".exe").c_str()) != INVALID_FILE_ATTRIBUTES)
    file += L".exe";
  return file;
}

ProcessId Start(const std::wstring& file, std::wstring line, DWORD flags, const wchar_t* folder) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(file.c_str(), line.data(), nullptr, nullptr, FALSE, flags | CREATE_UNICODE_ENVIRONMENT, nullptr,
                        folder, &si, &pi)) {
    win::SetErrnoFromLastError();
    return -1;
  }
  // Nothing is left to reap: a process that ends is gone once the last
  // handle to it closes, and we keep none.
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return static_cast<ProcessId>(pi.dwProcessId);
}

}  // namespace

ProcessId StartProgram(const std::string& path, const std::vector<std::string>& args) {
  return Start(ProgramFile(path), CommandLine(path, args), 0, nullptr);
}

ProcessId StartVerifiedProgram(FileHandle file, const std::string& argv0, const std::vector<std::string>& args) {
  // Windows starts programs by name only. The handle that the check read
  // through lets nobody write, delete or rename the file while it is open
  // (AtomicFile::MakeReadOnly, InputFile), and the name asked of that very
  // handle is where the checked file is now: what starts is what was checked.
  const HANDLE h = win::HandleOf(file);
  if (h == INVALID_HANDLE_VALUE) return -1;
  std::vector<wchar_t> name(32768);
  const DWORD n = ::GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= name.size()) {
    win::SetErrnoFromLastError();
    return -1;
  }
  std::wstring program(name.data(), n);
  // The answer comes as "\\?\C:\..."; a path short enough for every program
  // goes without the prefix, as the program would be told it otherwise.
  if (program.rfind(L"\\\\?\\", 0) == 0 && program.rfind(L"\\\\?\\UNC\\", 0) != 0 && program.size() - 4 < MAX_PATH)
    program.erase(0, 4);
  return Start(program, CommandLine(argv0, args), 0, nullptr);
}

bool StartDetached(const std::string& program, const std::string& folder) {
  // A Windows process outlives its parent anyway; it only gets no console
  // of ours and no share of our Ctrl+C.
  const std::wstring dir = Widen(folder);
  return Start(ProgramFile(program), CommandLine(program, {}), DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
               dir.c_str()) > 0;
}

bool RunWithInput(const std::string& program, const std::vector<std::string>& args, FileHandle input, int& exitCode) {
  exitCode = -1;
  // Looked up as the system looks up commands (the system folders first,
  // then PATH), with .exe added.
  std::vector<wchar_t> found(32768);
  const DWORD n =
      ::SearchPathW(nullptr, Widen(program).c_str(), L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
  if (n == 0 || n >= found.size()) {
    win::SetErrnoFromLastError();
    return false;
  }
  // Its input: our file from the start, through a handle of its own that
  // it inherits; its output goes nowhere.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = INVALID_HANDLE_VALUE;
  if (!::DuplicateHandle(::GetCurrentProcess(), win::HandleOf(input), ::GetCurrentProcess(), &in, GENERIC_READ, TRUE,
                         0)) {
    win::SetErrnoFromLastError();
    return false;
  }
  LARGE_INTEGER start{};
  ::SetFilePointerEx(in, start, nullptr, FILE_BEGIN);
  const HANDLE out =
      ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    win::SetErrnoFromLastError();
    ::CloseHandle(in);
    return false;
  }
  // Only these two are handed down, not every inheritable handle we have.
  HANDLE handed[] = {in, out};
  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  bool ok =
      ::InitializeProcThreadAttributeList(list, 1, 0, &size) &&
      ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed, nullptr, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  si.lpAttributeList = list;
  std::wstring line = CommandLine(program, args);
  PROCESS_INFORMATION pi{};
  ok = ok && ::CreateProcessW(found.data(), line.data(), nullptr, nullptr, TRUE,
                              EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                              nullptr, &si.StartupInfo, &pi);
  if (!ok) win::SetErrnoFromLastError();
  const int err = errno;
  ::DeleteProcThreadAttributeList(list);
  ::CloseHandle(in);
  ::CloseHandle(out);
  if (!ok) {
    errno = err;
    return false;
  }
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  if (::GetExitCodeProcess(pi.hProcess, &code)) exitCode = static_cast<int>(code);
  ::CloseHandle(pi.hProcess);
  return true;
}

bool ProcessAlive(ProcessId pid) {
  if (pid <= 0) return false;
  const HANDLE h = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  // There, but not ours to open: alive all the same.
  if (!h) return ::GetLastError() == ERROR_ACCESS_DENIED;
  const bool alive = ::WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
  ::CloseHandle(h);
  return alive;
}

// Windows sends no signals to threads: a write to a peer that went away
// already fails with an error instead of ending the program.
void BlockSignalsInThisThread() {}

}  // namespace plat
