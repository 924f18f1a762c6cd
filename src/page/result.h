// How the library tells of a failure. A function that can fail for reasons of its
// own returns a Result: its value, or the kind of its failure, an enum that names
// each reason it knows (NumberError, QueryProblem). It makes no words: the front
// ends (the command line, the server, the explorer) make them from the kind, with
// the one function each kind has for that (NumberErrorText), so that a caller
// decides by the kind and never by searching a message, and every front end says
// the same thing the same way. A check with nothing to return gives the kind alone,
// with a kNone for "all right" (CheckQuery).
//
// A failure a person is told of is a Problem (page/problems.h): its kind and its
// arguments, the words of others (SQLite's, the system's) among them as a text
// ("reason") shown as it is. A function with nothing to return but its success
// returns a Result<Done, E>.
#pragma once

#include <utility>
#include <variant>

namespace zemtar {

// The value of a Result that tells only that all went well: return Done{};
struct Done {};

// The failure a Result is made from: return Failure{NumberError::kBeyond};
template <typename E>
struct Failure {
  E kind;
};
template <typename E>
Failure(E) -> Failure<E>;

// A value of type T, or the kind E of the failure that left none.
template <typename T, typename E>
class [[nodiscard]] Result {
 public:
  // Not explicit: a function returns its value, or a Failure, as its Result.
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure<E> failure) : state_(std::in_place_index<1>, std::move(failure.kind)) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // The value; only when there is one.
  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  T& operator*() & { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // The kind of failure; only when there is no value.
  const E& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

}  // namespace zemtar
