#include "viewer/client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#ifndef GRAPH_VIEWER_FROM_BINDIR
#error "GRAPH_VIEWER_FROM_BINDIR: the viewer's path from the programs' folder"
#endif

namespace viewer {
namespace {

// A viewer gets this long to answer a request; one that takes longer is
// taken for gone.
constexpr int kAnswerTimeoutMs = 20'000;
// A viewer gets this long to end after its socket has closed.
constexpr int kEndTimeoutMs = 2'000;
constexpr long kReapStepNs = 1'000'000;

// The viewer's path: GRAPH_VIEWER, or the build's place for it beside the
// running program's folder. A program running with more privileges than its
// caller (set-user-ID, set-group-ID, capabilities) does not see the entry.
bool FindViewer(rt::FilePath& path, rt::Message& why) {
  const char* given = secure_getenv("GRAPH_VIEWER");
  if (given != nullptr && *given != '\0') {
    if (path.Assign(given)) return true;
    why.Append("GRAPH_VIEWER is too long");
    return false;
  }
  char self[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof self) {
    why.Append("the program's own path cannot be read from /proc/self/exe");
    return false;
  }
  const std::string_view exe(self, static_cast<std::size_t>(n));
  path.Clear();
  path.Append(exe.substr(0, exe.rfind('/') + 1)).Append(GRAPH_VIEWER_FROM_BINDIR);
  return true;
}

// The room for the viewer's replies in the shared memory.
std::size_t RoomFor(Client::Mode mode) {
  switch (mode) {
    case Client::Mode::kForWindow:
      return 0;
    case Client::Mode::kForTerminal:
      return kPictureRoom;
    case Client::Mode::kForFigure:
      return kFigureRoom;
    case Client::Mode::kForPng:
      break;
  }
  return kPngRoom;
}

const char* ModeName(Client::Mode mode) {
  switch (mode) {
    case Client::Mode::kForWindow:
      return kWindowMode;
    case Client::Mode::kForTerminal:
      return kTerminalMode;
    case Client::Mode::kForFigure:
      return kFigureMode;
    case Client::Mode::kForPng:
      break;
  }
  return kPngMode;
}

// A descriptor moved to a number above the one the viewer is to find its
// socket at, so that putting that in place cannot overwrite it.
int AboveTheViewers(int fd) {
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kSocketFd + 1);
  close(fd);
  return moved;
}

// Waits at most `timeout_ms` for the process to end; true once it has.
bool Reap(pid_t pid, int timeout_ms) {
  for (long waited_ns = 0;; waited_ns += kReapStepNs) {
    const pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (waited_ns >= timeout_ms * 1'000'000L) return false;
    const timespec step{0, kReapStepNs};
    nanosleep(&step, nullptr);
  }
}

}  // namespace

