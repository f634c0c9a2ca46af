/*
 * Gives each log target its own spdlog logger and sends them all through one shared
 * ForwardingSink, so the real output can be set or replaced while loggers are in use. log_for
 * creates loggers on demand and takes their level from the directives in the registry;
 * install_log_sink swaps directives and sink and updates the loggers that exist by then.
 * init_logging reads the environment and installs a sink for a C stream. The registry's mutex
 * guards its map and directives, while ForwardingSink has a lock of its own for the target.
 */
#include "core/logging.hpp"

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>

#include "platform/utf8.hpp"

namespace quivo {
namespace {

// The one sink every logger writes to. It forwards to the installed sink, or drops everything
// until one is installed.
class ForwardingSink final : public spdlog::sinks::sink {
 public:
  void log(const spdlog::details::log_msg& msg) override {
    std::shared_ptr<spdlog::sinks::sink> target;
    {
      // The lock covers only the copy of the pointer. The copy keeps the target alive if install
      // replaces it meanwhile, and a slow write does not hold up other threads here.
      std::lock_guard lock(mutex_);
      target = target_;
    }
    if (target) target->log(msg);
  }
  void flush() override {
    std::shared_ptr<spdlog::sinks::sink> target;
    {
      std::lock_guard lock(mutex_);
      target = target_;
    }
    if (target) target->flush();
  }
  // Layout belongs to the target, which install_log_sink gives its formatter, so pattern and
  // formatter calls on this forwarder have no effect.
  void set_pattern(const std::string&) override {}
  void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

  void install(std::shared_ptr<spdlog::sinks::sink> target) {
    std::lock_guard lock(mutex_);
    target_ = std::move(target);
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<spdlog::sinks::sink> target_;
};

// Writes formatted lines to a C stream, one fwrite and flush per event.
class StreamSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  // The stream is borrowed: it is not closed here and must stay open as long as the sink is used.
  explicit StreamSink(std::FILE* stream) : stream_(stream) {}

 protected:
  // base_sink calls this with its mutex held, so lines from several threads do not mix.
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    formatter_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
  }
  void flush_() override { std::fflush(stream_); }

 private:
  std::FILE* stream_;
};

class LineFormatter final : public spdlog::formatter {
 public:
  explicit LineFormatter(bool color) : color_(color) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    using namespace std::chrono;
    // Splits the time into whole seconds, the microseconds left over, and the day. For 86461.5 s
    // after the epoch, the day is 1970-01-02 and the rest is 00:01:01 with 500000 microseconds.
    const auto since_epoch = msg.time.time_since_epoch();
    const auto secs = duration_cast<seconds>(since_epoch);
    const auto micros = duration_cast<microseconds>(since_epoch - secs).count();
    const sys_days day = floor<days>(sys_seconds(secs));
    const year_month_day date(day);
    const hh_mm_ss time(sys_seconds(secs) - day);
    fmt::format_to(std::back_inserter(dest), "{}{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z{} ",
                   dim(), static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                   static_cast<unsigned>(date.day()), time.hours().count(), time.minutes().count(),
                   time.seconds().count(), micros, reset());
    // Names are padded on the left to five characters, so INFO and WARN line up with ERROR. The
    // colour codes stand outside the padded field and do not count towards its width.
    fmt::format_to(std::back_inserter(dest), "{}{:>5}{} ", level_color(msg.level),
                   log_level_name(msg.level), reset());
    fmt::format_to(std::back_inserter(dest), "{}{}:{} ", dim(),
                   std::string_view(msg.logger_name.data(), msg.logger_name.size()), reset());
    dest.append(msg.payload.data(), msg.payload.data() + msg.payload.size());
    dest.push_back('\n');
  }

  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<LineFormatter>(color_);
  }

 private:
  std::string_view level_color(spdlog::level::level_enum level) const {
    if (!color_) return "";
    switch (level) {
      case spdlog::level::trace:
        return "\x1b[35m";
      case spdlog::level::debug:
        return "\x1b[34m";
      case spdlog::level::info:
        return "\x1b[32m";
      case spdlog::level::warn:
        return "\x1b[33m";
      default:
        return "\x1b[31m";
    }
  }
  std::string_view dim() const { return color_ ? "\x1b[2m" : ""; }
  std::string_view reset() const { return color_ ? "\x1b[0m" : ""; }

  bool color_;
};

struct Registry {
  std::mutex mutex;
  // std::less<> lets log_for look up a string_view without building a string. Entries are never
  // erased, which keeps the references it returned valid.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  std::shared_ptr<ForwardingSink> sink = std::make_shared<ForwardingSink>();
  std::vector<LogDirective> directives;  // empty: nothing passes (also before installation)
  // Set by install_log_sink, so an init_logging that comes after a custom sink leaves that sink in
  // place.
  bool initialized = false;
};

// The instance is never deleted, so logging from destructors of static objects still finds it.
Registry& registry() {
  static Registry* instance = new Registry();  // lives until the process ends
  return *instance;
}

