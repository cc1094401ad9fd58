// The shared libraries of the viewer (SDL2, libchafa, libpng, cairo), loaded
// with dlopen when they are first needed. Their functions are looked up by
// name into a table, a struct of function pointers whose types come from
// the library's own header declarations; only the headers are used at build
// time. A library that is loaded stays loaded: those the viewer uses (and
// the display libraries they bring in) are not made to be unloaded.
#pragma once

#include <dlfcn.h>

#include "runtime/message.h"

namespace viewer {

class DynamicLibrary {
 public:
  // Opens the library `soname`; false with the loader's reason in `why`.
  [[nodiscard]] bool Open(const char* soname, rt::Message& why) {
    soname_ = soname;
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle_ != nullptr) return true;
    const char* error = dlerror();
    why.Append(error != nullptr ? error : soname).Append(error != nullptr ? "" : " cannot be loaded");
    return false;
  }
  // Opens the library only when the process has loaded it already (another
  // library brought it in); false otherwise.
  [[nodiscard]] bool OpenIfLoaded(const char* soname) {
    soname_ = soname;
    handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    return handle_ != nullptr;
  }

  // Looks the function `name` up into `function`; a name the library lacks
  // leaves it null, and the first such name is kept for AllFound.
  template <typename Function>
  void Find(Function& function, const char* name) {
    void* symbol = dlsym(handle_, name);
    if (symbol == nullptr && missing_ == nullptr) missing_ = name;
    function = reinterpret_cast<Function>(symbol);
  }
  // True when every function looked up was found; otherwise `why` says the
  // first one the library lacks.
  [[nodiscard]] bool AllFound(rt::Message& why) const {
    if (missing_ == nullptr) return true;
    why.Append(soname_).Append(" has no ").Append(missing_);
    return false;
  }
  // Closes the library again, after a function was not found.
  void Close() {
    if (handle_ != nullptr) dlclose(handle_);
    handle_ = nullptr;
  }

 private:
  void* handle_ = nullptr;
  const char* soname_ = "";
  const char* missing_ = nullptr;
};

// The table of functions `Table` of the library `soname`, loaded at the
// first call: `bind(library, table)` looks every function up with
// library.Find. Every later call gives the first one's outcome again: the
// table, or null with the reason (the library could not be loaded, or lacks
// a function) in `why`.
template <typename Table, typename Bind>
const Table* LoadOnce(const char* soname, Bind bind, rt::Message& why) {
  // Plain flags rather than a static with an initialiser, whose guard would
  // bring in parts of the C++ runtime that need more than the C library.
  static Table table{};
  static rt::Message failure;
  static bool tried = false;
  static bool loaded = false;
  if (!tried) {
    tried = true;
    DynamicLibrary library;
    loaded = library.Open(soname, failure);
    if (loaded) {
      bind(library, table);
      loaded = library.AllFound(failure);
    }
    if (!loaded) {
      library.Close();
      table = {};
    }
  }
  if (loaded) return &table;
  why.Append(failure.View());
  return nullptr;
}

}  // namespace viewer
