// In-memory stand-ins for the platform services. They record what was asked of them and never
// start a process or open an address.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/autostart.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

namespace quivo::fixtures {

// The variables are fixed at construction and there is no setter, so get() can be called from
// several threads without the mutex that the other fakes here need.
class FakeEnvironment final : public platform::Environment {
 public:
  FakeEnvironment() = default;
  explicit FakeEnvironment(std::map<std::string, std::string> values)
      : values_(std::move(values)) {}
  // An unset variable and an empty one stay distinct: with {"A", ""} in the map, "A" gives an
  // empty string and "B" gives nullopt.
  std::optional<std::string> get(std::string_view name) const override {
    const auto it = values_.find(std::string(name));
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

// Records every call. `spawn` fails for the programs in `unstartable`; `start` fails when
// `start_error` is set.
class FakeLauncher final : public platform::ProcessLauncher {
 public:
  // The call is recorded before the outcome is decided, so refused programs are listed too: with
  // `unstartable` = {"a"}, spawn("a") returns an error and spawned() is still {"a"}.
  Result<void> spawn(const std::string& program) const override {
    std::lock_guard lock(mutex_);
    spawned_.push_back(program);
    for (const auto& p : unstartable) {
      if (p == program) return Error{"cannot start " + program};
    }
    return {};
  }
  Result<void> start(const std::string& target) const override {
    std::lock_guard lock(mutex_);
    started_.push_back(target);
    if (start_error) return Error{*start_error};
    return {};
  }
  // Returns a copy made under the lock, so a test can go through it while other threads keep
  // spawning.
  std::vector<std::string> spawned() const {
    std::lock_guard lock(mutex_);
    return spawned_;
  }
  std::vector<std::string> started() const {
    std::lock_guard lock(mutex_);
    return started_;
  }

  // The mutex does not cover a test's own writes to these public settings: fill them in before
  // another thread can call the launcher.
  std::vector<std::string> unstartable;
  std::optional<std::string> start_error;

 private:
  // The interface's methods are const, so whatever they record has to be mutable.
  mutable std::mutex mutex_;
  mutable std::vector<std::string> spawned_;
  mutable std::vector<std::string> started_;
};

class FakeUrlOpener final : public platform::UrlOpener {
 public:
  Result<void> open(const std::string& url) const override {
    std::lock_guard lock(mutex_);
    opened_.push_back(url);
    if (error) return Error{*error};
    return {};
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
  }

  // While set, open() fails with this text, yet the URL is still added to opened().
  std::optional<std::string> error;

 private:
  mutable std::mutex mutex_;
  mutable std::vector<std::string> opened_;
};

// A registration flag with scripted failures. Each query takes the next scripted answer when
// one is queued (nullopt meaning a failed query), else reports the flag.
class FakeAutostart final : public platform::AutostartService {
 public:
  explicit FakeAutostart(bool enabled = false) : enabled_(enabled) {}
  std::optional<bool> is_enabled() const override {
    std::lock_guard lock(mutex_);
    calls_.push_back("query");
    // A scripted answer leaves the flag untouched. With the flag false and {nullopt, true} queued,
    // three queries give nullopt, true and then false.
    if (!query_answers.empty()) {
      const auto answer = query_answers.front();
      query_answers.pop_front();
      return answer;
    }
    return enabled_;
  }
  Result<void> enable() const override {
    std::lock_guard lock(mutex_);
    calls_.push_back("enable");
    // A scripted failure returns before the flag is set, so a failed enable() leaves the
    // registration as it was; disable() works the same way.
    if (enable_error) return Error{*enable_error};
    enabled_ = true;
    return {};
  }
  Result<void> disable() const override {
    std::lock_guard lock(mutex_);
    calls_.push_back("disable");
    if (disable_error) return Error{*disable_error};
    enabled_ = false;
    return {};
  }
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Reads the flag itself: unlike is_enabled(), it uses up no scripted answer and adds no "query"
  // to calls().
  bool enabled() const {
    std::lock_guard lock(mutex_);
    return enabled_;
  }

  // Mutable because the const is_enabled() pops the answer it hands out.
  mutable std::deque<std::optional<bool>> query_answers;
  std::optional<std::string> enable_error;
  std::optional<std::string> disable_error;

 private:
  mutable std::mutex mutex_;
  mutable bool enabled_;
  // One list for all three operations, so that a test can check their order, such as a query after
  // an enable.
  mutable std::vector<std::string> calls_;
};

}  // namespace quivo::fixtures
