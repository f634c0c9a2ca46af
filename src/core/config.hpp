// The configuration records, the shared AppState with its lock, and config.json: where it lives,
// how it is read (strictly) and written (pretty-printed, replaced atomically).
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quivo {

struct AppHandle;

enum class Theme : std::uint8_t { Dark, Light, System };

// "dark", "light" or "system".
std::string_view theme_id(Theme theme);

struct Shortcuts {
  std::string toggle_box = "Alt+Space";  // JSON key toggleBox

  friend bool operator==(const Shortcuts&, const Shortcuts&) = default;
};

struct GeneralConfig {
  bool auto_start = true;                   // autoStart
  std::optional<std::string> locale;        // locale, omitted from the JSON when absent
  Theme theme = Theme::Dark;                // theme
  std::vector<std::string> blacklist_dirs;  // blacklistDirs
  std::vector<std::string> search_paths;    // searchPaths

  friend bool operator==(const GeneralConfig&, const GeneralConfig&) = default;
};

struct AppConfig {
  std::uint32_t config_version = 1;  // configVersion
  Shortcuts shortcuts;
  GeneralConfig general;

  friend bool operator==(const AppConfig&, const AppConfig&) = default;
};

// A deep copy with its own texts and lists.
GeneralConfig clone_general_config(const GeneralConfig& general);

class AppState;

// Exclusive access to the configuration in AppState; the lock is released when the guard goes
// away. A guard destroyed while an exception unwinds its holder marks the lock poisoned.
class StateGuard {
 public:
  StateGuard(StateGuard&& other) noexcept;
  StateGuard& operator=(StateGuard&&) = delete;
  StateGuard(const StateGuard&) = delete;
  ~StateGuard();

  AppConfig& app_config() { return *config_; }
  AppConfig* operator->() { return config_; }
  AppConfig& operator*() { return *config_; }

  // Whether the lock carried the poisoned mark when this guard took it.
  bool was_poisoned() const { return was_poisoned_; }

  // Releases the lock before the guard goes away.
  void unlock();

 private:
  friend class AppState;
  explicit StateGuard(AppState& state);

  AppState* state_;
  AppConfig* config_;
  std::unique_lock<std::mutex> lock_;
  int uncaught_at_start_;
  bool was_poisoned_;
};

// The one shared state of the process: a lock (not re-entrant) around the current AppConfig.
class AppState {
 public:
  explicit AppState(AppConfig config = {}) : app_config_(std::move(config)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Takes the lock directly, without the warning of lock_state; the caller decides what a
  // poisoned lock means (the index watcher ends its thread).
  StateGuard lock() { return StateGuard(*this); }

  // The poisoned mark: set when a holder released the lock while unwinding from an error;
  // never cleared.
  bool poisoned() const { return poisoned_.load(std::memory_order_acquire); }

 private:
  friend class StateGuard;
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  AppConfig app_config_;
};

// Takes the state lock, waiting as long as another thread holds it. A poisoned lock is taken over
// with the warning "Mutex was poisoned, recovering". Never fails.
StateGuard lock_state(AppState& state);

// Reads a whole config.json text by the reading rules. The error reads
// "<description> at line L column C".
Result<AppConfig> read_app_config(std::string_view text);

// Readers of the records given as JSON values (the arguments of save_general and save_shortcuts),
// by the same rules. The error's description carries no position.
Result<Shortcuts> deserialize_shortcuts(const nlohmann::json& value);
Result<GeneralConfig> deserialize_general_config(const nlohmann::json& value);

// config.json's layout: two-space indentation, no final line break.
std::string write_config_pretty(const AppConfig& config);
// The same keys and values as compact JSON (the answer of get_config).
std::string write_config_compact(const AppConfig& config);

// The full path of config.json in the per-user configuration folder; creates the folder (a failure
// is ignored). Raises FatalError "failed to get config dir" when the folder is unknown.
std::filesystem::path config_path(const AppHandle& app);

// Reads config.json once; the defaults when it is missing, unreadable, not UTF-8 or invalid (the
// last with the warning "Config file invalid ({}), using defaults"). Never writes.
AppConfig load_config(const AppHandle& app);

// Writes the configuration to config.json atomically (config.json.tmp, flush, rename). Failures
// are logged, and the error says why the file does not hold `config` (the save commands report
// that it was not saved).
Result<void> save_config(const AppHandle& app, const AppConfig& config);

}  // namespace quivo
