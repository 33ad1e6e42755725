#pragma once

// How a row or parameter record gives its fields to the statement runners (query.h): its
// Fields() returns Tie(field, ...), or TieAfter(base.Fields(), field, ...) for a row that
// joins columns to another record's.

#include <cstddef>
#include <type_traits>
#include <utility>

namespace norvessa::models {

// A record's fields as one closure over pointers to them: `Fields()(f)` calls f(fields...).
// A std::tie tuple was a chain of nested bases with constructors of their own for every
// record, which made over a third of the compile time of a unit that runs many statements;
// the closure is one flat object.
template <class... T>
constexpr auto Tie(T&... fields) {
  return [... p = &fields](auto&& f) -> decltype(auto) { return f(*p...); };
}

// The fields of `base` (another record's Tie), then `more`: a row that joins columns to a
// record's.
template <class Base, class... T>
constexpr auto TieAfter(Base base, T&... more) {
  return base([&](auto&... head) { return Tie(head..., more...); });
}

namespace detail {
struct CountFields {
  template <class... F>
  constexpr std::integral_constant<std::size_t, sizeof...(F)> operator()(F&...) const {
    return {};
  }
};
}  // namespace detail

// How many fields record R ties (R const for a parameter record's const Fields()).
template <class R>
inline constexpr std::size_t kFieldCount =
    decltype(std::declval<R&>().Fields()(detail::CountFields{}))::value;

// Field by field, a == b.
template <class R>
bool SameFields(R& a, R& b) {
  return a.Fields()([&](const auto&... x) {
    return b.Fields()([&](const auto&... y) { return ((x == y) && ...); });
  });
}

}  // namespace norvessa::models