bool Client::Start(Mode mode, rt::Message& why) {
  Stop();
  stalled_ = missing_ = false;
  rt::FilePath path;
  if (!FindViewer(path, why)) {
    missing_ = true;
    return false;
  }
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
    why.Append("no socket for the viewer: ").Append(std::strerror(errno));
    return false;
  }
  const int theirs = AboveTheViewers(ends[1]);
  if (theirs < 0) {
    why.Append("no socket for the viewer: ").Append(std::strerror(errno));
    close(ends[0]);
    return false;
  }
  // Private to this program and its viewer, and marked for removal at once:
  // it goes when both have let go of it, however they end.
  void* const kNotMapped = reinterpret_cast<void*>(-1);
  const int memory = shmget(IPC_PRIVATE, sizeof(viewer::Shared) + RoomFor(mode), IPC_CREAT | 0600);
  void* const mapped = memory >= 0 ? shmat(memory, nullptr, 0) : kNotMapped;
  if (mapped == kNotMapped) why.Append("no memory to share with the viewer: ").Append(std::strerror(errno));
  if (memory >= 0) shmctl(memory, IPC_RMID, nullptr);
  if (mapped == kNotMapped) {
    close(ends[0]);
    close(theirs);
    return false;
  }
  socket_ = ends[0];
  shared_ = static_cast<viewer::Shared*>(mapped);
  room_ = RoomFor(mode);

  // The viewer gets its socket where it looks for it, nothing of the
  // program's files, and no terminal to read or write.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, theirs, kSocketFd);
  posix_spawn_file_actions_addclosefrom_np(&actions, kSocketFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  // A process group of its own, so that a viewer given up is ended with
  // every process it started.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  char* argv[] = {const_cast<char*>(path.CStr()), const_cast<char*>(ModeName(mode)),
                  mode == Mode::kForWindow ? program_invocation_short_name : nullptr, nullptr};
  const int spawned = posix_spawn(&pid_, path.CStr(), &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(theirs);
  if (spawned != 0) {
    pid_ = -1;
    missing_ = true;
    Stop();
    why.Append("cannot start ");
    rt::AppendShown(why, path.View());
    why.Append(": ").Append(std::strerror(spawned));
    return false;
  }

  Packet memory_packet{};
  memory_packet.kind = Kind::kMemory;
  memory_packet.memory = memory;
  send(socket_, &memory_packet, sizeof memory_packet, MSG_NOSIGNAL);
  Packet first;
  if (!Receive(first, kStartTimeoutMs, why)) return false;
  if (first.kind == Kind::kReady) return true;
  why.Append(first.kind == Kind::kFailed ? first.text : "the viewer did not say it was ready");
  Stop();
  return false;
}

void Client::Stop() { End(false); }

void Client::End(bool at_once) {
  if (shared_ != nullptr) shmdt(shared_);
  shared_ = nullptr;
  room_ = 0;
  if (socket_ >= 0) close(socket_);
  socket_ = -1;
  if (pid_ > 0 && (at_once || !Reap(pid_, kEndTimeoutMs))) {
    // The group, whose id is the viewer's while it is not reaped.
    kill(-pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
}

void Client::Post(Kind kind) {
  if (socket_ < 0) return;
  Packet packet{};
  packet.kind = kind;
  send(socket_, &packet, sizeof packet, MSG_DONTWAIT | MSG_NOSIGNAL);
}

Client::Take Client::Next(Packet& packet) {
  if (socket_ < 0) return Take::kGone;
  ssize_t n = recv(socket_, &packet, sizeof packet, MSG_DONTWAIT);
  // A viewer that ended with packets of the program's unread reports that
  // first; what it sent before it ended is still there.
  if (n < 0 && errno == ECONNRESET) n = recv(socket_, &packet, sizeof packet, MSG_DONTWAIT);
  if (n > 0) {
    packet.text[sizeof packet.text - 1] = '\0';
    return Take::kPacket;
  }
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return Take::kNothing;
  Stop();  // the other end has closed: the viewer has ended
  return Take::kGone;
}

std::size_t Client::Request(const Packet& request, rt::Message& why) {
  if (socket_ < 0 || send(socket_, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
    why.Append("the viewer has ended");
    Stop();
    return 0;
  }
  for (;;) {
    Packet answer;
    if (!Receive(answer, kAnswerTimeoutMs, why)) return 0;
    if (answer.kind == Kind::kDone && answer.size <= room_) return answer.size;
    if (answer.kind == Kind::kFailed) {
      why.Append(answer.text);
      return 0;
    }
    if (answer.kind == Kind::kDone) {
      why.Append("the viewer's reply does not fit in the memory shared with it");
      return 0;
    }
  }
}

bool Client::Receive(Packet& packet, int timeout_ms, rt::Message& why) {
  pollfd ready{socket_, POLLIN, 0};
  int polled;
  while ((polled = poll(&ready, 1, timeout_ms)) < 0 && errno == EINTR) {
  }
  if (polled > 0) {
    switch (Next(packet)) {
      case Take::kPacket:
        return true;
      case Take::kGone:
        why.Append("the viewer ended");
        return false;
      case Take::kNothing:
        break;
    }
  }
  why.Append("the viewer does not answer");
  stalled_ = true;
  End(true);  // a viewer that hangs would not end by itself either
  return false;
}

}  // namespace viewer
