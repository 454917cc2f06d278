/*
 * Looks up component members by name and keeps each library's list of creatable classes. A table
 * stores members in a vector in declaration order, with an index from lower-cased name to
 * position; get, put and call go through the object's table and throw UnknownMember when the name
 * or the needed accessor is missing. LocalComponents maps lower-cased ProgIDs to the spelling
 * given and a factory.
 */
#include "host/core/dispatch.h"

namespace zefra {

void RequireAtMost(std::span<Variant> args, std::size_t count, std::string_view member) {
  // For example, three arguments for a member taking two throw "too many arguments for X (takes
  // 2)".
  if (args.size() > count) {
    throw Error("too many arguments for " + std::string(member) + " (takes " + std::to_string(count) + ")");
  }
}

const DispatchTable::Member* DispatchTable::find(std::string_view name) const {
  auto it = index_.find(ToLowerAscii(name));
  // The returned pointer points into members_, which stays valid because a table is not added to
  // once built.
  return it == index_.end() ? nullptr : &members_[it->second];
}

DispatchTable::Member& DispatchTable::add(std::string name) {
  auto key = ToLowerAscii(name);
  auto it = index_.find(key);
  // Adding a name again, in any case, returns the existing entry with its first spelling, so
  // further accessors fill in one member rather than a second.
  if (it != index_.end()) return members_[it->second];
  index_.emplace(std::move(key), members_.size());
  members_.push_back(Member{std::move(name), nullptr, nullptr, nullptr});
  return members_.back();
}

std::vector<std::string> DispatchTable::propertyNames() const {
  std::vector<std::string> names;
  for (const auto& m : members_) {
    if (m.get) names.push_back(m.name);
  }
  return names;
}

Variant Dispatchable::get(std::string_view name) {
  const auto* m = dispatchTable().find(name);
  if (!m || !m->get) throw UnknownMember(dispatchTable().className(), std::string(name));
  return m->get(*this);
}

void Dispatchable::put(std::string_view name, const Variant& value) {
  const auto* m = dispatchTable().find(name);
  if (!m || !m->set) throw UnknownMember(dispatchTable().className(), std::string(name));
  m->set(*this, value);
}

Variant Dispatchable::call(std::string_view name, std::span<Variant> args) {
  const auto* m = dispatchTable().find(name);
  if (m && m->call) return m->call(*this, args);
  // A property read with no arguments is also a call, as the host allowed.
  if (m && m->get && args.empty()) return m->get(*this);
  throw UnknownMember(dispatchTable().className(), std::string(name));
}

bool Dispatchable::hasProperty(std::string_view name) const {
  const auto* m = dispatchTable().find(name);
  // Only a setter counts, so a read-only property reports false here even though get works.
  return m && m->set;
}

bool Dispatchable::hasMethod(std::string_view name) const {
  const auto* m = dispatchTable().find(name);
  return m && m->call;
}

LocalComponents& LocalComponents::instance() {
  static LocalComponents components;
  return components;
}

void LocalComponents::add(std::string progId, Factory factory) {
  auto key = ToLowerAscii(progId);
  // Registering the same id again in any case replaces both the factory and the stored spelling.
  factories_[key] = {std::move(progId), std::move(factory)};
}

std::unique_ptr<Dispatchable> LocalComponents::create(std::string_view progId) const {
  auto it = factories_.find(ToLowerAscii(progId));
  if (it == factories_.end()) return nullptr;
  return it->second.second();
}

std::vector<std::string> LocalComponents::progIds() const {
  std::vector<std::string> ids;
  // Ids come out in hash-map order, not in the order they were added.
  for (const auto& [key, entry] : factories_) ids.push_back(entry.first);
  return ids;
}

}  // namespace zefra