std::optional<spdlog::level::level_enum> parse_level(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower == "trace") return spdlog::level::trace;
  if (lower == "debug") return spdlog::level::debug;
  if (lower == "info") return spdlog::level::info;
  if (lower == "warn") return spdlog::level::warn;
  if (lower == "error") return spdlog::level::err;
  if (lower == "off") return spdlog::level::off;
  return std::nullopt;
}

bool valid_target(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == ':' || c == '-' || c == '.';
  });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

}  // namespace

// "quivo_lib::search=warn, info" gives two directives: warn for that target and info for the empty
// target, which matches everything. Blank parts, as in "info,,", are skipped, but one bad part
// rejects the whole text.
std::optional<std::vector<LogDirective>> parse_log_filter(std::string_view text) {
  std::vector<LogDirective> directives;
  if (text.empty()) return directives;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view part = trim(text.substr(0, comma));
    if (!part.empty()) {
      const std::size_t eq = part.find('=');
      if (eq == std::string_view::npos) {
        // The level is tried first, so "info" is never read as a target here. A word that is no
        // level, such as "warning", becomes a target with every level on.
        if (auto level = parse_level(part)) {
          directives.push_back({"", *level});
        } else if (valid_target(part)) {
          directives.push_back({std::string(part), spdlog::level::trace});
        } else {
          return std::nullopt;
        }
      } else {
        const std::string_view target = trim(part.substr(0, eq));
        // Only the first "=" splits the part: in "a=b=warn" the level text is "b=warn", which
        // fails.
        const auto level = parse_level(trim(part.substr(eq + 1)));
        if (!level || !valid_target(target)) return std::nullopt;
        directives.push_back({std::string(target), *level});
      }
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return directives;
}

spdlog::level::level_enum level_for_target(const std::vector<LogDirective>& directives,
                                           std::string_view target) {
  const LogDirective* best = nullptr;
  for (const auto& d : directives) {
    // The prefix must end at a module border: "quivo_lib" covers "quivo_lib::config" but not
    // "quivo_library". The size test comes first, so the final substr looks only at a name that is
    // longer than the prefix.
    const bool matches =
        d.target.empty() ||
        (target.substr(0, d.target.size()) == d.target &&
         (target.size() == d.target.size() || target.substr(d.target.size(), 2) == "::"));
    // With >= the later of two equally long targets wins: "info,debug" logs from debug.
    if (matches && (!best || d.target.size() >= best->target.size())) best = &d;
  }
  return best ? best->level : spdlog::level::off;
}

spdlog::logger& log_for(std::string_view target) {
  Registry& reg = registry();
  // Held over lookup and insertion, so two threads asking for a new target get the same logger.
  std::lock_guard lock(reg.mutex);
  auto it = reg.loggers.find(target);
  if (it == reg.loggers.end()) {
    auto logger = std::make_shared<spdlog::logger>(std::string(target), reg.sink);
    // Set before the logger enters the map, so no other thread meets it with spdlog's default
    // level. Before installation the directives are empty and this gives off.
    logger->set_level(level_for_target(reg.directives, target));
    it = reg.loggers.emplace(std::string(target), std::move(logger)).first;
  }
  return *it->second;
}

std::unique_ptr<spdlog::formatter> make_log_formatter(bool color) {
  return std::make_unique<LineFormatter>(color);
}

std::string_view log_level_name(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::trace:
      return "TRACE";
    case spdlog::level::debug:
      return "DEBUG";
    case spdlog::level::info:
      return "INFO";
    case spdlog::level::warn:
      return "WARN";
    case spdlog::level::err:
    case spdlog::level::critical:
      return "ERROR";
    default:
      return "";
  }
}

void install_log_sink(std::shared_ptr<spdlog::sinks::sink> sink,
                      std::vector<LogDirective> directives, bool color) {
  // Done before the sink is published, so no event reaches it with its earlier format.
  if (sink) sink->set_formatter(make_log_formatter(color));
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  reg.directives = std::move(directives);
  // Loggers keep their own copy of the level, so those already handed out must be set again.
  for (auto& [name, logger] : reg.loggers) {
    logger->set_level(level_for_target(reg.directives, name));
  }
  reg.sink->install(std::move(sink));
  reg.initialized = true;
}

void init_logging(std::FILE* stream) {
  {
    Registry& reg = registry();
    // Released at the end of this block because install_log_sink locks the same mutex, which is
    // not recursive; holding it would deadlock.
    std::lock_guard lock(reg.mutex);
    if (reg.initialized) return;
  }
  std::vector<LogDirective> directives{{"", spdlog::level::info}};
  if (const char* filter = std::getenv("QUIVO_LOG")) {
    // A filter that cannot be parsed leaves the default of info for every target, while a
    // QUIVO_LOG that is set but empty parses to no directives and silences the log.
    if (auto parsed = parse_log_filter(filter)) directives = *std::move(parsed);
  }
  const char* no_color = std::getenv("NO_COLOR");
  // Only emptiness and valid UTF-8 count, not the meaning: NO_COLOR=0 turns colours off too.
  const bool color = !(no_color && *no_color && platform::is_valid_utf8(no_color));
  install_log_sink(std::make_shared<StreamSink>(stream), std::move(directives), color);
}

}  // namespace quivo
