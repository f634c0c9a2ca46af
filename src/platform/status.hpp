// The outcome of a platform operation that yields no value: success, or an error text that can be
// shown to the user.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quivo::platform {

class [[nodiscard]] Status {
 public:
  static Status success() { return Status(std::nullopt); }
  static Status failure(std::string error) { return Status(std::move(error)); }

  bool ok() const { return !error_; }
  // The error text; empty on success.
  const std::string& error() const {
    static const std::string kNone;
    return error_ ? *error_ : kNone;
  }

 private:
  explicit Status(std::optional<std::string> error) : error_(std::move(error)) {}
  std::optional<std::string> error_;
};

}  // namespace quivo::platform
