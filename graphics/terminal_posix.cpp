#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "graphics/terminal.h"
#include "runtime/environment.h"
#include "runtime/runerror.h"
#include "runtime/writeall.h"
#include "viewer/client.h"

namespace graph {

TerminalChoice ChooseTerminalForm(const TerminalEnvironment& env) {
  const auto starts = [](std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; };
  const auto ends = [](std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
  };
  TerminalChoice choice;
  TerminalForm& form = choice.form;
  if (env.colorterm == "truecolor" || env.colorterm == "24bit" || ends(env.term, "-direct")) {
    form.colours = TerminalColours::kDirect;
  } else if (env.term.find("256color") != std::string_view::npos) {
    form.colours = TerminalColours::k256;
  }
  constexpr std::pair<std::string_view, TerminalPicture> kRequests[] = {
      {"symbols", TerminalPicture::kSymbols},
      {"kitty", TerminalPicture::kKitty},
      {"iterm2", TerminalPicture::kIterm2},
      {"sixels", TerminalPicture::kSixels},
  };
  for (const auto& [name, picture] : kRequests) {
    if (env.request == name) {
      form.picture = picture;
      return choice;
    }
  }
  choice.request_known = env.request.empty() || env.request == "auto";
  const bool multiplexer = !env.tmux.empty() || starts(env.term, "screen") || starts(env.term, "tmux");
  if (multiplexer) return choice;
  if (!env.kitty_window_id.empty() || env.term == "xterm-kitty" || env.term == "xterm-ghostty") {
    form.picture = TerminalPicture::kKitty;
  } else if (env.term_program == "iTerm.app" || env.term_program == "WezTerm") {
    form.picture = TerminalPicture::kIterm2;
  } else if (starts(env.term, "foot") || starts(env.term, "mlterm") || starts(env.term, "yaft")) {
    form.picture = TerminalPicture::kSixels;
  }
  return choice;
}

// --- Taking the terminal and giving it back ---------------------------------

namespace {

// The terminal's state while the adapter has it, kept where the signal
// handlers can reach it. Everything a handler does is safe there: write(2),
// tcsetattr(3), sigaction(2), sigprocmask(2) and raise(3).
volatile std::sig_atomic_t g_taken = 0;    // alternate screen, no cursor, no echo
volatile std::sig_atomic_t g_resized = 0;  // SIGWINCH came since the last picture
int g_tty = -1;                            // the terminal whose echo is off
bool g_have_modes = false;
termios g_saved_modes, g_picture_modes;

// The alternate screen, cleared, without a cursor; and back. A kitty
// terminal is also told to drop the pictures.
constexpr std::string_view kTake = "\033[?1049h\033[?25l\033[H\033[2J";
constexpr std::string_view kGiveBack = "\033[0m\033[?25h\033[?1049l";
constexpr std::string_view kKittyGiveBack = "\033_Ga=d,q=2\033\\\033[0m\033[?25h\033[?1049l";
std::string_view g_give_back = kGiveBack;

// The viewer that makes the pictures.
viewer::Client g_viewer;

// The signals whose default action ends the program (but SIGKILL, which
// cannot be caught), besides the real-time ones.
constexpr int kEndSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                               SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                               SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};
// What each signal did before the adapter took it.
struct sigaction g_previous[NSIG];
bool g_handling[NSIG] = {};

// Calls `f` for every signal the adapter handles: those that end the
// program, the suspend key and resizes.
template <typename F>
void ForEachHandled(F f) {
  for (const int s : kEndSignals) f(s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
  f(SIGTSTP);
  f(SIGWINCH);
}

sigset_t HandledSet() {
  sigset_t set;
  sigemptyset(&set);
  ForEachHandled([&set](int s) { sigaddset(&set, s); });
  return set;
}

// The terminal's own sequences: a terminal that takes none of them has
// nothing to be told, and a handler nowhere to tell it.
void Take() {
  static_cast<void>(rt::WriteAll(STDOUT_FILENO, kTake));
  if (g_have_modes) tcsetattr(g_tty, TCSANOW, &g_picture_modes);
  g_taken = 1;
}

// Back to the normal screen with the cursor and echo as they were; does
// nothing when the terminal is not taken.
void GiveBack() {
  if (!g_taken) return;
  g_taken = 0;
  static_cast<void>(rt::WriteAll(STDOUT_FILENO, g_give_back));
  if (g_have_modes) tcsetattr(g_tty, TCSANOW, &g_saved_modes);
}

void GiveBackAtExit() { GiveBack(); }

// A handler runs with every signal the adapter handles held back.
void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  action.sa_mask = HandledSet();
  sigaction(signal, &action, nullptr);
}

void Unblock(int signal) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

// Raises `signal` again with its default action, which stops the program
// as if the adapter had never been there.
void RaiseWithDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  Unblock(signal);
  raise(signal);
}

