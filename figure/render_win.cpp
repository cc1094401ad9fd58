/*
 * Refuses every PDF or PNG request with one fixed reason, opening no file.
 */
#include "figure/render.h"

namespace fig {

bool CanDraw(std::string& why) {
  why = "PDF and PNG figures are not made on Windows; an .svg figure is";
  return false;
}

bool WriteDrawnFile(std::string_view, const char*, std::string& why) { return CanDraw(why); }

}  // namespace fig
