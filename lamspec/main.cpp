// lamspec: models an X-ray line spectrum of Cu and Ni, draws it, simulates a
// noisy measurement around the K-alpha lines and fits the line amplitudes
// back with a downhill simplex. Results go to four files in the current
// directory; the picture stays on screen until a line is entered.
//
// The arguments are looked at first of all: --help and --version are
// answered, and anything else refused, before the runtime starts, so that
// neither creates a file, starts graphics or meets the coprocessor check.
#include "cmdline/cmdline.h"
#include "lamspec/coprocessor_check.h"
#include "lamspec/driver.h"
#include "runtime/runtime.h"

namespace {

// What lamspec(1) says, in short.
constexpr char kHelp[] = R"(Usage: lamspec [--help | --version]

Builds a synthetic X-ray line spectrum of Cu and Ni (Lorentzian K-alpha and
K-beta lines at 1001 wavelengths from 1.0 to 2.2 Å), draws it, simulates ten
noisy measured points around each K-alpha line and fits the line amplitudes
back with a downhill simplex. The relative error of the fit and the number of
evaluations appear on the picture and in the result files. At the end the
program waits for one line of input (press Enter) while the picture stays on
the screen; at the end of input it does not wait. Every number it uses is
built in; it reads no file and no setting of its own.

Options:
  -h, --help     print this text and exit
  --version      print the name and version and exit
Both are answered before anything else happens; any other argument is
refused with exit status 64.

Files, created anew in the current directory: ASCII, CR LF line ends,
right-aligned fixed-point fields (width.decimals) separated by blanks.
  lamspec.dat  1001 rows: wavelength (8.5); K-alpha and K-beta values of Cu,
               then of Ni (8.2 each); total spectrum (8.1)
  lamspec.prt  1 row: relative amplitude error of the fit in per cent (6.1)
  model2.dat   20 rows, one per measured point: wavelength (8.5), intensity
               (10.3)
  model3.dat   4 rows, one per fitted line: wavelength (8.5), amplitude (10.3)

Environment:
  GRAPH_DRIVER      auto (the default): a window when DISPLAY or
                    WAYLAND_DISPLAY is set and one opens, else the terminal
                    when standard input and output are terminals and TERM is
                    set and not dumb, else a screen in memory; window: a
                    window or exit status 1; terminal: the terminal or exit
                    status 1; memory: never a window
  GRAPH_TERMINAL    the terminal picture's form: auto (the default), symbols,
                    kitty, iterm2 or sixels
  GRAPH_SCREENSHOT  a file to write the picture to as a PNG at the end
  GRAPH_TRACE       a file to write every drawing call to, one line each
  GRAPH_VIEWER      the graphics viewer to start instead of the installed
                    one (not read by a set-user-ID or set-group-ID copy)
  KITTY_WINDOW_ID, TMUX
                    set: a kitty terminal, a tmux session (picture form)
  SDL_VIDEODRIVER   the window's SDL video driver; unset: X11 or Wayland
  87                anything but Y: no numeric coprocessor, exit status 2
  LC_ALL, LC_CTYPE, LANG
                    a CP866 or IBM866 character set: console text in code
                    page 866, otherwise UTF-8

Exit status:
  0                  a complete run, or --help or --version answered
  1                  graphics could not be started
  2                  no numeric coprocessor
  3, 4, 5, 100, 101  a file or console operation failed
                     (3 path not found, 4 too many open files, 5 access
                     denied, 100 read failed, 101 write or close failed)
  64                 an unknown argument
  200, 205, 207      an arithmetic fault

The manual page lamspec(1) tells more: man lamspec
)";

}  // namespace

int main(int argc, char** argv) {
  cmdline::HandleArguments(argc, argv, {.name = "lamspec", .help = kHelp});
  rt::StartRuntime({});
  lamspec::CheckCoprocessor();
  lamspec::StartUp();
  lamspec::RunModel();
  lamspec::ShutDown();
  return 0;
}
