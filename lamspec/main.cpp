// lamspec: models an X-ray line spectrum (Cu and Ni unless told otherwise),
// draws it, simulates a noisy measurement around the K-alpha lines and fits
// the line amplitudes back with a downhill simplex. Results go to four files
// in the output folder; the picture stays on screen until a line is entered.
//
// The arguments are looked at first of all: --help and --version are
// answered, and bad options refused, before the runtime starts, so that
// neither creates a file, starts graphics or meets the coprocessor check.
#include <string>

#include "lamspec/coprocessor_check.h"
#include "lamspec/driver.h"
#include "lamspec/setup.h"
#include "model/run.h"
#include "options/options.h"
#include "runtime/runtime.h"
#include "study/study.h"

namespace {

// What lamspec(1) says, in short: the options, files and exit codes are
// the same everywhere, the settings each platform's own.
constexpr char kHelpStart[] = R"(Usage: lamspec [OPTION]...
  or:  lamspec --merge FILE... [--outdir DIR] [--verify sample|all]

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

A study (--replicas) runs many noise draws of one setup on every CPU and
writes one table of them, replicas.csv, and what they say together,
replicas.json: the spread of the fitted amplitudes beside their mean
standard error. --merge joins the tables of studies run in pieces, by GNU
parallel or a Slurm job array, into the files of one study.

)";
// The options come between the two, from their table.
constexpr char kHelpEnd[] = R"(Options are written --name=value or --name value; -- ends them. A bad option
or value is refused with exit status 64 before anything else happens.

Examples:
  lamspec --elements Fe=800,Co=1200 --outdir fe-co --json --no-wait
  for k in $(seq 0 9); do
      lamspec --replica $k --outdir r$k --json --no-wait; done
  jq '.lines[] | [.symbol, .line, .fitted_amplitude, .standard_error]' \
      r0/lamspec.json
  lamspec --elements Cu=1000,Ni=1000,Fe=1000,Zn=1000,Co=1000 --solver exact
  lamspec --data spectrum.dat --axis keV --line-data reference \
      --elements Mn,Fe,Cu --shape gaussian --width 0.15 --background 1 \
      --weighted --noise counts --free width,shift --json --figure fit.svg
  lamspec --figure spectrum.svg --no-wait
  lamspec --data model2.dat --elements Cu,Ni --json --outdir refit
  lamspec --seed 7 --replicas 100000 --outdir study
  parallel lamspec --seed 7 --first {} --replicas 10000 --jobs 1 \
      --outdir part{#} ::: $(seq 0 10000 90000)
  lamspec --merge part*/replicas.csv --outdir study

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
A file of measured points (--data): one point a line, a wavelength in Å (in
keV with --axis keV), an intensity and optionally its σ, separated by
blanks, tabs, a comma or a semicolon; a first line of names names the
columns; # starts a comment; LF or CR LF; 1 to 1048576 points (4000 for the
simplex). model2.dat reads as it is.
Files of a study, UTF-8 with LF line ends, numbers in the shortest form that
reads back to the same double (as in lamspec.json):
  replicas.csv a line "# lamspec replicas: --elements ... --seed N", a
               header line, then one row per replica in replica order:
               replica, generator state at its first draw, evaluations,
               stop rule, objective, relative error (%), and for every line
               (K-alpha, K-beta of each element) its fitted amplitude and
               standard error; last a trailer "# rows N sha256 HEX", the row
               count and the SHA-256 of the bytes before it
  replicas.json the setup, first, count, how the fits stopped, and for the
               relative error, the evaluations and every fitted amplitude
               the mean, standard deviation, minimum, maximum and the
               5/50/95 % quantiles; for every line the mean standard error
               and its ratio to the spread of the fitted amplitudes; the
               SHA-256 of the replicas.csv it belongs to
Both are written under temporary names and renamed when complete: a study
that is stopped or killed leaves the previous files, or none; a replicas.csv
without its replicas.json is an unfinished study.

)"
#ifdef _WIN32
                            R"(Environment:
  GRAPH_DRIVER      auto (the default): a window of its own when the system
                    gives one, else a screen in memory; window: a window or
                    exit status 1; memory: never a window; terminal: not on
                    Windows (exit status 1); anything else: exit status 64
  GRAPH_SCREENSHOT  a file to write the picture to as a PNG at the end
  GRAPH_TRACE       a file to write every drawing call to, one line each
  87                anything but Y (set 87=N): no numeric coprocessor, exit
                    status 2

)"
#else
                            R"(Environment:
  GRAPH_DRIVER      auto (the default): a window when DISPLAY or
                    WAYLAND_DISPLAY is set and one opens, else the terminal
                    when standard input and output are terminals and TERM is
                    set and not dumb, else a screen in memory; window: a
                    window or exit status 1; terminal: the terminal or exit
                    status 1; memory: never a window; anything else: exit
                    status 64, before anything is made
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
  SLURM_CPUS_PER_TASK
                    the most threads a study takes without --jobs
  LC_ALL, LC_CTYPE, LANG
                    a CP866 or IBM866 character set: console text in code
                    page 866, otherwise UTF-8

)"
#endif
                            R"(Exit status:
  0                  a complete run, or --help or --version answered
  1                  graphics could not be started
  2                  no numeric coprocessor
  3, 4, 5, 100, 101  a file or console operation failed
                     (3 path not found, 4 too many open files, 5 access
                     denied, 100 read failed, 101 write or close failed)
  64                 a bad option, value or setting, or files of the run that
                     would take each other's place; nothing is made
  65                 a file of measured points holds bad data, or a merge was
                     refused (another setup, overlapping or missing replicas,
                     a cut, garbled or forged file); the message names file
                     and line
  66                 a file of measured points or to merge cannot be read
  71                 a study could not start a thread, or had too little memory
  73                 the --figure asked for could not be made (the results are)
  200, 205, 207      an arithmetic fault
)"
#ifdef _WIN32
                            R"(A study stopped by Ctrl+C or Ctrl+Break ends with exit status 130.
)"
#else
                            R"(A study stopped by SIGINT (Ctrl+C), SIGTERM or SIGHUP ends as that signal
