#include <cstring>

#include "figure/render.h"
#include "runtime/reason.h"
#include "runtime/writeall.h"
#include "viewer/client.h"

namespace fig {
namespace {

// A viewer started for one figure, ended on every way out.
class FigureViewer {
 public:
  FigureViewer() = default;
  FigureViewer(const FigureViewer&) = delete;
  FigureViewer& operator=(const FigureViewer&) = delete;
  ~FigureViewer() { process_.Stop(); }
  viewer::Client& operator*() { return process_; }
  viewer::Client* operator->() { return &process_; }

 private:
  viewer::Client process_;
};

}  // namespace

bool CanDraw(std::string&) { return true; }

bool WriteDrawnFile(std::string_view flat, const char* path, std::string& why) {
  if (flat.size() > viewer::kFigureRoom) {
    why = "the figure is too large for the viewer";
    return false;
  }
  FigureViewer process;
  rt::Message failure;
  if (!process->Start(viewer::Client::Mode::kForFigure, failure)) {
    why = failure.View();
    return false;
  }
  // The list goes in through the shared memory, and the file's bytes come
  // back in its place.
  std::memcpy(process->Room(), flat.data(), flat.size());
  viewer::Packet request{};
  request.kind = viewer::Kind::kFigure;
  request.size = flat.size();
  const std::size_t size = process->Request(request, failure);
  if (size == 0) {
    why = failure.View();
    return false;
  }
  const rt::SystemError error = rt::WriteOutputFile(path, process->Reply(size));
  if (error) why = rt::ReasonOf(error.number);
  return !error;
}

}  // namespace fig
