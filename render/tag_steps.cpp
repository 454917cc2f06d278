/*
 * Logs a skipped step as a warning naming the tag method, the step and the failure's message.
 */
#include "render/tag_steps.h"

#include "host/log.h"

namespace zefra {

void TagSteps::Skipped(std::string_view step, const std::exception& error) const {
  host::Log(host::LogLevel::kWarning, method_ + ": step \"" + std::string(step) + "\" skipped: " + error.what());
}

}  // namespace zefra
