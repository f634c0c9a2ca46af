// Command round trip, page -> native -> page, through window.__QUIVO__.post.
//
// The page sends the next command as soon as the answer to the previous one arrives, so the time
// between two arrivals at the command handler is one whole round trip; it is taken with the
// steady clock on the native side. The page's own total (performance.now) is printed as a check.
//
//   xvfb-run -a build/bench/framework/quivo_framework_bench [calls]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/app.hpp"

namespace fw = quivo::fw;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWarmUp = 500;

// Served as a module, which is what allows await at top level. Each post is awaited before the
// next, so at most one command is in flight. WARMUP is a placeholder that main fills in.
const char* kPage = R"JS(
const q = window.__QUIVO__;
const calls = Number(new URLSearchParams(location.search).get('calls'));
const payload = { query: '控制面板', limit: 30 };
for (let i = 0; i < WARMUP; i++) await q.post({ kind: 'invoke', cmd: 'warm', payload });
const start = performance.now();
for (let i = 0; i < calls; i++) await q.post({ kind: 'invoke', cmd: 'ping', payload });
const total = performance.now() - start;
await q.post({ kind: 'invoke', cmd: 'done', payload: { total } });
)JS";

// The web view's cache and data go to a folder of the run's own, removed at the end, instead of
// the user's home.
class PrivateFolders {
 public:
  PrivateFolders() {
    std::string name = (std::filesystem::temp_directory_path() / "quivo-bench-XXXXXX").string();
    // mkdtemp writes the final name into the string itself. On failure root_ stays empty, the
    // environment is left as it was and the destructor removes nothing.
    if (::mkdtemp(name.data()) == nullptr) return;
    root_ = name;
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
  }
  ~PrivateFolders() {
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }
  // A copy's destructor would remove the folder while the other object still relies on it.
  PrivateFolders(const PrivateFolders&) = delete;
  PrivateFolders& operator=(const PrivateFolders&) = delete;

 private:
  std::filesystem::path root_;
};

// Nearest rank in an ascending, non-empty list: for 10,000 trips p90 gives 0.9 * 9999 + 0.5 =
// 8999.6, so index 8999.
double percentile(std::vector<double> sorted, double p) {
  const auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(10, std::atoi(argv[1])) : 10000;
  // Declared before the builder and the app so that it is destroyed after them; the variables are
  // also set before a web view can start.
  const PrivateFolders folders;
  std::vector<Clock::time_point> arrivals;
  arrivals.reserve(static_cast<std::size_t>(calls));
  double page_total_ms = 0;

  fw::Builder builder;
  builder.on_command(
      [&](const fw::App& app, const fw::PageCommand& call, const fw::PageResponder& responder) {
        if (call.name == "ping") {
          // Taken before the answer, so the cost of resolving counts towards the trip that
          // follows.
          arrivals.push_back(Clock::now());
          responder.resolve(R"({"results":[],"total":0})");
        } else if (call.name == "warm") {
          responder.resolve(R"({"results":[],"total":0})");
        } else if (call.name == "done") {
          const std::string payload(call.payload);
          const auto at = payload.find(':');
          // For {"total":12.5} the number starts after the first colon and atof stops at the
          // brace. The string copy guarantees the terminating null that atof needs.
          page_total_ms = at == std::string::npos ? 0 : std::atof(payload.c_str() + at + 1);
          responder.resolve("null");
          app.exit(0);
        } else {
          return false;
        }
        return true;
      });

  fw::Context context;
  context.info = {"Bench", "1.0.0", "com.example.quivo-framework-bench", "quivo", "__QUIVO__"};
  fw::WindowDefinition window;
  window.label = "bench";
  // One more than the trips wanted: 10,001 arrivals have 10,000 gaps between them.
  window.url = "index.html?calls=" + std::to_string(calls + 1);
  window.width = 400;
  window.height = 300;
  context.windows = {window};
  std::string page = kPage;
  page.replace(page.find("WARMUP"), 6, std::to_string(kWarmUp));
  // The lambda refers to page, which lives until main returns and so outlasts the run.
  context.assets = [&](std::string_view path) {
    fw::AssetResponse response;
    if (path == "/bench.js") {
      response.content_type = "text/javascript";
      response.body = page;
    } else {
      response.content_type = "text/html";
      // This policy blocks inline script, so the script is served as a file of its own.
      response.headers = {{"Content-Security-Policy", "default-src 'self'"}};
      response.body =
          "<!doctype html><html><head><script type=\"module\" src=\"/bench.js\"></script>"
          "</head><body></body></html>";
    }
    return response;
  };
  auto built = builder.build(std::move(context));
  if (!built) {
    std::fprintf(stderr, "build failed: %s\n", built.error().c_str());
    return 1;
  }
  // Two arrivals are the least that give one trip; percentile and back() below need a non-empty
  // list.
  if (built->run() != 0 || arrivals.size() < 2) {
    std::fprintf(stderr, "the page did not finish\n");
    return 1;
  }

  std::vector<double> trips;
  for (std::size_t i = 1; i < arrivals.size(); ++i) {
    trips.push_back(
        std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
  }
  std::sort(trips.begin(), trips.end());
  double sum = 0;
  for (double t : trips) sum += t;
  std::printf("command round trip, page -> native -> page (%zu calls after %d warm-up calls)\n",
              trips.size(), kWarmUp);
  std::printf("  p50  %.3f ms\n  p90  %.3f ms\n  p99  %.3f ms\n  max  %.3f ms\n  mean %.3f ms\n",
              percentile(trips, 0.50), percentile(trips, 0.90), percentile(trips, 0.99),
              trips.back(), sum / static_cast<double>(trips.size()));
  // Divided by all the pings, since the page times each one up to its answer, including the last,
  // which has no later arrival to close a gap on the native side.
  std::printf("  page's own mean (performance.now): %.3f ms\n",
              page_total_ms / static_cast<double>(calls + 1));
  return 0;
}
