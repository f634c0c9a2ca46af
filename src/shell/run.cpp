/*
 * Assembles the framework builder, builds the application context on a second thread and runs the
 * event loop until the process ends. The opener's check and the update service are registered
 * before the context exists, so both share one slot, which is filled before the application is
 * built from it. A failure of either build ends the process before the loop starts.
 */
#include "shell/run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "core/config.hpp"
#include "framework/app.hpp"
#include "shell/core_bridge.hpp"
#include "shell/framework_context.hpp"
#include "shell/framework_log.hpp"
#include "shell/orderly_end.hpp"
#include "shell/process_end.hpp"
#include "shell/setup.hpp"
#include "shell/window_control.hpp"

namespace quivo::shell {
namespace {

// The application context, filled in once context_thread has built it. Services are registered
// before that and read it only when the loop runs.
using ContextSlot = std::shared_ptr<std::shared_ptr<const app::AppContext>>;

// The update service takes its settings from the application context; this stand-in creates the
// real service when the loop is ready.
class UpdaterService final : public fw::Service {
 public:
  explicit UpdaterService(ContextSlot context) : context_(std::move(context)) {}

  std::string_view group() const override { return "updater"; }
  void setup(const fw::App& app) override {
    fw::UpdaterSettings settings;
    // Read here and not in the constructor, when the slot was still empty. Without a context the
    // settings keep their defaults.
    if (const auto& context = *context_) {
      settings.endpoints = context->updater.endpoints;
      settings.pubkey = context->updater.pubkey;
    }
    inner_ = fw::updater_service(std::move(settings));
    inner_->setup(app);
  }
  bool handle(const fw::App& app, const fw::PageRequest& call,
              const fw::PageResponder& responder) override {
    // Until setup has created the inner service, a call is answered with false.
    return inner_ && inner_->handle(app, call, responder);
  }
  void shutdown() override {
    if (inner_) inner_->shutdown();
  }

 private:
  ContextSlot context_;
  std::unique_ptr<fw::Service> inner_;
};

// Carries the assets to the thread and the context or the error text back. It lives on the stack
// of build_context_on_thread, which joins the thread before it returns.
struct ContextJob {
  explicit ContextJob(app::FrontendAssets a) : assets(std::move(a)) {}
  app::FrontendAssets assets;
  std::optional<app::AppContext> context;
  std::string error;
};

// An exception that left a thread's start routine would terminate the process, so it becomes error
// text here and the context stays empty, which marks the failure.
void* context_thread_main(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  try {
    job->context = app::generate_context_entry(std::move(job->assets));
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown error";
  }
  return nullptr;
}

}  // namespace

std::optional<app::AppContext> build_context_on_thread(app::FrontendAssets assets) {
  ContextJob job(std::move(assets));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // The pthread calls return their error number and do not set errno. A refused stack size skips
  // the creation, and the message below names whichever of the two failed.
  int result = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread{};
  if (result == 0) result = pthread_create(&thread, &attributes, context_thread_main, &job);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    fatal_exit(std::string("failed to spawn thread with an 8 MiB stack: ") + std::strerror(result));
  }
  // The job may be read only after the join, when the thread has finished writing to it.
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "the generated application context failed during its creation: %s\n",
                 job.error.c_str());
    std::fflush(stderr);
  }
  return std::move(job.context);
}

void run() {
  route_framework_log();
  fw::Builder builder;

  const auto platform = system_platform_services();
  // A shared pointer to a shared pointer: the opener's check and UpdaterService copy the outer
  // one, so the context assigned later reaches both.
  const auto context_slot = std::make_shared<std::shared_ptr<const app::AppContext>>();
  // The opener opens only what the pages' permission set allows it to.
  const auto opener_allows = [context_slot](std::string_view url) {
    // While the slot is empty, every URL is refused.
    return *context_slot && (*context_slot)->opener_url_allowed(url);
  };
  builder.service(fw::autostart_service(autostart_backend(*platform)))
      .service(fw::global_shortcut_service())
      .service(fw::opener_service(url_opener_backend(*platform), opener_allows))
      .service(fw::dialog_service())
      .service(std::make_unique<UpdaterService>(context_slot))
      .service(fw::process_service());

  // Holds default values until run_setup stores the loaded configuration.
  builder.manage(std::make_shared<AppState>(AppConfig{}));
  builder.manage(platform);

  builder.on_command(handle_command).setup(setup).on_window_event(on_window_event);

  auto built_context = build_context_on_thread(app::FrontendAssets::embedded());
  if (!built_context) end_process(kContextFailedExitCode);
  *context_slot = std::make_shared<const app::AppContext>(*std::move(built_context));

  auto application = builder.build(framework_context(*context_slot));
  if (!application) fatal_exit("error while building Quivo: " + application.error());

  end_process(application->run(on_run_event));
}

}  // namespace quivo::shell
