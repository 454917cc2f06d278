#pragma once
#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/core/error.h"
#include "host/core/variant.h"

namespace zefra {

// The members of a component class as the script host sees them: properties
// and methods by name, matched without regard to letter case. A class builds
// its table once (a function-local static) and never changes it, so every
// thread reads it freely.
class DispatchTable {
 public:
  using Getter = std::function<Variant(Dispatchable&)>;
  using Setter = std::function<void(Dispatchable&, const Variant&)>;
  // Arguments are passed by reference: a method may write back into them.
  using Method = std::function<Variant(Dispatchable&, std::span<Variant>)>;

  struct Member {
    std::string name;
    Getter get;
    Setter set;
    Method call;
  };

  explicit DispatchTable(std::string className) : className_(std::move(className)) {}

  const std::string& className() const { return className_; }
  const Member* find(std::string_view name) const;
  Member& add(std::string name);
  // Property names in declaration order.
  std::vector<std::string> propertyNames() const;

 private:
  std::string className_;
  std::vector<Member> members_;
  std::unordered_map<std::string, std::size_t> index_;  // lower-case name -> members_
};

// Base of every object reachable by name: components, connections, record sets.
// Objects are shared through ObjectPtr (std::shared_ptr); unless its class
// says otherwise an object serves one page, one thread at a time.
class Dispatchable : public std::enable_shared_from_this<Dispatchable> {
 public:
  virtual ~Dispatchable() = default;
  virtual const DispatchTable& dispatchTable() const = 0;
  // The text an object gives where text is asked of it (a field gives its value).
  virtual std::string defaultText() const { return {}; }

  Variant get(std::string_view name);
  void put(std::string_view name, const Variant& value);
  Variant call(std::string_view name, std::span<Variant> args);
  Variant call(std::string_view name, std::initializer_list<Variant> args) {
    std::vector<Variant> copy(args);
    return call(name, std::span<Variant>(copy));
  }
  bool hasProperty(std::string_view name) const;
  bool hasMethod(std::string_view name) const;
};

// Call arguments as the script host passes them: a caller may leave out
// trailing arguments, which then arrive empty; passing more than a member
// takes is an error that names the member.
void RequireAtMost(std::span<Variant> args, std::size_t count, std::string_view member);

// The argument at `i`, or an empty value where the caller passed fewer.
inline const Variant& ArgumentOrEmpty(std::span<Variant> args, std::size_t i) {
  static const Variant kMissing;
  return i < args.size() ? args[i] : kMissing;
}

// Copies of the arguments, padded with empty values to `N`.
template <std::size_t N>
std::array<Variant, N> PaddedArguments(std::span<Variant> args, std::string_view member) {
  RequireAtMost(args, N, member);
  std::array<Variant, N> padded;
  std::copy(args.begin(), args.end(), padded.begin());
  return padded;
}

namespace detail {

template <class A>
constexpr bool kVariantArg = std::is_same_v<A, const Variant&> || std::is_same_v<A, Variant&> ||
                             std::is_same_v<A, Variant>;

template <class T, class R, class... Args, std::size_t... I>
Variant Invoke(T& self, R (T::*fn)(Args...), std::span<Variant> args, std::index_sequence<I...>) {
  static_assert((kVariantArg<Args> && ...), "dispatched methods take Variant arguments");
  if constexpr (std::is_void_v<R>) {
    (self.*fn)(args[I]...);
    return Variant();
  } else {
    return Variant((self.*fn)(args[I]...));
  }
}

}  // namespace detail

// Builds the table of a class T from its members. Missing arguments arrive
// empty, as optional arguments did; surplus arguments are an error.
template <class T>
class DispatchBuilder {
 public:
  explicit DispatchBuilder(std::string className) : table_(std::move(className)) {}

  DispatchBuilder& property(std::string name, Variant T::*field) {
    auto& m = table_.add(std::move(name));
    m.get = [field](Dispatchable& o) { return static_cast<T&>(o).*field; };
    m.set = [field](Dispatchable& o, const Variant& v) { static_cast<T&>(o).*field = v; };
    return *this;
  }

