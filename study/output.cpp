#include "study/output.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <random>

#include "runtime/console.h"
#include "runtime/runerror.h"
#include "runtime/textfile.h"
#include "runtime/writeall.h"
#include "study/platform.h"
#include "study/table.h"

namespace study {
namespace {

constexpr std::size_t kWriteSize = std::size_t{1} << 20;
constexpr int kSlots = 4;

// The temporary files that exist now, for the run-time error hook.
std::mutex g_mutex;
std::string g_temporary[kSlots];
bool g_hooked = false;

// Sixteen hexadecimal digits no other process can guess.
std::string UnpredictableName() {
  static std::random_device source;
  constexpr char kDigits[] = "0123456789abcdef";
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const unsigned bits = source();
    for (int shift = 0; shift < 16; shift += 4) name += kDigits[(bits >> shift) & 0xF];
  }
  return name;
}

int Register(const std::string& path) {
  std::lock_guard lock(g_mutex);
  if (!g_hooked) {
    rt::SetRunErrorHook(RemoveTemporaryFiles);
    g_hooked = true;
  }
  for (int slot = 0; slot < kSlots; ++slot) {
    if (g_temporary[slot].empty()) {
      g_temporary[slot] = path;
      return slot;
    }
  }
  return -1;
}

void Unregister(int slot) {
  if (slot < 0) return;
  std::lock_guard lock(g_mutex);
  g_temporary[slot].clear();
}

}  // namespace

// A fault ends the process from the thread it happened in: the temporary
// files go first.
void RemoveTemporaryFiles() {
  // Never unlocked, which is what holds a second caller here; g_mutex is released on return and
  // could not do it.
  static std::mutex once;
  once.lock();
  std::lock_guard lock(g_mutex);
  for (std::string& path : g_temporary) {
    if (!path.empty()) RemoveFile(path);
  }
}

std::string InFolder(std::string_view folder, std::string_view name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  path += name;
  return path;
}

PendingFile::PendingFile(const std::string& folder, const char* name) : path_(InFolder(folder, name)) {
  // A name nobody can plant a file or a link under in advance: the file is
  // made only where the name is free, so another attempt takes another.
  rt::SystemError error;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary_ = path_ + "." + UnpredictableName() + ".tmp";
    error = rt::CreateNewFile(temporary_.c_str(), fd_);
    if (!error) break;
    if (error.number != EEXIST) break;
  }
  slot_ = error ? -1 : Register(temporary_);
  if (error) rt::RunError(rt::ErrorCodeFromErrno(error, rt::FileOperation::kCreate), "creation of " + temporary_);
}

PendingFile::~PendingFile() {
  if (fd_ >= 0 || slot_ >= 0) Discard();
}

void PendingFile::Write(std::string_view bytes) {
  digest_.Add(bytes);
  pending_ += bytes;
  if (pending_.size() >= kWriteSize) Flush();
}

void PendingFile::Flush() {
  if (const rt::SystemError error = rt::WriteAll(fd_, pending_))
    rt::RunError(rt::ErrorCodeFromErrno(error, rt::FileOperation::kWrite), "write to " + temporary_);
  pending_.clear();
}

void PendingFile::Close() {
  Flush();
  if (const rt::SystemError error = rt::SyncDescriptor(fd_))
    rt::RunError(rt::ErrorCodeFromErrno(error, rt::FileOperation::kWrite), "write to " + temporary_);
  const rt::SystemError error = rt::CloseDescriptor(fd_);
  fd_ = -1;
  if (error) rt::RunError(rt::ErrorCodeFromErrno(error, rt::FileOperation::kClose), "close of " + temporary_);
}

void PendingFile::PutInPlace() {
  if (const rt::SystemError failed = study::PutInPlace(temporary_, path_))
    rt::RunError(rt::ErrorCodeFromErrno(failed, rt::FileOperation::kCreate),
                 "rename of " + temporary_ + " to " + path_);
  Unregister(slot_);
  slot_ = -1;
}

namespace {

// The folder of a path, "" for the current one.
std::string FolderOf(const std::string& path) {
  const std::size_t separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

void SyncFolderOf(const std::string& path) {
  const std::string folder = FolderOf(path);
  if (const rt::SystemError error = rt::SyncFolder(folder.c_str()))
    rt::RunError(rt::ErrorCodeFromErrno(error, rt::FileOperation::kWrite), "sync of the folder of " + path);
}

}  // namespace

int FinishFiles(PendingFile& table, PendingFile& summary, int stopped, std::uint64_t rows,
                const std::function<std::string(const std::string& table_sha256)>& text) {
  if (stopped == 0) {
    table.Write(TrailerLine(rows, table.Sha256()));
    table.Close();
    summary.Write(text(table.Sha256()));
    summary.Close();
    stopped = StopSignal();
  }
  if (stopped != 0) {
    table.Discard();
    summary.Discard();
  } else {
    // From here a kill leaves a table without its summary, never an old
    // summary beside a new table.
    RemoveFile(summary.Path());
    table.PutInPlace();
    SyncFolderOf(table.Path());
    summary.PutInPlace();
    SyncFolderOf(summary.Path());
  }
  ReleaseStopSignals();
  return stopped;
}

void TellWritten(const PendingFile& table, const PendingFile& summary, std::uint64_t replicas, double seconds,
                 const std::string& headline) {
  char counts[128];
  std::snprintf(counts, sizeof counts, ": %llu replica%s in %.2f s", static_cast<unsigned long long>(replicas),
                replicas == 1 ? "" : "s", seconds);
  rt::console::WriteErrorLine("lamspec: wrote " + table.Path() + " and " + summary.Path() + counts);
  std::string_view rest = headline;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    rt::console::WriteErrorLine(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
}

void PendingFile::Discard() {
  // The file is to go: a failed close loses nothing.
  if (fd_ >= 0) static_cast<void>(rt::CloseDescriptor(fd_));
  fd_ = -1;
  RemoveFile(temporary_);
  Unregister(slot_);
  slot_ = -1;
}

}  // namespace study
