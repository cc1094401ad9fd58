// Runs one way a program can meet the graphics library's failure behaviour,
// for the end-to-end tests:
//   graph_stop_check start-and-draw     InitGraph, then MoveTo(0, GetMaxY())
//   graph_stop_check draw-before-start  a drawing call before any InitGraph
//   graph_stop_check draw-after-close   InitGraph, CloseGraph, a drawing call
//   graph_stop_check stop-early         draws 3000 lines, then a run-time error
// Exit code 0 and "drawn" on standard output when the drawing went through.
#include <cstdint>
#include <cstring>

#include "graphics/graph.h"
#include "runtime/console.h"
#include "runtime/runerror.h"

int main(int argc, char** argv) {
  rt::console::Start();
  if (argc != 2) {
    static_cast<void>(
        rt::console::WriteLine("usage: graph_stop_check start-and-draw|draw-before-start|draw-after-close|stop-early"));
    return 2;
  }
  const char* mode_name = argv[1];
  std::int16_t driver = graph::kDetect, mode = 0;
  if (std::strcmp(mode_name, "draw-before-start") == 0) {
    graph::SetColor(14);
  } else if (std::strcmp(mode_name, "draw-after-close") == 0) {
    graph::InitGraph(driver, mode, "");
    graph::CloseGraph();
    graph::LineTo(10, 10);
  } else if (std::strcmp(mode_name, "stop-early") == 0) {
    graph::InitGraph(driver, mode, "");
    graph::MoveTo(0, graph::GetMaxY());
    for (int i = 0; i < 3000; ++i)
      graph::LineTo(static_cast<std::int16_t>(i % 640), static_cast<std::int16_t>(i % 480));
    rt::RunError(rt::kErrorDiskWrite, "write to lamspec.dat");
  } else if (std::strcmp(mode_name, "start-and-draw") == 0) {
    graph::InitGraph(driver, mode, "");
    graph::MoveTo(0, graph::GetMaxY());
    graph::LineTo(100, 100);
    graph::CloseGraph();
  } else {
    static_cast<void>(rt::console::WriteLine("unknown check"));
    return 2;
  }
  return rt::console::WriteLine("drawn") ? 1 : 0;
}