  DispatchBuilder& property(std::string name, std::function<Variant(T&)> get,
                            std::function<void(T&, const Variant&)> set = nullptr) {
    auto& m = table_.add(std::move(name));
    m.get = [get](Dispatchable& o) { return get(static_cast<T&>(o)); };
    if (set) m.set = [set](Dispatchable& o, const Variant& v) { set(static_cast<T&>(o), v); };
    return *this;
  }

  template <class R, class... Args>
  DispatchBuilder& method(std::string name, R (T::*fn)(Args...)) {
    auto& m = table_.add(name);
    m.call = [fn, name](Dispatchable& o, std::span<Variant> args) -> Variant {
      RequireAtMost(args, sizeof...(Args), name);
      std::vector<Variant> padded;
      if (args.size() < sizeof...(Args)) {
        padded.assign(args.begin(), args.end());
        padded.resize(sizeof...(Args));
        Variant r = detail::Invoke(static_cast<T&>(o), fn, std::span<Variant>(padded),
                                   std::index_sequence_for<Args...>{});
        std::copy(padded.begin(), padded.begin() + static_cast<std::ptrdiff_t>(args.size()), args.begin());
        return r;
      }
      return detail::Invoke(static_cast<T&>(o), fn, args, std::index_sequence_for<Args...>{});
    };
    return *this;
  }

  // A method with any number of arguments.
  DispatchBuilder& method(std::string name, std::function<Variant(T&, std::span<Variant>)> fn) {
    auto& m = table_.add(std::move(name));
    m.call = [fn](Dispatchable& o, std::span<Variant> args) { return fn(static_cast<T&>(o), args); };
    return *this;
  }

  DispatchTable build() { return std::move(table_); }

 private:
  DispatchTable table_;
};

// A class whose members are spread over several source files: each file adds
// its group to the dispatch table through one of these, made at load time.
// The table is built on first use, after every group has registered.
template <class T>
class MemberGroup {
 public:
  using Adder = void (*)(DispatchBuilder<T>&);
  explicit MemberGroup(Adder adder) { Adders().push_back(adder); }
  static void AddAll(DispatchBuilder<T>& builder) {
    for (auto add : Adders()) add(builder);
  }

 private:
  static std::vector<Adder>& Adders() {
    static std::vector<Adder> adders;
    return adders;
  }
};

// The classes a library offers by programmatic name. Each library keeps its
// own list and exports zefra_create_component, which the registry calls after
// loading the library.
class LocalComponents {
 public:
  using Factory = std::function<std::unique_ptr<Dispatchable>()>;
  static LocalComponents& instance();
  void add(std::string progId, Factory factory);
  std::unique_ptr<Dispatchable> create(std::string_view progId) const;  // null when not offered here
  std::vector<std::string> progIds() const;

 private:
  std::unordered_map<std::string, std::pair<std::string, Factory>> factories_;  // lower-case id
};

struct ComponentRegistration {
  ComponentRegistration(std::string progId, LocalComponents::Factory factory) {
    LocalComponents::instance().add(std::move(progId), std::move(factory));
  }
};

}  // namespace zefra

// Registers class T of this library under a programmatic name.
#define ZEFRA_COMPONENT(T, progId)                                                     \
  static const ::zefra::ComponentRegistration zefraRegistration_##T(                   \
      progId, [] { return std::unique_ptr<::zefra::Dispatchable>(std::make_unique<T>()); })

// The entry point each component library exports. The caller owns the object
// and deletes it through its virtual destructor.
#define ZEFRA_EXPORT_COMPONENT_ENTRY()                                                 \
  extern "C" __attribute__((visibility("default"))) ::zefra::Dispatchable*              \
  zefra_create_component(const char* progId) {                                          \
    return ::zefra::LocalComponents::instance().create(progId).release();               \
  }
