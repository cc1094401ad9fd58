// lamspec: models an X-ray line spectrum (Cu and Ni unless told otherwise),
// draws it, simulates a noisy measurement around the K-alpha lines and fits
// the line amplitudes back with a downhill simplex. Results go to four files
// in the output folder; the picture stays on screen until a line is entered.
//
// The arguments are looked at first of all: --help and --version are
// answered, and bad options refused, before the runtime starts, so that
// neither creates a file, starts graphics or meets the coprocessor check.
#include "lamspec/coprocessor_check.h"
#include "lamspec/driver.h"
#include "lamspec/run.h"
#include "lamspec/setup.h"
#include "runtime/runtime.h"
#include "study/study.h"

namespace {

// What lamspec(1) says, in short.
constexpr char kHelp[] = R"(Usage: lamspec [OPTION]...

Builds a synthetic X-ray line spectrum (Lorentzian K-alpha and K-beta lines
of chosen elements at 1001 wavelengths from 1.0 to 2.2 Å; Cu and Ni at
amplitude 1000 unless told otherwise), draws it, simulates ten noisy measured
points around each K-alpha line and fits the line amplitudes back with a
downhill simplex. The relative error of the fit appears on the picture and in
lamspec.prt; with --json, lamspec.json holds every number of the fit, the
evaluation count and the standard errors of the fitted amplitudes. At the
end the program waits for one line of input (press Enter) while the picture
stays on the screen; at the end of input, or with --no-wait, it does not
wait. Without options every number is the one the program has always given.

Options:
  --elements SYM=AMP[,SYM=AMP...]
                 the elements of the model, in order, each with the
                 amplitude of its K-alpha line in the true spectrum: 1 to 10
                 of Cu, Ni, Fe, Zn, Co (any case), each at most once,
                 0 < AMP <= 100000 (default Cu=1000,Ni=1000)
  --seed N       the noise generator's first state, 0 to 4294967295
                 (default 0)
  --replica K    another noise draw of the same seed: the run's draws start
                 K x 10 x (number of elements) draws after the seed's first
                 draw (default 0); replicas never share a draw, so K stays
                 below 2^32 / (10 x number of elements)
  --outdir DIR   the folder of the result files, created if missing
                 (default the current folder)
  --json         also write lamspec.json, the run's summary
  --no-wait      end without waiting for a line; the picture closes at once
  -h, --help     print this text and exit
  --version      print the name and version and exit
Options are written --name=value or --name value; -- ends them. A bad option
or value is refused with exit status 64 before anything else happens.

Examples:
  lamspec --elements Fe=800,Co=1200 --outdir fe-co --json --no-wait
  for k in $(seq 0 9); do lamspec --replica $k --outdir r$k --json --no-wait; done
  jq '.lines[] | [.symbol, .line, .fitted_amplitude, .standard_error]' r0/lamspec.json

Files, created anew in the output folder: ASCII, CR LF line ends,
right-aligned fixed-point fields (width.decimals) separated by blanks.
  lamspec.dat  1001 rows: wavelength (8.5); K-alpha and K-beta values of each
               element in order (8.2 each); total spectrum (8.1)
  lamspec.prt  1 row: relative amplitude error of the fit in per cent (6.1)
  model2.dat   10 rows per element, one per measured point: wavelength
               (8.5), intensity (10.3)
  model3.dat   2 rows per element, one per fitted line (K-alpha, then
               K-beta): wavelength (8.5), amplitude (10.3)
  lamspec.json with --json: UTF-8 JSON, the setup, the fit (evaluations,
               how it stopped, objective), the relative error, each line's
               true, start, fitted and least-squares amplitude with its
               standard error, the correlations, the files written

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
  64                 a bad option or value
  200, 205, 207      an arithmetic fault

The manual page lamspec(1) tells more: man lamspec
)";

// The run's state: zero-filled storage of the program, touched only where
// the run writes.
constinit lamspec::Run TheRun;

}  // namespace

int main(int argc, char** argv) {
  const lamspec::Setup setup = lamspec::ReadSetup(argc, argv, kHelp);
  rt::StartRuntime({});
  lamspec::CheckCoprocessor();
  if (study::Asked(setup)) return study::Main(setup);
  lamspec::StartUp(TheRun, setup);
  lamspec::RunModel(TheRun);
  lamspec::ShutDown(TheRun, setup);
  return 0;
}
