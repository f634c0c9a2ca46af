// quivo-invoke COMMAND [JSON]: runs one command of the command set the way a page calls it, without
// any window, and prints its answer. For scripting and testing.
//   exit 0: the answer's JSON text on stdout
//   exit 1: the command's error text on stderr
//   exit 2: "Command NAME not found" on stderr
//   exit 64: wrong usage or a payload that is not JSON
//   exit 101: a fatal error (its message on stderr)
// Log lines go to stderr, so stdout holds only the answer.
#include <cstdio>
#include <exception>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/commands.hpp"
#include "core/config.hpp"
#include "core/fatal_error.hpp"
#include "core/index_rebuild.hpp"
#include "core/logging.hpp"
#include "core/system_services.hpp"
#include "platform/command_line.hpp"

namespace {

constexpr int kExitAnswer = 0;
constexpr int kExitError = 1;
constexpr int kExitNotFound = 2;
constexpr int kExitUsage = 64;

struct Outcome {
  bool answered = false;
  bool failed = false;
  std::string json;
};

class RecordingResponder final : public quivo::Responder {
 public:
  explicit RecordingResponder(Outcome& outcome) : outcome_(outcome) {}
  void resolve(std::string json) override {
    outcome_.answered = true;
    outcome_.json = std::move(json);
  }
  void reject(std::string json) override {
    outcome_.answered = true;
    outcome_.failed = true;
    outcome_.json = std::move(json);
  }

 private:
  Outcome& outcome_;
};

// An error value is a JSON string holding the text; anything else is shown as JSON.
std::string error_text(const std::string& json) {
  auto value = nlohmann::json::parse(json, nullptr, false);
  if (value.is_string()) return value.get<std::string>();
  return json;
}

int run(const std::vector<std::string>& args) {
  if (args.size() < 2 || args.size() > 3) {
    std::fprintf(stderr, "usage: quivo-invoke COMMAND [JSON]\n");
    return kExitUsage;
  }
  const std::string command = args[1];
  nlohmann::json payload = nlohmann::json::object();
  if (args.size() == 3) {
    payload = nlohmann::json::parse(args[2], nullptr, false);
    if (payload.is_discarded()) {
      std::fprintf(stderr, "quivo-invoke: the payload is not valid JSON\n");
      return kExitUsage;
    }
  }

  quivo::init_logging(stderr);
  quivo::AppHandle app = quivo::make_user_app_handle();
  quivo::use_system_services(app);
  // A damaged index is replaced by an empty one; the rebuild ends before the process does.
  app.rebuild_index = [](const quivo::AppHandle& self) { quivo::start_reindex_thread(self); };
  quivo::AppConfig loaded = quivo::load_config(app);
  {
    quivo::StateGuard guard = quivo::lock_state(*app.state);
    *guard = std::move(loaded);
  }

  Outcome outcome;
  quivo::InvokeRequest request;
  request.command = command;
  request.payload = std::move(payload);
  request.responder = std::make_unique<RecordingResponder>(outcome);
  request.app = app;
  const bool handled = quivo::invoke_handler_entry(std::move(request));
  // save_general, or a damaged index, may have started a rebuild; let it finish before the process
  // ends.
  quivo::wait_for_reindex_threads();
  if (!handled) {
    std::fprintf(stderr, "%s\n", quivo::command_not_found_text(command).c_str());
    return kExitNotFound;
  }
  if (outcome.failed) {
    std::fprintf(stderr, "%s\n", error_text(outcome.json).c_str());
    return kExitError;
  }
  std::fwrite(outcome.json.data(), 1, outcome.json.size(), stdout);
  std::fputc('\n', stdout);
  return kExitAnswer;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    quivo::platform::use_binary_standard_streams();
    return run(quivo::platform::command_line_arguments(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quivo-invoke: %s\n", e.what());
    return quivo::kFatalExitCode;
  }
}
