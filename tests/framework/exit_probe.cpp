// A tiny program whose exit code the tests check:
//   exit_probe from-thread N   an exit request with code N from another thread
//   exit_probe after-loop N    the loop ends with 0, then a request with code N arrives
//   exit_probe setup-fails     the set-up hook reports an error
// Run events are printed one per line.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "framework/app.hpp"

namespace fw = quivo::fw;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  const int code = argc > 2 ? std::atoi(argv[2]) : 0;

  fw::Builder builder;
  builder.setup([&](const fw::App& app) -> quivo::Result<void> {
    if (mode == "setup-fails") return quivo::Error{"no tray host"};
    if (mode == "from-thread") {
      std::thread([app, code] { app.exit(code); }).detach();
    } else {
      app.exit(0);
    }
    return {};
  });
  fw::Context context;
  context.info = {"Probe", "1.0.0", "com.example.quivo-exit-probe", "quivo", "__QUIVO__"};
  auto built = builder.build(std::move(context));
  if (!built) {
    std::printf("build failed: %s\n", built.error().c_str());
    return 3;
  }
  const fw::App app = built->handle();
  const int result = built->run([](const fw::App&, const fw::RunEvent& event) {
    const char* names[] = {"ready", "exit-requested", "exit"};
    std::printf("run-event %s %d\n", names[static_cast<int>(event.kind)], event.exit_code);
    std::fflush(stdout);
  });
  std::printf("run returned %d\n", result);
  std::fflush(stdout);
  if (mode == "after-loop") {
    std::thread([app, code] { app.exit(code); }).join();
    return 0;  // not reached: the late request ends the process
  }
  return result;
}
