#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "host/core/dispatch.h"

namespace zefra::host {

// Creates a component by programmatic name ("zefraDll.WebFunction", "tarn.zipsvr"),
// without regard to letter case. Classes of the engine itself are found at once;
// for another library the part before the dot names it ("tarn" -> libtarn.so),
// which is loaded on first use from ZEFRA_COMPONENT_PATH, the folder of the
// running program, or the folder of this library.
// Throws zefra::Error naming the ProgID when no library offers it.
// Any thread may create objects; loading a library is done once, under a lock.
// The caller owns what it creates.
ObjectPtr CreateObject(std::string_view progId);

// Folders searched for component libraries, in order.
std::vector<std::string> ComponentSearchPath();

}  // namespace zefra::host