// A signal that ends the program: the terminal goes back first, then the
// signal has the action it had before the adapter took it (mostly the
// default: the program ends with that signal). A fault of the program's own
// (a bad address, a division by zero) is not raised again: returning to the
// instruction that caused it causes it again.
void OnEnd(int signal, siginfo_t* info, void*) {
  GiveBack();
  sigaction(signal, &g_previous[signal], nullptr);
  const bool fault = (signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL) &&
                     info != nullptr && info->si_code > 0;
  Unblock(signal);
  if (!fault) raise(signal);
}

void OnSuspend(int signal) {
  const int saved_errno = errno;
  const bool taken = g_taken;
  GiveBack();
  RaiseWithDefault(signal);  // stopped here until SIGCONT
  Install(signal, OnSuspend);
  if (taken) {
    Take();
    g_resized = 1;  // the picture is drawn again
  }
  errno = saved_errno;
}

void OnResize(int) { g_resized = 1; }

// Holds back every signal the adapter handles while it lives; the signal
// mask is then as it was.
class HoldSignals {
 public:
  HoldSignals() {
    const sigset_t set = HandledSet();
    sigprocmask(SIG_BLOCK, &set, &before_);
  }
  ~HoldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  HoldSignals(const HoldSignals&) = delete;
  HoldSignals& operator=(const HoldSignals&) = delete;

 private:
  sigset_t before_;
};

// Handlers for the signals that end the program, the suspend key and
// resizes; a signal the program was started to ignore stays ignored.
void InstallHandlers() {
  ForEachHandled([](int s) {
    struct sigaction& previous = g_previous[s];
    sigaction(s, nullptr, &previous);
    const bool ignored = (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN;
    g_handling[s] = !ignored || s == SIGWINCH;
    if (!g_handling[s]) return;
    if (s == SIGWINCH) {
      Install(s, OnResize);
    } else if (s == SIGTSTP) {
      Install(s, OnSuspend);
    } else {
      struct sigaction action {};
      action.sa_sigaction = OnEnd;
      action.sa_flags = SA_SIGINFO;
      action.sa_mask = HandledSet();
      sigaction(s, &action, nullptr);
    }
  });
}

void RestoreHandlers() {
  ForEachHandled([](int s) {
    if (g_handling[s]) sigaction(s, &g_previous[s], nullptr);
    g_handling[s] = false;
  });
}

std::string_view FormName(TerminalPicture picture) {
  switch (picture) {
    case TerminalPicture::kKitty:
      return "kitty graphics";
    case TerminalPicture::kIterm2:
      return "an iTerm2 image";
    case TerminalPicture::kSixels:
      return "sixels";
    case TerminalPicture::kSymbols:
      break;
  }
  return "symbols";
}

std::string_view Setting(const char* name) {
  const char* value = rt::EnvSetting(name);
  return value != nullptr ? value : "";
}

}  // namespace

