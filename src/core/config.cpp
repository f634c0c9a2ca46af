#include "core/config.hpp"

#include <exception>
#include <system_error>

#include "core/app_handle.hpp"
#include "core/fatal_error.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/stored_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_read.hpp"
#include "platform/path_text.hpp"
#include "platform/utf8.hpp"

namespace quivo {

std::string_view theme_id(Theme theme) {
  switch (theme) {
    case Theme::Light:
      return "light";
    case Theme::System:
      return "system";
    case Theme::Dark:
      break;
  }
  return "dark";
}

GeneralConfig clone_general_config(const GeneralConfig& general) {
  return general;
}

// --- the state lock ---------------------------------------------------------------------------

StateGuard::StateGuard(AppState& state)
    : state_(&state),
      config_(&state.app_config_),
      lock_(state.mutex_),
      uncaught_at_start_(std::uncaught_exceptions()),
      was_poisoned_(state.poisoned()) {}

StateGuard::StateGuard(StateGuard&& other) noexcept
    : state_(other.state_),
      config_(other.config_),
      lock_(std::move(other.lock_)),
      uncaught_at_start_(other.uncaught_at_start_),
      was_poisoned_(other.was_poisoned_) {}

void StateGuard::unlock() {
  if (lock_.owns_lock()) lock_.unlock();
}

StateGuard::~StateGuard() {
  // A holder that is being unwound by an exception (a fatal error ending its thread) may have
  // left the configuration half-changed: mark the lock so that later holders know.
  if (lock_.owns_lock() && std::uncaught_exceptions() > uncaught_at_start_) {
    state_->poisoned_.store(true, std::memory_order_release);
  }
}

StateGuard lock_state(AppState& state) {
  StateGuard guard = state.lock();
  if (guard.was_poisoned()) log_for(kLogConfig).warn("Mutex was poisoned, recovering");
  return guard;
}

// --- writing ------------------------------------------------------------------------------------

namespace {

std::string write_config(const AppConfig& config, bool pretty) {
  JsonWriter out(pretty, 256);
  out.begin_object();
  out.key("configVersion").value(config.config_version);
  out.key("shortcuts").begin_object();
  out.key("toggleBox").value(config.shortcuts.toggle_box);
  out.end_object();
  const GeneralConfig& general = config.general;
  out.key("general").begin_object();
  out.key("autoStart").value(general.auto_start);
  if (general.locale) out.key("locale").value(*general.locale);
  out.key("theme").value(theme_id(general.theme));
  out.key("blacklistDirs").value(general.blacklist_dirs);
  out.key("searchPaths").value(general.search_paths);
  out.end_object();
  out.end_object();
  return std::move(out).text();
}

}  // namespace

std::string write_config_pretty(const AppConfig& config) {
  return write_config(config, true);
}

std::string write_config_compact(const AppConfig& config) {
  return write_config(config, false);
}

// --- the file -----------------------------------------------------------------------------------

std::filesystem::path config_path(const AppHandle& app) {
  if (!app.config_dir) throw FatalError("failed to get config dir");
  std::error_code ignored;
  std::filesystem::create_directories(*app.config_dir, ignored);
  return *app.config_dir / "config.json";
}

AppConfig load_config(const AppHandle& app) {
  const std::filesystem::path path = config_path(app);
  const auto read = platform::read_whole_file(path);
  if (!read || !*read) return AppConfig{};
  const std::string& text = **read;
  if (!platform::is_valid_utf8(text)) return AppConfig{};

  Result<AppConfig> config = read_app_config(text);
  if (!config) {
    log_for(kLogConfig).warn("Config file invalid ({}), using defaults", config.error());
    return AppConfig{};
  }
  if (config->config_version == 0) config->config_version = 1;
  return *std::move(config);
}

namespace {

// What a save finds at the file's place.
enum class Stored {
  kNothing,   // no file: nothing to keep
  kReadable,  // a configuration that loads
  kInvalid,   // a file that was read but is not UTF-8 or breaks a reading rule
};

// A save that left the file as it was: logged, and the reason answered.
Error not_written(std::string reason) {
  log_for(kLogConfig).warn("Failed to write config: {}", reason);
  return Error{std::move(reason)};
}

// Fails with the system's reason for a file that cannot be opened or read now: its content is
// unknown.
Result<Stored> look_at_stored(const std::filesystem::path& path) {
  const auto read = platform::read_whole_file(path);
  if (!read) return read.failure();
  if (!*read) return Stored::kNothing;
  const std::string& text = **read;
  return platform::is_valid_utf8(text) && read_app_config(text) ? Stored::kReadable
                                                                : Stored::kInvalid;
}

}  // namespace

Result<void> save_config(const AppHandle& app, const AppConfig& config) {
  // Writing into memory cannot fail for these records, so the serialisation warning never shows.
  const std::string text = write_config_pretty(config);
  const std::filesystem::path path = config_path(app);

  // One read-modify-write at a time across processes (the program, quivo-invoke): each writer
  // looks at what is stored and replaces it while no other writer can come in between.
  // Without the lock (its file cannot be made, so neither can the configuration) the save goes on
  // and reports its own failure.
  const auto lock = platform::FileLock::acquire(path);
  if (!lock) log_for(kLogConfig).debug("Config file not locked: {}", lock.error());

  // A file that cannot be read now (another program holding it, a folder in its place) may hold
  // the user's settings: nothing replaces it and nothing moves it.
  const Result<Stored> stored = look_at_stored(path);
  if (!stored) {
    return not_written("cannot read " + platform::path_to_text(path) + ": " + stored.error());
  }
  // Loading fell back to the defaults for a file it could not use; keep that file rather than
  // overwrite the user's settings with the defaults.
  if (*stored == Stored::kInvalid) {
    const auto backup = move_aside(path);
    if (!backup) {
      return not_written("cannot move the unreadable " + path.string() +
                         " aside: " + backup.error());
    }
    log_for(kLogConfig).warn("Unreadable config file moved to {}", backup->string());
  }
  // What saves killed before their rename left behind; only under the lock, while no other save
  // of this file is writing.
  if (lock) platform::remove_stale_temporaries(path);
  if (const auto written = platform::replace_file(path, text); !written.ok()) {
    return not_written(written.reason());
  }
  return {};
}

}  // namespace quivo
