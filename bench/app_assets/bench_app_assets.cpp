// Cost of answering page requests from the stored page files and of building the context.
#include <benchmark/benchmark.h>

#include <string>

#include "app/asset_protocol.hpp"
#include "app/context.hpp"

namespace {

using quivo::app::FrontendAssets;

// One lookup (brotli unpack into a fresh buffer) per stored file.
void BM_Lookup(benchmark::State& state) {
  const FrontendAssets assets = FrontendAssets::embedded();
  const auto& file = assets.entries()[static_cast<std::size_t>(state.range(0))];
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto body = assets.get(file.path);
    bytes = body->size();
    benchmark::DoNotOptimize(body);
  }
  state.SetLabel(std::string(file.path));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// The page as the asset protocol sends it: unpack, nonce, policy text.
void BM_ServePage(benchmark::State& state) {
  const quivo::app::AppContext ctx = quivo::app::generate_context(FrontendAssets::embedded());
  for (auto _ : state) {
    auto response = quivo::app::serve_asset(*ctx.assets, ctx.csp, "/index.html");
    benchmark::DoNotOptimize(response);
  }
}

void BM_GenerateContext(benchmark::State& state) {
  for (auto _ : state) {
    auto ctx = quivo::app::generate_context(FrontendAssets::embedded());
    benchmark::DoNotOptimize(ctx);
  }
}

void lookup_args(benchmark::internal::Benchmark* b) {
  const auto count = static_cast<int>(FrontendAssets::embedded().entries().size());
  for (int i = 0; i < count; ++i) b->Arg(i);
}

BENCHMARK(BM_Lookup)->Apply(lookup_args);
BENCHMARK(BM_ServePage);
BENCHMARK(BM_GenerateContext);

}  // namespace

BENCHMARK_MAIN();
