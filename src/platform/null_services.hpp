// The stand-in for each platform service that a system (or a test) does not have: it does
// nothing and answers "unavailable", so that a set of services is always complete and callers use
// every service without asking whether it is there. The services whose callers must tell "not
// there" from "failed" say so with available().
#pragma once

#include <memory>

namespace quivo::platform {

class AutostartService;
class DesktopEntries;
class Environment;
class ProcessLauncher;
class Registry;
class ShortcutReader;
class UrlOpener;

// No variable is set.
std::shared_ptr<Environment> no_environment();
// No key exists (NoRegistry).
std::shared_ptr<Registry> no_registry();
// No file is a shell link.
std::shared_ptr<ShortcutReader> no_shortcut_reader();
// No menu, no entry; not available().
std::shared_ptr<DesktopEntries> no_desktop_entries();
// Starts nothing: spawn and start fail with "没有可用的程序启动服务" (the text a launch answers
// after "启动失败: ").
std::shared_ptr<ProcessLauncher> no_launcher();
// Opens nothing: fails with "没有可用的网址打开服务", the answer of opening an address.
std::shared_ptr<UrlOpener> no_url_opener();
// Whether the program starts at logon cannot be told; enabling and disabling fail with "start at
// logon is not available". Not available().
std::shared_ptr<AutostartService> no_autostart();

}  // namespace quivo::platform
