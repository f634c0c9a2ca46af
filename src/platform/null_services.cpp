/*
 * Supplies service objects that do nothing. Queries on the classes here answer with nullopt, false
 * or an empty list, and actions return an Error with a text instead of throwing. Callers obtain
 * the objects as interface pointers through the no_ functions, which all go through one template
 * that makes an object on first use and hands out further references to it afterwards.
 */
#include "platform/null_services.hpp"

#include "platform/autostart.hpp"
#include "platform/desktop_entries.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"
#include "platform/registry.hpp"
#include "platform/shortcut_file.hpp"

namespace quivo::platform {
namespace {

class NoEnvironment final : public Environment {
 public:
  std::optional<std::string> get(std::string_view) const override { return std::nullopt; }
};

class NoShortcuts final : public ShortcutReader {
 public:
  std::optional<std::string> target(const std::string&) const override { return std::nullopt; }
};

class NoDesktopEntries final : public DesktopEntries {
 public:
  // From an empty menu_entries alone, a caller could not tell a missing menu from one without
  // entries.
  bool available() const override { return false; }
  std::vector<DesktopEntry> menu_entries(const Environment&) const override { return {}; }
  std::optional<DesktopEntry> read(const std::string&, const Environment&) const override {
    return std::nullopt;
  }
  // The path goes into the text so that the failure tells which entry was asked for.
  Result<void> launch(const std::string& path) const override {
    return Error{path + ": desktop entries are not available"};
  }
};

class NoLauncher final : public ProcessLauncher {
 public:
  Result<void> spawn(const std::string&) const override { return Error{kText}; }
  Result<void> start(const std::string&) const override { return Error{kText}; }

 private:
  static constexpr const char* kText = "没有可用的程序启动服务";
};

class NoUrlOpener final : public UrlOpener {
 public:
  Result<void> open(const std::string&) const override { return Error{"没有可用的网址打开服务"}; }
};

class NoAutostart final : public AutostartService {
 public:
  bool available() const override { return false; }
  // nullopt rather than false: the state is unknown, which is not the same as switched off.
  std::optional<bool> is_enabled() const override { return std::nullopt; }
  Result<void> enable() const override { return Error{kText}; }
  Result<void> disable() const override { return Error{kText}; }

 private:
  static constexpr const char* kText = "start at logon is not available";
};

// One shared instance of each: they hold no state.
template <class Interface, class Null>
std::shared_ptr<Interface> shared() {
  // Each pair of template arguments has its own static: the first call makes the object, even when
  // several threads arrive at once, and the returned pointer shares ownership with it.
  static const auto instance = std::make_shared<Null>();
  return instance;
}

}  // namespace

std::shared_ptr<Environment> no_environment() {
  return shared<Environment, NoEnvironment>();
}
std::shared_ptr<Registry> no_registry() {
  return shared<Registry, NoRegistry>();
}
std::shared_ptr<ShortcutReader> no_shortcut_reader() {
  return shared<ShortcutReader, NoShortcuts>();
}
std::shared_ptr<DesktopEntries> no_desktop_entries() {
  return shared<DesktopEntries, NoDesktopEntries>();
}
std::shared_ptr<ProcessLauncher> no_launcher() {
  return shared<ProcessLauncher, NoLauncher>();
}
std::shared_ptr<UrlOpener> no_url_opener() {
  return shared<UrlOpener, NoUrlOpener>();
}
std::shared_ptr<AutostartService> no_autostart() {
  return shared<AutostartService, NoAutostart>();
}

}  // namespace quivo::platform
