#include <cstring>

#include "figure/render.h"
#include "graphics/viewer_process.h"
#include "runtime/writeall.h"

namespace fig {
namespace {

// A viewer started for one figure, ended on every way out.
class FigureViewer {
 public:
  FigureViewer() = default;
  FigureViewer(const FigureViewer&) = delete;
  FigureViewer& operator=(const FigureViewer&) = delete;
  ~FigureViewer() { process_.Stop(); }
  graph::ViewerProcess& operator*() { return process_; }
  graph::ViewerProcess* operator->() { return &process_; }

 private:
  graph::ViewerProcess process_;
};

}  // namespace

bool CanDraw(std::string&) { return true; }

bool WriteDrawnFile(std::string_view flat, const char* path, std::string& why) {
  if (flat.size() > graph::viewer::kFigureRoom) {
    why = "the figure is too large for the viewer";
    return false;
  }
  FigureViewer viewer;
  graph::Message failure;
  if (!viewer->Start(graph::ViewerProcess::Mode::kForFigure, failure)) {
    why = failure.View();
    return false;
  }
  // The list goes in through the shared memory, and the file's bytes come
  // back in its place.
  std::memcpy(viewer->Room(), flat.data(), flat.size());
  graph::viewer::Packet request{};
  request.kind = graph::viewer::Kind::kFigure;
  request.size = flat.size();
  const std::size_t size = viewer->Request(request, failure);
  if (size == 0) {
    why = failure.View();
    return false;
  }
  const rt::SystemError error = rt::WriteOutputFile(path, viewer->Reply(size));
  if (error) why = std::strerror(error.number);
  return !error;
}

}  // namespace fig
