// Running the real programs on Windows: CreateProcess with the standard
// handles given, and a time limit.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "testsupport/process.h"

namespace testsupport {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + " failed, Windows error " + std::to_string(GetLastError()));
}

// A handle that the child inherits.
HANDLE Inheritable(const std::string& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  // Full sharing lets other code open or delete the file while this handle, or a child's inherited
  // copy, is still open.
  const HANDLE h = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA reports failure as INVALID_HANDLE_VALUE, not null, so a null standard handle in
  // Run only ever means that none was opened.
  if (h == INVALID_HANDLE_VALUE) Fail("opening " + path);
  return h;
}

// One argument as the C runtime of the child splits its command line:
// quoted where it has to be, so that a program with a parser of its own
// (cmd /c) sees its switches as typed.
void AppendQuoted(std::string& line, const std::string& arg) {
  // An empty argument needs the quotes too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) {
    line += arg;
    return;
  }
  line += '"';
  // Backslashes are held back because their meaning depends on what follows. Before an ordinary
  // character they stay as they are; before a quote each is doubled and one more escapes the
  // quote, so a"b becomes "a\"b" and one backslash before a quote becomes three.
  std::size_t backslashes = 0;
  for (const char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, '\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, '\\');
  line += '"';
}

// The test's own environment, the entries named in `env` replaced.
std::string EnvironmentBlock(const std::vector<std::string>& env) {
  std::string block;
  const auto overridden = [&env](const std::string& entry) {
    // The search starts at index 1 because Windows keeps entries such as =C:=C:\dir, whose name
    // itself begins with an equals sign. Names are compared without regard to case, so PATH=x
    // replaces Path=y.
    const std::string name = entry.substr(0, entry.find('=', 1));
    for (const std::string& e : env) {
      if (_stricmp(e.substr(0, e.find('=', 1)).c_str(), name.c_str()) == 0) return true;
    }
    return false;
  };
  char* const all = GetEnvironmentStringsA();
  for (const char* p = all; *p != '\0'; p += std::strlen(p) + 1) {
    if (!overridden(p)) block.append(p).push_back('\0');
  }
  FreeEnvironmentStringsA(all);
  for (const std::string& e : env) block.append(e).push_back('\0');
  // Each entry ends in a null, and one more null ends the whole block.
  block.push_back('\0');
  return block;
}

}  // namespace

TempDir::TempDir() {
  char base[MAX_PATH + 1];
  char name[MAX_PATH + 1];
  // A unique file's name, taken for the folder: another test process may
  // take the same name between the file's removal and the folder's
  // creation, and then a new name is drawn.
  for (int attempt = 0;; ++attempt) {
    if (GetTempPathA(sizeof base, base) == 0 || GetTempFileNameA(base, "sut", 0, name) == 0) Fail("GetTempFileName");
    DeleteFileA(name);
    if (CreateDirectoryA(name, nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) Fail("CreateDirectory");
  }
  path_ = name;
}

TempDir::~TempDir() {
  // Everything in it first: files, and folders a test made (left empty).
  for (const std::string& entry : Entries()) {
    const std::string path = *this / entry;
    if (!DeleteFileA(path.c_str())) RemoveDirectoryA(path.c_str());
  }
  RemoveDirectoryA(path_.c_str());
}

std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE h = FindFirstFileA((path_ + "\\*").c_str(), &found);
  // A directory that can't be listed gives an empty list rather than an exception, which the
  // destructor relies on.
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return names;
}

// True for directories as well as files.
bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

RunResult Run(const std::string& program, const RunOptions& options) {
  if (options.stdin_kind == Stdin::kNonBlockingPipe || options.stdout_kind == Stdout::kBrokenPipe ||
      options.stdout_kind == Stdout::kFullNonBlockingPipe || options.file_size_limit != 0 || options.delay.count() != 0)
    throw std::runtime_error("not available on Windows");
  const TempDir io;
  const std::string in_path = io / "stdin";
  const std::string out_path = io / "stdout";
  const std::string err_path = io / "stderr";
  std::ofstream(in_path, std::ios::binary) << (options.stdin_kind == Stdin::kText ? options.stdin_text : "");

  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  HANDLE read_end = nullptr;
  if (options.stdin_kind != Stdin::kClosed) si.hStdInput = Inheritable(in_path, GENERIC_READ, OPEN_EXISTING);
  switch (options.stdout_kind) {
    case Stdout::kFile:
      si.hStdOutput = Inheritable(out_path, GENERIC_WRITE, CREATE_ALWAYS);
      break;
    case Stdout::kPath:
      si.hStdOutput = Inheritable(options.stdout_path, GENERIC_WRITE, CREATE_ALWAYS);
      break;
    case Stdout::kPipe: {
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      if (!CreatePipe(&read_end, &si.hStdOutput, &sa, 0)) Fail("CreatePipe");
      SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
      break;
    }
    default:
      break;  // closed: no handle at all
  }
  si.hStdError = Inheritable(err_path, GENERIC_WRITE, CREATE_ALWAYS);

  std::string line;
  AppendQuoted(line, program);
  for (const std::string& arg : options.args) {
    line += ' ';
    AppendQuoted(line, arg);
  }
  std::string environment = EnvironmentBlock(options.env);
  PROCESS_INFORMATION pi{};
  const bool started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, environment.data(),
                                      options.cwd.empty() ? nullptr : options.cwd.c_str(), &si, &pi);
  for (const HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) {
    if (h != nullptr) CloseHandle(h);
  }
  if (!started) Fail("CreateProcess " + program);
  RunResult result;
  std::thread reader;
  if (read_end != nullptr) {
    reader = std::thread([&result, read_end] {
      char buf[4096];
      DWORD n = 0;
      while (::ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) result.out.append(buf, n);
    });
  }
  if (WaitForSingleObject(pi.hProcess, kRunTimeLimitSeconds * 1000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  result.exit_code = static_cast<int>(code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (reader.joinable()) reader.join();
  if (read_end != nullptr) CloseHandle(read_end);
  if (options.stdout_kind == Stdout::kFile) result.out = ReadFile(out_path);
  result.err = ReadFile(err_path);
  return result;
}

}  // namespace testsupport
