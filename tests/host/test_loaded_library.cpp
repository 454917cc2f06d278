// Libraries opened when first needed: their functions are called through the
// pointers resolved, and a missing library or function is an error naming it.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "host/core/error.h"
#include "host/loaded_library.h"

namespace zefra::host {
namespace {

TEST(LoadedLibrary, ResolvedFunctionsAreTheLibrarysOwn) {
  const LoadedLibrary math("libm.so.6");
  double (*hypotenuse)(double, double) = nullptr;
  math.Resolve("hypot", hypotenuse);
  ASSERT_NE(hypotenuse, nullptr);
  EXPECT_EQ(hypotenuse(3, 4), 5);
}

TEST(LoadedLibrary, AMissingLibraryOrFunctionIsAnErrorNamingIt) {
  try {
    LoadedLibrary missing("libzefra-no-such-library.so.1");
    FAIL() << "a missing library was opened";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("libzefra-no-such-library.so.1"), std::string::npos) << e.what();
  }
  const LoadedLibrary math("libm.so.6");
  std::size_t (*nothing)() = nullptr;
  try {
    math.Resolve("zefra_no_such_function", nothing);
    FAIL() << "a missing function was resolved";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "libm.so.6 has no zefra_no_such_function");
  }
  EXPECT_EQ(nothing, nullptr);
}

}  // namespace
}  // namespace zefra::host
