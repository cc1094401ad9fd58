// What a study needs of its platform (platform_posix.cpp, platform_win.cpp):
// the CPUs it may use, whether standard error is a terminal, the signals
// that stop it, scratch files and replacing a file by another.
//
// On Windows only Ctrl+C (and Ctrl+Break) stops a study, and it ends with
// exit status 130, as a POSIX shell reports a program ended by SIGINT;
// Windows has no other stop signal to send a console program.
#pragma once

#include <cstdio>
#include <string>

#include "runtime/status.h"

namespace study {

// The CPUs this process may run on (its affinity mask), at least 1.
int UsableCpus();

bool StandardErrorIsTerminal();
// The columns of the terminal standard error is, or 0 when not known.
int TerminalColumns();

// From now on SIGINT, SIGTERM and SIGHUP are recorded instead of ending the
// process (StopSignal tells the first of them), until ReleaseStopSignals.
// One that was ignored when this is called (under nohup, SIGINT of a
// background job) is left ignored, as the caller asked.
void CatchStopSignals();
void ReleaseStopSignals();
// The stop signal that came since CatchStopSignals, or 0.
int StopSignal();
// Threads started while the stop signals are blocked in the starting thread
// never take them: they all go to the thread that waits for them.
void BlockStopSignals();
void UnblockStopSignals();
// Ends the process as the signal ends it by default.
[[noreturn]] void EndBySignal(int signal);

// A file for scratch data in `folder`, open for reading and writing, that
// disappears when it is closed or the process ends, however it ends; null,
// with the system's error in `error`, when none can be made.
std::FILE* OpenScratchFile(const std::string& folder, rt::SystemError& error);

// The system's folder for temporary files: TMPDIR, else /tmp (on Windows
// the folder GetTempPath names).
std::string TemporaryFolder();

// Renames `from` to `to`, replacing a file `to` at once.
[[nodiscard]] rt::SystemError PutInPlace(const std::string& from, const std::string& to);

// Removes the file; a file that is not there is no failure.
void RemoveFile(const std::string& path);

int ProcessId();

}  // namespace study
