// The figure of a run: a labelled picture of the spectrum, the measured
// points and the fit, for a report. A main panel shows intensity against
// the points' axis (wavelength in Å along the bottom and photon energy in
// keV along the top, or the other way round for an energy axis) and a
// residual panel below it shares that axis; a legend names each element's
// lines, the measured points, the fit and the background, and lists the
// fitted amplitudes with their standard errors.
//
// The figure is written as SVG by a writer of its own, or as PDF or PNG
// drawn with cairo by graph-viewer, which loads cairo only for that (the
// program itself stays static and loads nothing). On Windows only SVG is
// written.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fig {

// A component's two lines over the grid: a true one, or a fitted one.
struct ComponentCurves {
  std::string symbol;         // "Cu"
  double amplitude = 0;       // of its K-alpha line
  std::vector<double> alpha;  // K-alpha line value at each grid point
  std::vector<double> beta;   // K-beta line value at each grid point
};

enum class Line { kAlpha, kBeta };

// One line of the fit: its amplitude at its position on the axis.
struct FittedLine {
  std::string symbol;  // "Cu"
  Line line = Line::kAlpha;
  double position = 0;  // Å, or keV on an energy axis
  double amplitude = 0;
  std::optional<double> standard_error;  // none when not known
};

struct MeasuredPoint {
  double position = 0;  // Å, or keV on an energy axis
  double intensity = 0;
  // The point's standard deviation, drawn as an error bar of ± itself;
  // none when not known.
  std::optional<double> deviation;
};

// What the figure shows. Every curve has one value per grid point; the
// residuals one per measured point. A curve that is not known is left
// empty: when fitting one's own data there is no true spectrum and there
// are no true components. Values that are not finite, or beyond ±1e100, are
// not drawn.
struct FigureData {
  // The axis of the grid, the points and the lines' positions: wavelength
  // in Å, or photon energy in keV.
  bool energy_axis = false;
  std::vector<double> grid;                      // positions on the axis, ascending
  std::vector<double> true_spectrum;             // the synthetic spectrum, its background included
  std::vector<ComponentCurves> true_components;  // its lines
  std::vector<double> true_background;           // its background alone
  std::vector<MeasuredPoint> measured;
  std::vector<double> fitted_spectrum;             // the sum of the fitted lines and background
  std::vector<ComponentCurves> fitted_components;  // each fitted component's lines
  std::vector<double> fitted_background;           // the fitted background alone
  std::vector<FittedLine> fitted_lines;
  // Measured minus fitted, at each measured point; over the point's
  // standard deviation when `normalised_residuals`.
  std::vector<double> residuals;
  bool normalised_residuals = false;
  std::string title;   // the setup: elements and amplitudes, seed, replica
  std::string result;  // "relative error 0.514 %, 566 evaluations"
  // The page's size in mm; 0 (either): the figure's own size. The layout
  // is scaled to the page, its text never smaller than 7 pt; a page too
  // small for that is made larger.
  double width_mm = 0, height_mm = 0;
};

enum class Format { kSvg, kPdf, kPng };

// The format a figure file's name asks for by its extension: ".svg", ".pdf"
// or ".png", in any case. None for any other name.
std::optional<Format> FormatOf(std::string_view path);
inline bool IsFigureName(std::string_view path) { return FormatOf(path).has_value(); }

// Whether this build writes figures of `format`: SVG everywhere, PDF and
// PNG where graph-viewer is, that is not on Windows. When it does not, `why`
// says so, for a program that refuses such a name before its run.
[[nodiscard]] bool CanWrite(Format format, std::string& why);

// Writes the figure of `data` to `path` in the format of its extension.
// SVG: 1.1, text as text, the same bytes on every run and every platform.
// PDF: dated SOURCE_DATE_EPOCH when that is set, otherwise 1970-01-01, so
// its bytes are the same on every run too. PNG: twice the page's size in
// pixels (192 dpi), on white.
//
// The file is opened only once its bytes are made, and is written as
// rt::WriteOutputFile writes: created, or an existing regular file replaced
// in place, a device or pipe written as it is; a file this call did not
// create is never removed. On a failure `note` is one line naming the file
// and the reason, "cannot write the figure PATH: REASON", for the caller to
// report: the call itself writes nothing to standard error. A figure made
// larger than `data` asks for, since its text would be smaller than 7 pt,
// is written, and `note` says so in one line, "the figure PATH is W × H mm,
// the least that holds its text at 7 pt"; otherwise `note` is left empty.
[[nodiscard]] bool WriteFigure(const FigureData& data, const std::string& path, std::string& note);

}  // namespace fig
