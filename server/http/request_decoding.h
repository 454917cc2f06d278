#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/host_objects.h"

namespace zefra::server {

using Fields = std::vector<std::pair<std::string, std::string>>;
// The file parts of a multipart form, by field name (UTF-8).
using FileParts = std::vector<std::pair<std::string, host::PostedFile>>;

// Percent-decoding ("+" as a blank in forms) of the raw bytes.
std::string PercentDecode(std::string_view text, bool plusIsSpace);
// Percent-encoding of bytes for a header (Location, cookie names and values).
std::string PercentEncode(std::string_view bytes, bool keepPathCharacters);

// Fields of a query string or urlencoded body, decoded to UTF-8: CP936
// unless the request names UTF-8. At most `maxFields`; the rest is not read.
Fields ParseUrlEncoded(std::string_view text, bool utf8, std::size_t maxFields = SIZE_MAX);
// Fields of a multipart/form-data body; a file part gives its file name.
// With `files`, each file part also goes there with its bytes as sent (never
// converted); a file larger than `maxFileBytes` is marked tooLarge and its
// bytes are not copied.
Fields ParseMultipart(std::string_view body, std::string_view boundary, bool utf8, std::size_t maxFields = SIZE_MAX,
                      FileParts* files = nullptr, std::size_t maxFileBytes = SIZE_MAX);
// "multipart/form-data; boundary=..." -> the boundary; empty when none.
std::string BoundaryOf(std::string_view contentType);
bool NamesUtf8(std::string_view contentType);

// Cookie header pairs, names and values percent-decoded, as the browser sent them.
Fields ParseCookieHeader(std::string_view header);

}  // namespace zefra::server
