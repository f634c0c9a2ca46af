// The "process" service: restart (the program starts afresh in the same process) and exit.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/log_route.hpp"
#include "framework/request_payload.hpp"
#include "framework/runtime.hpp"
#include "framework/services.hpp"

namespace quivo::fw {

namespace {

using detail::payload_object;
using nlohmann::json;

class ProcessService : public Service {
 public:
  std::string_view group() const override { return "process"; }

  bool handle(const App& app, const PageRequest& call, const PageResponder& responder) override {
    if (call.request == "restart") {
      // Answered before the exit is asked for, while the page that waits for it still exists.
      responder.resolve("null");
      // Only a mark: nothing restarts here. It is set before the exit is requested, so it already
      // stands when the loop ends.
      app.runtime()->restart_requested = true;
      app.exit(0);
      return true;
    }
    if (call.request == "exit") {
      const json payload = payload_object(call.payload);
      int code = 0;
      // A code that is missing or not an integer, such as "3" or 2.5, leaves the exit code at 0.
      if (auto it = payload.find("code"); it != payload.end() && it->is_number_integer()) {
        code = it->get<int>();
      }
      responder.resolve("null");
      app.exit(code);
      return true;
    }
    return false;
  }
};

}  // namespace

std::unique_ptr<Service> process_service() {
  return std::make_unique<ProcessService>();
}

namespace detail {

// Rebuilds the argument list from /proc/self/cmdline, where a NUL byte ends each argument:
// "prog\0-v\0" gives prog and -v. execv returns only when it fails.
void restart_process() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : all) {
    if (c == '\0') {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  std::vector<char*> argv;
  // The pointers lead into the strings of args, so args must stay unchanged until execv.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  logger()->info("Restarting");
  // A successful execv runs no destructors or exit handlers, so buffered log lines have to go out
  // first.
  flush_logs();
  execv("/proc/self/exe", argv.data());
  logger()->error("Failed to restart: {}", std::strerror(errno));
  flush_logs();
  std::_Exit(1);
}

}  // namespace detail

}  // namespace quivo::fw
