# The programs compute in x87 80-bit extended precision, which is `long double`
# on x86-64 with GCC. Stop at configure time on any other platform.
include(CheckCXXSourceCompiles)
check_cxx_source_compiles([=[
#include <cfloat>
static_assert(LDBL_MANT_DIG == 64 && LDBL_MAX_EXP == 16384 && LDBL_MIN_EXP == -16381,
              "long double is not the x87 80-bit extended format");
#if !defined(__x86_64__) && !defined(__i386__)
#error "not an x86 processor"
#endif
int main() { return 0; }
]=] SUITE_HAVE_X87_EXTENDED)
if(NOT SUITE_HAVE_X87_EXTENDED)
  message(FATAL_ERROR
    "This compiler's long double is not the x87 80-bit extended format. "
    "Both programs depend on it for bit-exact results; build on x86-64 "
    "with GCC or Clang.")
endif()
