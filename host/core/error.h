#pragma once
#include <stdexcept>
#include <string>

namespace zefra {

// A failure the caller can report: database driver messages, type mismatches, bad names.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A conversion the script host would have refused ("Type mismatch").
class TypeMismatch : public Error {
 public:
  explicit TypeMismatch(const std::string& what);
};

// A property or method name that a component does not have.
class UnknownMember : public Error {
 public:
  UnknownMember(const std::string& className, const std::string& member);
};

}  // namespace zefra
