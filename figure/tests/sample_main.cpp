// figure_sample FOLDER: writes the tests' sample figure there as
// sample.svg, sample.pdf and sample.png, to look at, and to make the golden
// SVG afresh after a deliberate change of the layout.
#include <cstdio>
#include <string>

#include "figure/figure.h"
#include "figure/tests/sample.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: figure_sample FOLDER\n", stderr);
    return 2;
  }
  const fig::FigureData data = fig::testing::SampleFigure();
  int failures = 0;
  for (const char* name : {"sample.svg", "sample.pdf", "sample.png"}) {
    std::string note;
    if (!fig::WriteFigure(data, std::string(argv[1]) + "/" + name, note)) {
      std::fprintf(stderr, "%s\n", note.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}
