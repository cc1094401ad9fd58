#include "study/output.h"

#include <cstdio>
#include <mutex>

#include "runtime/console.h"
#include "runtime/runerror.h"
#include "runtime/textfile.h"
#include "runtime/writeall.h"
#include "study/platform.h"

namespace study {
namespace {

constexpr std::size_t kWriteSize = std::size_t{1} << 20;
constexpr int kSlots = 4;

// The temporary files that exist now, for the run-time error hook.
std::mutex g_mutex;
std::string g_temporary[kSlots];
bool g_hooked = false;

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

PendingFile::PendingFile(const std::string& folder, const char* name)
    : path_(InFolder(folder, name)), temporary_(path_ + "." + std::to_string(ProcessId()) + ".tmp") {
  slot_ = Register(temporary_);
  if (const rt::ErrorCode code = rt::CreateEmptyFile(temporary_.c_str(), fd_))
    rt::RunError(code, "creation of " + temporary_);
}

PendingFile::~PendingFile() {
  if (fd_ >= 0) Discard();
}

void PendingFile::Write(std::string_view bytes) {
  pending_ += bytes;
  if (pending_.size() >= kWriteSize) Flush();
}

void PendingFile::Flush() {
  if (const rt::SystemError error = rt::WriteAll(fd_, pending_))
    rt::RunError(rt::ErrorCodeFromErrno(error, rt::FileOperation::kWrite), "write to " + temporary_);
  pending_.clear();
}

void PendingFile::Commit() {
  Flush();
  const rt::SystemError error = rt::CloseDescriptor(fd_);
  fd_ = -1;
  if (error) rt::RunError(rt::ErrorCodeFromErrno(error, rt::FileOperation::kClose), "close of " + temporary_);
  if (const rt::SystemError failed = PutInPlace(temporary_, path_))
    rt::RunError(rt::ErrorCodeFromErrno(failed, rt::FileOperation::kCreate),
                 "rename of " + temporary_ + " to " + path_);
  Unregister(slot_);
  slot_ = -1;
}

int FinishFiles(PendingFile& table, PendingFile& summary, int stopped, const std::function<std::string()>& text) {
  if (stopped == 0) {
    summary.Write(text());
    stopped = StopSignal();
  }
  if (stopped != 0) {
    table.Discard();
    summary.Discard();
  } else {
    table.Commit();
    summary.Commit();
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
