// Times the index build on a generated tree of 100,000 files (or --files N) in folders of 20
// files (10% with an indexed extension, or the share --indexed-share gives) plus 200 Start Menu
// shortcuts:
//   whole build        build_item_index: open the database, walk, replace the index
//   walk alone         collecting the rows of every source (search folders on the pool)
//   walk, one thread   the same walk of the search folder listing one folder at a time
//   walk into staging  the rows of every source handed to the staging table as the walk finds them
//   index replacement  the index replaced from the staging table, on a database that holds the
//                      previous index
//
//   bench_index_build [--tree DIR] [--files N] [--indexed-share S] [--runs N] [--generate-only]
// The tree is generated in DIR (default: a fresh temporary folder, removed at the end) unless DIR
// already holds one of that size and share; --generate-only stops after that.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/folder_walk.hpp"
#include "core/index.hpp"
#include "core/index_sources.hpp"
#include "core/index_staging.hpp"
#include "fakes.hpp"
#include "files.hpp"
#include "lnk_writer.hpp"
#include "platform/linux/shortcut_file.hpp"
#include "platform/registry.hpp"

namespace fs = std::filesystem;

namespace {

constexpr int kTopFolders = 10;
constexpr int kMidFolders = 20;    // per top folder; leaves per mid folder follow from the size
constexpr int kFilesPerLeaf = 20;  // 100,000 files: 25 leaves per mid folder, 5,000 in all
constexpr int kShortcuts = 200;

const char* const kIndexed[] = {"exe", "lnk", "bat", "cmd", "ps1"};
const char* const kOther[] = {"txt", "dll", "png", "json", "md", "log", "ini", "dat", "xml"};
const char* const kWords[] = {"setup", "tool",   "report", "notes", "数据",
                              "工具",  "backup", "viewer", "sync",  "build"};

struct Tree {
  fs::path files;    // the search folder
  fs::path appdata;  // APPDATA, holding the Start Menu programs
  std::size_t file_count = 0;
  std::size_t folder_count = 0;
  std::size_t indexed = 0;
};

// Empty: the walk reads names only, and empty files take no blocks of the disk.
void touch(const fs::path& file) {
  std::ofstream{file};
}

Tree tree_in(const fs::path& root) {
  return Tree{root / "files", root / "appdata", 0, 0, 0};
}

// One file in `period` has an indexed extension (1: every file).
Tree generate(const fs::path& root, int files, int period) {
  const int leaf_folders = std::max(1, files / (kTopFolders * kMidFolders * kFilesPerLeaf));
  Tree tree = tree_in(root);
  const fs::path marker =
      root / (".complete-" + std::to_string(files) + "-" + std::to_string(period));
  std::size_t n = 0;
  for (int t = 0; t < kTopFolders; ++t) {
    for (int m = 0; m < kMidFolders; ++m) {
      for (int l = 0; l < leaf_folders; ++l) {
        const fs::path folder = tree.files / ("dept" + std::to_string(t)) /
                                ("project_" + std::to_string(m)) / ("v" + std::to_string(l));
        if (!fs::exists(marker)) fs::create_directories(folder);
        for (int f = 0; f < kFilesPerLeaf; ++f, ++n) {
          const bool indexed = n % period == 0;
          const std::string ext = indexed ? kIndexed[(n / period) % 5] : kOther[n % 9];
          const fs::path file =
              folder / (std::string(kWords[n % 10]) + "_" + std::to_string(n) + "." + ext);
          if (!fs::exists(marker)) touch(file);
          tree.indexed += indexed;
        }
      }
    }
  }
  tree.file_count = n;
  tree.folder_count =
      1 + kTopFolders + kTopFolders * kMidFolders + kTopFolders * kMidFolders * leaf_folders;
  const fs::path programs = tree.appdata / quivo::kStartMenuPrograms;
  if (!fs::exists(marker)) {
    for (int i = 0; i < kShortcuts; ++i) {
      quivo::fixtures::write_lnk(programs / ("Program " + std::to_string(i) + ".lnk"),
                                 "C:\\Program Files\\Vendor " + std::to_string(i) + "\\app.exe");
    }
    touch(marker);
  }
  return tree;
}

double seconds_of(const std::function<void()>& body) {
  const auto start = std::chrono::steady_clock::now();
  body();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Figures {
  double median;
  double min;
};

Figures measure(int runs, const std::function<void()>& body) {
  body();  // warm-up: caches, database pages
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) times.push_back(seconds_of(body));
  std::sort(times.begin(), times.end());
  return {times[times.size() / 2], times.front()};
}

}  // namespace

