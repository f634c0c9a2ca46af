// The one way a fallible call reports its outcome, in every layer: a value or an error (a text,
// and the originating library's code where a caller acts on it), and Result<void> for a call
// without a value. Hand-written because the library's own type for this, std::expected, needs
// C++23 with the compilers the project builds with (Debian's g++ 12 and MinGW-w64 g++ 12 offer it
// only under -std=c++23), and the project is C++20.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace quivo {

// The error side of a Result: a text with its context, fit for a log line or a page's rejected
// Promise.
struct Error {
  std::string text;
  int code = 0;  // the originating library's code, when a caller acts on it (SQLite's result code)
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}      // NOLINT(google-explicit-constructor)
  Result(Error error) : v_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Throws std::logic_error when called on an error.
  T& value() & { return checked(); }
  const T& value() const& { return const_cast<Result*>(this)->checked(); }
  T&& value() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return value(); }

  // The error text; empty when ok().
  const std::string& error() const {
    static const std::string kNone;
    return ok() ? kNone : std::get<1>(v_).text;
  }
  // The error's code; 0 when ok() or when the error carries none.
  int code() const { return ok() ? 0 : std::get<1>(v_).code; }
  // The whole error, text and code, to pass on as another Result's; empty when ok().
  Error failure() const { return ok() ? Error{} : std::get<1>(v_); }

 private:
  T& checked() {
    if (!ok()) throw std::logic_error("Result holds an error: " + std::get<1>(v_).text);
    return std::get<0>(v_);
  }
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const {
    static const std::string kNone;
    return error_ ? error_->text : kNone;
  }
  int code() const { return error_ ? error_->code : 0; }
  Error failure() const { return error_.value_or(Error{}); }

 private:
  std::optional<Error> error_;
};

}  // namespace quivo
