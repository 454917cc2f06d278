#pragma once
#include <string>
#include <string_view>

namespace zefra::host {

// The folder of the running program (empty when /proc cannot tell).
std::string ProgramFolder();

// A data folder that ships with the program ("demo/template"): the installed
// copy under the share folder beside the program's own when it is there, else
// `buildTreeFolder` (the copy in the source tree, for a program run from its build).
std::string DataFolder(std::string_view name, std::string_view buildTreeFolder);

}  // namespace zefra::host
