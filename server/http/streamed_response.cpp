/*
 * Sends each flushed piece through the stream, converted to CP936, making the head once before the
 * first; a refused write throws ResponseEnd.
 */
#include "server/http/streamed_response.h"

#include "host/log.h"
#include "host/text.h"

namespace zefra::server {

void StreamedResponse::onFlush(std::string_view pending) {
  if (!begun_) {
    begun_ = true;
    beginHead_();
  }
  if (!out_.Write(text::ToCp936(pending))) {
    host::Log(host::LogLevel::kInfo, "streamed page ended: nobody reads it any more");
    throw host::ResponseEnd{};
  }
}

}  // namespace zefra::server
