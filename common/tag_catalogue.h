#pragma once
#include "host/data/connection.h"

namespace zefra {

// The built-in tag kinds every site starts with: one ControlsClass row per
// kind, naming the class and method that render it. The page runner finds a
// tag's renderer through these rows; extension tags add their own.
// Runs on the caller's connection and thread, as one transaction.
void SeedTagCatalogue(host::Connection& connection);

}  // namespace zefra
