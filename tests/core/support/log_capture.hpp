// Captures the log lines written while it exists (without colour codes), all levels from trace.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quivo::test {

struct LogLine {
  std::string level;   // "INFO", "WARN", ...
  std::string target;  // "quivo_lib::config"
  std::string message;
};

class LogCapture {
 public:
  // `filter` as QUIVO_LOG would hold it.
  explicit LogCapture(std::string_view filter = "trace");
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  ~LogCapture();

  std::vector<LogLine> lines() const;
  // The raw formatted lines.
  std::vector<std::string> raw() const;
  // How many lines carry exactly this message.
  std::size_t count(std::string_view message) const;

 private:
  struct State;
  friend class CaptureSink;
  std::shared_ptr<State> state_;
};

}  // namespace quivo::test
