// What one call of lamspec is asked to do, read from its command line with
// the options' table (options/options.h), and the checks that are the
// program's own: the figure's format, and no file the run writes taking the
// place of another it reads or writes. Bad values are refused before
// anything starts, with one line on standard error and exit code 64.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "options/options.h"

namespace lamspec {

using options::Setup;

// The files the run makes (ResultFiles bits): the four result files, or
// with measured points of one's own only model3.dat; and the summary.
unsigned ResultFilesOf(const options::Setup& setup);

// Every file the run writes, by path: the result files it makes, then the
// figure. Nothing else the run writes (the drawing trace, the screenshot)
// nor the files it reads may be one of them.
std::vector<std::string> FilesWritten(const options::Setup& setup);
// Every file the run reads, by path: the measured points (not standard
// input) and a line table of one's own.
std::vector<std::string> FilesRead(const options::Setup& setup);

// The command line read into a setup. Answers --help (with the text
// `help` makes) and --version, refuses bad options and values (exit code
// 64), files the run writes that would take the place of another it reads
// or writes, and, for a run that draws, a GRAPH_DRIVER the graphics do not
// know. Creates nothing. Returns only for a run.
options::Setup ReadSetup(int argc, const char* const* argv, std::string (*help)());

// The output folder, parents too, made when it is missing, or refused as a
// bad --outdir: the last check before a run creates its files, once every
// other check (the points file read, the settings) has been made.
void MakeOutputFolder(const options::Setup& setup);

}  // namespace lamspec