bool Terminal::Open(const Raster& screen, Message& why) {
  Close();
  without_viewer_ = false;
  if (!isatty(STDOUT_FILENO)) {
    why.Append("standard output is not a terminal");
    return false;
  }
  if (!g_viewer.Start(viewer::Client::Mode::kForTerminal, why)) {
    without_viewer_ = g_viewer.Missing();
    return false;
  }
  const TerminalChoice choice =
      ChooseTerminalForm({Setting("TERM"), Setting("COLORTERM"), Setting("TERM_PROGRAM"), Setting("KITTY_WINDOW_ID"),
                          Setting("TMUX"), Setting("GRAPH_TERMINAL")});
  if (!choice.request_known) {
    Message notice("GRAPH_TERMINAL=");
    AppendShown(notice, Setting("GRAPH_TERMINAL"));
    notice.Append(" is not one of auto, symbols, kitty, iterm2, sixels; the terminal's own form is used");
    ReportNotice(notice.View());
  }
  form_ = choice.form;

  static bool hooked = false;
  if (!hooked) {
    hooked = true;
    std::atexit(GiveBackAtExit);
    rt::SetRunErrorHook(GiveBack);
  }
  g_give_back = form_.picture == TerminalPicture::kKitty ? kKittyGiveBack : kGiveBack;
  g_tty = isatty(STDIN_FILENO) ? STDIN_FILENO : STDOUT_FILENO;
  g_have_modes = tcgetattr(g_tty, &g_saved_modes) == 0;
  g_picture_modes = g_saved_modes;
  g_picture_modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);

  {
    const HoldSignals held;
    InstallHandlers();
    Take();
    g_resized = 0;
  }

  screen_ = &screen;
  presented_ = false;
  given_up_ = false;
  restarts_left_ = 1;
  note_.Clear();
  caption_count_ = 0;
  rt::console::SetInputWaitHook(this);
  return true;
}

void Terminal::Close() {
  if (screen_ == nullptr) return;
  rt::console::SetInputWaitHook(nullptr);
  // A signal that comes meanwhile finds the terminal given back and the
  // program's own handling in place again.
  {
    const HoldSignals held;
    GiveBack();
    RestoreHandlers();
  }
  g_viewer.Stop();
  screen_ = nullptr;
  WriteNote();
}

void Terminal::Text(std::int16_t x, std::int16_t y, std::string_view text, std::uint8_t colour) {
  if (caption_count_ == viewer::kCaptions) return;
  viewer::Caption& caption = captions_[caption_count_++];
  caption.x = x;
  caption.y = y;
  caption.colour = colour;
  caption.length = static_cast<std::uint8_t>(text.size() < sizeof caption.text ? text.size() : sizeof caption.text);
  std::memcpy(caption.text, text.data(), caption.length);
}

bool Terminal::Service() {
  if (screen_ != nullptr && !given_up_ && (!presented_ || g_resized)) {
    g_resized = 0;
    presented_ = true;
    Present();
  }
  return false;
}

void Terminal::Present() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) {
    size.ws_col = 80, size.ws_row = 24, size.ws_xpixel = size.ws_ypixel = 0;
  }
  // The viewer draws the picture; the program alone writes to the terminal,
  // so nothing reaches it after the terminal has been given back.
  for (;;) {
    Message why;
    if (!g_viewer.IsRunning()) {
      if (restarts_left_ == 0) why.Append("its viewer ended, also when started again");
      if (restarts_left_ == 0 || !g_viewer.Start(viewer::Client::Mode::kForTerminal, why)) {
        GiveUp(why.View());
        return;
      }
      --restarts_left_;
    }
    viewer::Shared& shared = g_viewer.Shared();
    screen_->PackTo(shared.screen);
    std::memcpy(shared.captions, captions_, sizeof captions_);
    shared.caption_count = caption_count_;
    viewer::Packet request{};
    request.kind = viewer::Kind::kPicture;
    request.form = form_;
    request.cells = {size.ws_col, size.ws_row, size.ws_xpixel / size.ws_col, size.ws_ypixel / size.ws_row};
    const std::size_t bytes = g_viewer.Request(request, why);
    if (bytes > 0) {
      // A picture the terminal does not take is not drawn; the wait goes on.
      static_cast<void>(rt::WriteAll(STDOUT_FILENO, g_viewer.Reply(bytes)));
      return;
    }
    if (!g_viewer.IsRunning()) continue;  // gone: started again, once
    if (form_.picture == TerminalPicture::kSymbols) {
      GiveUp(why.View());
      return;
    }
    note_.Clear();
    note_.Append("the terminal picture cannot be made as ").Append(FormName(form_.picture)).Append(" (");
    note_.Append(why.View()).Append("); it is drawn in symbols");
    form_.picture = TerminalPicture::kSymbols;
  }
}

void Terminal::GiveUp(std::string_view why) {
  given_up_ = true;
  {
    const HoldSignals held;
    GiveBack();
  }
  WriteNote();
  Message note("the terminal cannot show the picture (");
  note.Append(why).Append("); press Enter to end the run");
  ReportNotice(note.View());
}

void Terminal::WriteNote() {
  if (note_.IsEmpty()) return;
  ReportNotice(note_.View());
  note_.Clear();
}

}  // namespace graph