ends a program (status 130, 143 or 129 in a shell).
)"
#endif
                            R"(
Report bugs to <)" SUITE_BUG_ADDRESS R"(>.
)"
#ifdef _WIN32
                            R"(The manual lamspec.txt beside lamspec.exe tells more.
)";
#else
                            R"(The manual page lamspec(1) tells more: man lamspec
)";
#endif

// Joins the two fixed texts around the option list, so the options are described in their own
// table and not a second time here. main hands over this function itself, not its result, so
// passing it builds no text.
std::string Help() { return kHelpStart + options::OptionsHelp() + kHelpEnd; }

// The run's state and its outputs: zero-filled storage of the program,
// touched only where the run writes, and never destroyed: they hold no
// file to close or flush (the program ends them explicitly), only memory,
// which the program's end gives back, so that an early end (no coprocessor,
// a run-time error) touches none of their pages.
template <typename T>
union Undestroyed {
  // As a union member, the object is constructed and destroyed only where this union says so. A
  // plain static object of type T would have its destructor run at program exit.
  T value;
  // Value-initialises the member in a constant expression, which is what lets the two objects
  // below be constinit. A member of T whose initialiser could not be evaluated at compile time
  // would stop the build there.
  constexpr Undestroyed() : value() {}
  // The body has to be written out: RunOutputs holds a vector, so its destructor is not trivial,
  // and the union's implicit destructor would then be deleted and no static object of it could be
  // defined. Leaving the body empty means that the destructor of value is not called.
  ~Undestroyed() {}  // NOLINT: nothing to destroy, on purpose
};
// constinit makes the compiler reject any initialisation that would have to run at start-up, so
// this object is ready before main and does not depend on the order in which other static objects
// are set up.
constinit Undestroyed<lamspec::Run> TheRun;
// Static storage also keeps this object off the stack: it contains eleven sets of curve profiles,
// each spanning the whole synthesis grid. Since its destructor does not run, whatever its result
// files still hold must be written by closing them explicitly, as ShutDown does at the end of a
// run.
constinit Undestroyed<lamspec::RunOutputs> TheOutputs;

}  // namespace

// Control passes through three gates in a fixed order, the options, the runtime and the
// coprocessor check, and then takes exactly one of three ways: a study, a fit of given points or a
// simulated run. The setup read at the start is constant and is handed to whichever way is taken.
// Many endings do not come back here, because the called functions end the program themselves with
// their own exit status.
int main(int argc, char** argv) {
  // Must stay ahead of StartRuntime: a request for help or a refused option ends the program
  // inside this call, while nothing has been started yet. Past this line the setup can be taken as
  // accepted.
  const lamspec::Setup setup = lamspec::ReadSetup(argc, argv, Help);
  rt::StartRuntime({});
  // Placed before the branches so that the study and both kinds of run are covered by the same
  // check, and before any of them does arithmetic or creates a file.
  lamspec::CheckCoprocessor();
  // Tested before DataMode, so a setup for which both hold goes to the study. The study branch
  // returns from main in every case and does not hand TheRun or TheOutputs on; those serve the
  // single runs below.
  if (study::Asked(setup)) {
    const study::Outcome outcome = study::Main(setup);
    // A study can also report a missing coprocessor as its outcome, even though the check above
    // has been passed. This call has to end the program: if it returned, the next line would turn
    // the outcome into exit status 0.
    if (outcome == study::Outcome::kNoCoprocessor) lamspec::HaltWithoutCoprocessor();
    // Only kNoThreads is turned into a failure status here, and every other outcome that gets this
    // far gives 0. Another status listed in the help text, such as 65 for a refused merge,
    // therefore has to be set by ending the program within study::Main.
    return outcome == study::Outcome::kNoThreads ? study::kExitNoThreads : 0;
  }
  // One process makes one run, so whichever function is called finds the state and the outputs as
  // they were initialised. Neither call is preceded by a reset, so a second run in the same
  // process would start from what the first one left behind.
  if (setup.DataMode()) {
    lamspec::FitOfGivenPoints(TheRun.value, TheOutputs.value, setup);
  } else {
    // Also the way taken when no options are given, with the built-in elements and amplitudes.
    lamspec::SimulatedRun(TheRun.value, TheOutputs.value, setup);
  }
  // Reached only when the chosen run has returned normally. A run whose figure could not be made
  // does not get here, since ShutDown ends the program with status 73 after the result files are
  // closed.
  return 0;
}
