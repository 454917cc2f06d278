#pragma once
#include <string>
#include <string_view>

namespace zefra::server {

// The Content-Type of a site file by its extension; text files of a site are CP936.
std::string ContentTypeOf(std::string_view fileName);

}  // namespace zefra::server
