#pragma once
#include <filesystem>

namespace zefra::testing {

// Marks the data folders of an installed tree (`share` is its share/zefra/),
// then checks that its program works on its own from another folder `work`:
// `zefra init --demo` there takes the installed demo template and files,
// `zefra serve` answers the demo's pages and the back office shows the
// installed page layout.
void ExpectDemoServedFromInstalledTree(const std::filesystem::path& program, const std::filesystem::path& share,
                                       const std::filesystem::path& work);

}  // namespace zefra::testing
