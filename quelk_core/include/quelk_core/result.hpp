/*
 * Holds either a success value or an error in one variant; err() wraps an error so that the
 * converting constructor picks the error side, and Status is a Result whose success carries only
 * Unit. Check ok() before calling value() or error(), because std::get throws bad_variant_access
 * on the wrong side.
 */
#pragma once
// A value or an error record: failures are values in this program, never exceptions.

#include <type_traits>
#include <utility>
#include <variant>

namespace quelk {

template <class E>
struct Err {
  E error;
};
template <class E>
Err<std::decay_t<E>> err(E&& e) {
  return Err<std::decay_t<E>>{std::forward<E>(e)};
}

template <class T, class E>
class Result {
 public:
  // Implicit, so a function can return its plain value.
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  // Accepts any Err<G> that E can be built from, e.g. err("no file") gives Err<const char*>, which
  // becomes a std::string error.
  template <class G>
  Result(Err<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  // Called on an rvalue Result, this moves the value out.
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

// Result of an operation that gives nothing on success.
struct Unit {
  bool operator==(const Unit&) const = default;
};

template <class E>
using Status = Result<Unit, E>;

inline Unit ok_unit() { return Unit{}; }

}  // namespace quelk