int main(int argc, char** argv) {
  std::string tree_arg;
  int runs = 5;
  int files = 100000;
  int period = 10;  // one file in ten indexed
  bool generate_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--tree" && i + 1 < argc) {
      tree_arg = argv[++i];
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--files" && i + 1 < argc) {
      files = std::max(kTopFolders * kMidFolders * kFilesPerLeaf, std::atoi(argv[++i]));
    } else if (a == "--indexed-share" && i + 1 < argc) {
      const double share = std::atof(argv[++i]);
      if (share <= 0 || share > 1) {
        std::fprintf(stderr, "bench_index_build: --indexed-share takes a share in (0, 1]\n");
        return 64;
      }
      period = std::max(1, static_cast<int>(1 / share + 0.5));
    } else if (a == "--generate-only") {
      generate_only = true;
    } else {
      std::fprintf(stderr,
                   "usage: bench_index_build [--tree DIR] [--files N] [--indexed-share S] "
                   "[--runs N] [--generate-only]\n");
      return 64;
    }
  }

  std::optional<quivo::fixtures::TempDir> temp;
  fs::path root;
  if (tree_arg.empty()) {
    temp.emplace();
    root = temp->path();
  } else {
    root = tree_arg;
    fs::create_directories(root);
  }
  const Tree tree = generate(root, files, period);
  std::printf("tree: %zu files in %zu folders (%zu indexed), %d Start Menu shortcuts\n",
              tree.file_count, tree.folder_count, tree.indexed, kShortcuts);
  std::printf("tree_path=%s\n", tree.files.c_str());
  if (generate_only) return 0;

  quivo::fixtures::TempDir data;
  quivo::AppHandle app;
  app.state = std::make_shared<quivo::AppState>();
  app.data_dir = data.path();
  app.environment = std::make_shared<quivo::fixtures::FakeEnvironment>(
      std::map<std::string, std::string>{{"APPDATA", tree.appdata.string()}});
  app.registry = std::make_shared<quivo::platform::NoRegistry>();
  app.shortcut_reader = std::make_shared<quivo::platform::LnkShortcutReader>();
  const std::vector<std::string> paths = {tree.files.string()};

  const quivo::IndexSources sources{*app.environment, *app.registry, *app.shortcut_reader};
  // Counts the rows and keeps none.
  class Counter final : public quivo::IndexRowSink {
   public:
    void add(const quivo::IndexRowRef&) override { ++count; }
    std::size_t count = 0;
  };
  std::size_t rows_count = 0;
  const Figures whole = measure(runs, [&] { quivo::build_item_index(app, paths, {}); });
  const Figures walk = measure(runs, [&] {
    Counter counter;
    quivo::add_index_rows(sources, paths, {}, counter);
    rows_count = counter.count;
  });
  const Figures walk_one = measure(runs, [&] {
    Counter counter;
    quivo::SearchFolderWalk(paths, {}, {quivo::list_search_folder, 1, {}}).add_rows(counter);
  });
  quivo::Db db = quivo::open_db(app);
  const Figures staged = measure(runs, [&] {
    quivo::IndexStaging staging(db.get());
    quivo::add_index_rows(sources, paths, {}, staging);
  });
  // The replacement alone: each run stages the rows first, untimed.
  std::vector<double> replace_times;
  for (int i = 0; i <= runs; ++i) {
    quivo::IndexStaging staging(db.get());
    quivo::add_index_rows(sources, paths, {}, staging);
    const double seconds = seconds_of([&] {
      if (!staging.replace_index()) std::fprintf(stderr, "replace_index failed\n");
    });
    if (i > 0) replace_times.push_back(seconds);  // the first is the warm-up
  }
  std::sort(replace_times.begin(), replace_times.end());
  const Figures replace{replace_times[replace_times.size() / 2], replace_times.front()};

  const auto line = [&](const char* what, const Figures& f) {
    std::printf("%-18s median %.3f s   min %.3f s   (%d runs)\n", what, f.median, f.min, runs);
  };
  std::printf("entries per build: %zu\n", rows_count);
  line("whole build", whole);
  line("walk alone", walk);
  std::printf("%-18s %zu threads\n", "  walk pool", quivo::default_walk_threads());
  line("walk, one thread", walk_one);
  line("walk into staging", staged);
  line("index replacement", replace);
  std::printf("whole_build_seconds=%.4f\n", whole.median);
  return 0;
}
