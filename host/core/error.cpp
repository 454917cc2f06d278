/*
 * Builds the messages of the two specific errors and passes each to Error.
 */
#include "host/core/error.h"

namespace zefra {

TypeMismatch::TypeMismatch(const std::string& what) : Error("Type mismatch: " + what) {}

UnknownMember::UnknownMember(const std::string& className, const std::string& member)
    : Error(className + " has no member named '" + member + "'") {}

}  // namespace zefra
