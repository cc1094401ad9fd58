// Figures drawn with cairo: a figure's display list, in its flat form
// (display_list.h), made into a PDF or PNG file. cairo is loaded when it is
// first needed.
#pragma once

#include <cstddef>

#include "runtime/message.h"

namespace viewer {

// Loads cairo; false with `why` when it cannot be had.
[[nodiscard]] bool LoadCairo(rt::Message& why);

// Draws the figure whose flat form is the first `size` bytes of `buffer` and
// puts the file it asks for in their place; returns the file's size, or 0
// with `why` when the list is damaged, cairo fails or the file does not fit
// in `capacity` bytes.
[[nodiscard]] std::size_t DrawFigure(char* buffer, std::size_t size, std::size_t capacity, rt::Message& why);

}  // namespace viewer
