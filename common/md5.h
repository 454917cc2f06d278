#pragma once
#include <string>
#include <string_view>

#include "host/core/dispatch.h"

namespace zefra {

// MD5 digests of passwords, as the stored designer and member passwords were
// made: over the GB2312 code-page bytes of the text, written as 32 lower-case
// hexadecimal digits. Pages reach the digest as the method "Md5".
// Stateless: any thread may use it.
class Md5 : public Dispatchable {
 public:
  const DispatchTable& dispatchTable() const override;

  // The method "Md5": the digest of the text of `sMessage`, which stays unchanged.
  Variant Digest(const Variant& sMessage);

  // The digest of a UTF-8 text, for the engine's own password checks.
  static std::string HexDigest(std::string_view text);
  // The bytes the digest is taken over: a character that is double-byte in
  // CP936 gives its two bytes, any other the low byte of each UTF-16 unit.
  static std::string MessageBytes(std::string_view text);
  // Standard MD5 (RFC 1321) of raw bytes, lower-case hexadecimal.
  static std::string HexDigestOfBytes(std::string_view bytes);
};

}  // namespace zefra
