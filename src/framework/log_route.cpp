/*
 * Keeps the logger the program chose and feeds GLib's structured log records into it. The writer
 * function asks for the logger anew for each record, so a logger set after the route was installed
 * still takes effect. One mutex guards the choice, as records and set_logger calls can come from
 * different threads.
 */
#include "framework/log_route.hpp"

#include <glib.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "framework/logging.hpp"

namespace quivo::fw::detail {

namespace {
std::mutex chosen_mutex;
std::shared_ptr<spdlog::logger> chosen;
}  // namespace

std::shared_ptr<spdlog::logger> logger() {
  std::lock_guard lock(chosen_mutex);
  // Returns an owning copy, so the logger stays alive for the caller even if set_logger replaces
  // it meanwhile.
  return chosen ? chosen : spdlog::default_logger();
}

void flush_logs() {
  // Flushed separately because the chosen logger need not be in spdlog's registry, which apply_all
  // walks.
  logger()->flush();
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& l) { l->flush(); });
  std::fflush(nullptr);
}

namespace {

spdlog::level::level_enum level_of(GLogLevelFlags flags) {
  // Tests single bits, most severe first, because the flags may also carry others such as the
  // fatal flag.
  if (flags & G_LOG_LEVEL_ERROR) return spdlog::level::critical;
  if (flags & G_LOG_LEVEL_CRITICAL) return spdlog::level::err;
  if (flags & G_LOG_LEVEL_WARNING) return spdlog::level::warn;
  if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return spdlog::level::info;
  return spdlog::level::debug;
}

GLogWriterOutput write_record(GLogLevelFlags flags, const GLogField* fields, gsize n_fields,
                              gpointer /*data*/) {
  std::string domain;
  std::string message;
  for (gsize i = 0; i < n_fields; ++i) {
    const GLogField& f = fields[i];
    if (!f.value) continue;
    const std::string_view key(f.key);
    const auto text = [&] {
      // A negative length marks a null-terminated string; otherwise the length counts bytes and no
      // terminator may be assumed.
      return f.length < 0 ? std::string(static_cast<const char*>(f.value))
                          : std::string(static_cast<const char*>(f.value), f.length);
    };
    if (key == "MESSAGE") {
      message = text();
    } else if (key == "GLIB_DOMAIN") {
      domain = text();
    }
  }
  try {
    auto log = logger();
    const auto level = level_of(flags);
    if (log->should_log(level)) {
      if (domain.empty()) {
        // The message is an argument, not the format, so braces in it are harmless.
        log->log(level, "{}", message);
      } else {
        log->log(level, "{}: {}", domain, message);
      }
    }
  } catch (...) {
    // A failing sink must not take GLib down with it.
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

void route_glib_log() {
  static std::once_flag once;
  // GLib accepts a writer function only once per process, hence the once flag for repeated builds.
  std::call_once(once, [] { g_log_set_writer_func(write_record, nullptr, nullptr); });
}

}  // namespace quivo::fw::detail

namespace quivo::fw {

void set_logger(std::shared_ptr<spdlog::logger> logger) {
  std::lock_guard lock(detail::chosen_mutex);
  detail::chosen = std::move(logger);
}

}  // namespace quivo::fw
