// Latency of the command `search` as the box sees it: a fresh connection through open_db (with its
// schema batch), the statement prepared afresh, all rows read, per request. Generated indexes of
// 1k, 10k and 100k items with Latin, Chinese and digit names; p50 and p99 per query.
//
//   search_bench [RUNS [DIR]]   RUNS requests per query and size (default 200); the generated
//                               databases go to DIR and are kept (default: a temporary folder)
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/app_handle.hpp"
#include "core/config.hpp"
#include "core/db.hpp"
#include "core/search.hpp"

namespace {

// The element count is deduced from the list, and pick_word takes its range from size(), so words
// can be added freely. Any change here or in kChinese alters the generated names and makes figures
// incomparable with earlier ones.
constexpr std::array kLatin = {
    "Visual",  "Studio",   "Code",    "Google",  "Chrome",   "Adobe",   "Photoshop", "Acrobat",
    "Reader",  "Office",   "Word",    "Excel",   "Power",    "Point",   "Outlook",   "Teams",
    "Player",  "Media",    "Manager", "Tool",    "Tools",    "Setup",   "Update",    "Updater",
    "Viewer",  "Editor",   "Helper",  "Service", "Config",   "Control", "Panel",     "Python",
    "Java",    "Node",     "Git",     "Bash",    "Terminal", "Console", "Remote",    "Desktop",
    "Cloud",   "Drive",    "Sync",    "Backup",  "Restore",  "Network", "Monitor",   "Audio",
    "Video",   "Capture",  "Screen",  "Record",  "Tuner",    "Game",    "Launcher",  "Steam",
    "Firefox", "Mozilla",  "Thunder", "Bird",    "Zip",      "Archive", "Paint",     "Notepad",
    "Calc",    "Mail",     "Chat",    "Music",   "Photo",    "Gallery", "Browser",   "Server",
    "Client",  "Database", "Keeper",  "Design",  "Draw",     "Print",   "Scan",      "Driver"};

constexpr std::array kChinese = {
    "控制面板", "设置", "管理器", "浏览器", "播放器", "输入法", "文件", "工具", "微信", "腾讯",
    "网易",     "音乐", "视频",   "助手",   "系统",   "安全",   "中心", "下载", "云盘", "办公",
    "文档",     "表格", "演示",   "截图",   "录屏",   "翻译",   "词典", "邮件", "日历", "相册",
    "游戏",     "大厅", "加速器", "卫士",   "杀毒",   "驱动",   "打印", "扫描", "远程", "桌面",
    "终端",     "命令", "计算器", "记事本", "画图",   "解压",   "压缩", "备份", "还原", "网络",
    "监控",     "音频", "编辑器", "开发",   "数据库", "客户端", "服务", "更新", "卸载", "启动"};

std::string pick_word(std::mt19937& rng) {
  // Ten equally likely values: 0 to 5 give a Latin word (60%), 6 to 8 a Chinese one (30%) and 9 a
  // number (10%).
  std::uniform_int_distribution<int> kind(0, 9);
  const int k = kind(rng);
  if (k < 6) return kLatin[std::uniform_int_distribution<std::size_t>(0, kLatin.size() - 1)(rng)];
  if (k < 9) {
    return kChinese[std::uniform_int_distribution<std::size_t>(0, kChinese.size() - 1)(rng)];
  }
  // Digits: versions, years, build numbers.
  return std::to_string(std::uniform_int_distribution<int>(1, 2024)(rng));
}

// Fills a fresh database with `count` items in one transaction.
void generate(sqlite3* db, int count) {
  // The seed depends on the count alone, so a given size gets the same items on each run with the
  // same standard library.
  std::mt19937 rng(20240501u + static_cast<unsigned>(count));
  // Without the surrounding transaction each insert would commit by itself, which makes filling
  // 100,000 rows far slower.
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  quivo::Statement insert = quivo::prepare(
      db, "INSERT INTO items (name, path, target, category, keywords) VALUES (?1, ?2, ?2, ?3, ?4)");
  const char* categories[] = {"file", "file", "file", "program", "setting", "url"};
  for (int i = 0; i < count; ++i) {
    const int words = std::uniform_int_distribution<int>(2, 4)(rng);
    std::string name = pick_word(rng);
    for (int w = 1; w < words; ++w) name += " " + pick_word(rng);
    const std::string path = "/opt/apps/" + std::to_string(i) + "/" + name + ".exe";
    const std::string keywords = name + ".exe";
    // The strings die at the end of this iteration, so SQLite is told to copy them. The category
    // literals outlive the statement and are bound without a copy.
    sqlite3_bind_text(insert.get(), 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert.get(), 2, path.c_str(), -1, SQLITE_TRANSIENT);
    // Half of the items are files; the other three categories get a sixth each. Item 9 gives 9 % 6
    // = 3, a program.
    sqlite3_bind_text(insert.get(), 3, categories[i % 6], -1, SQLITE_STATIC);
    sqlite3_bind_text(insert.get(), 4, keywords.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(insert.get());
    // A stepped statement must be reset before new values can be bound to it for the next item.
    sqlite3_reset(insert.get());
  }
  // Some launch history, as a used index has.
  sqlite3_exec(db,
               "INSERT INTO history (item_id, launch_count, last_used) "
               "SELECT id, id % 17, 1700000000 + id FROM items WHERE id % 23 = 0",
               nullptr, nullptr, nullptr);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
}

// Rows the full-text query matches before LIMIT applies.
long long match_count(sqlite3* db, const std::string& query) {
  // A blank query has no words to match, so it is counted as -1, which the table prints as it is.
  // The same value stands for a count that could not be read.
  if (query.find_first_not_of(' ') == std::string::npos) return -1;
  quivo::Statement count = quivo::prepare(db, "SELECT count(*) FROM fts WHERE fts MATCH ?1");
  const std::string match = quivo::build_fts_query(query);
  sqlite3_bind_text(count.get(), 1, match.c_str(), -1, SQLITE_TRANSIENT);
  return sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int64(count.get(), 0) : -1;
}

// What a user pastes by mistake: a page of words from the names' vocabulary, many repeated.
std::string pasted_text(int words) {
  // A generator of its own with a fixed seed: both pasted queries are cut from the same text,
  // whatever was generated before.
  std::mt19937 rng(7u);
  std::string text;
  for (int i = 0; i < words; ++i) text += (i ? " " : "") + pick_word(rng);
  return text;
}

// At most 20 characters of the query for the table (whole UTF-8 sequences), quoted.
std::string shown(const std::string& text) {
  std::size_t end = 0;
  int chars = 0;
  while (end < text.size() && chars < 20) {
    // Steps over the first byte of a character; the inner loop then skips its continuation bytes
    // (10xxxxxx). "浏览" takes two rounds of three bytes, so end never stops inside a character.
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
    ++chars;
  }
  return "\"" + text.substr(0, end) + (end < text.size() ? "...\"" : "\"");
}

// Sorts its own copy, so the caller's order does not matter, but the list must not be empty. The
// index is rounded down: for 200 samples p99 gives 0.99 * 199 = 197.01, index 197, the third
// largest.
double percentile(std::vector<double> samples, double p) {
  std::sort(samples.begin(), samples.end());
  const std::size_t index = static_cast<std::size_t>(p * static_cast<double>(samples.size() - 1));
  return samples[index];
}

}  // namespace

int main(int argc, char** argv) {
  // At least ten requests, so percentile has samples even when the argument is no number and atoi
  // returns 0.
  const int runs = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
  const bool keep = argc > 2;
  std::string pattern = (std::filesystem::temp_directory_path() / "quivo-bench-XXXXXX").string();
  // mkdtemp replaces the X's in pattern, so this has to come before root is built from it. With a
  // DIR argument no temporary folder is made.
  if (!keep && !mkdtemp(pattern.data())) return 1;
  const std::filesystem::path root =
      keep ? std::filesystem::path(argv[2]) : std::filesystem::path(pattern);

  struct Query {
    const char* label;
    std::string text;
  };
  // The same queries run against each size, so lines with the same label and text show how the
  // cost grows with the index.
  const Query queries[] = {
      {"one word", "chro"},
      {"one word (zh)", "浏览"},
      {"two words", "goo chr"},
      {"two words (mixed)", "vis 工具"},
      {"digits", "20"},
      {"one letter", "s"},
      {"one letter", "p"},
      {"one letter (zh)", "设"},
      {"recent (blank)", " "},
      {"pasted 2,000 words", pasted_text(2000)},
      {"pasted line 1.8 KB", pasted_text(2000).substr(0, 1800)},
      {"32 letters", "a b c d e f g h i j k l m n o p q r s t u v w x y z 0 1 2 3 4 5"},
  };

  std::printf("%-8s %-20s %-26s %8s %7s %9s %9s\n", "items", "kind", "query", "matches", "rows",
              "p50 ms", "p99 ms");
  for (int size : {1000, 10000, 100000}) {
    quivo::AppHandle app;
    app.state = std::make_shared<quivo::AppState>();
    app.data_dir = root / std::to_string(size);
    // A kept DIR may hold the database of an earlier run; generating into that one would add to
    // its items. A missing file is no error here.
    std::filesystem::remove(*app.data_dir / quivo::kDbFileName);
    {
      // The inner block releases this connection before the requests are timed, as each of them
      // opens its own.
      quivo::Db db = quivo::open_db(app);
      generate(db.get(), size);
    }
    for (const Query& query : queries) {
      long long matches;
      {
        quivo::Db db = quivo::open_db(app);
        // Counted once, outside the timed loop. It can exceed the rows column, which shows what
        // search returned after its limit.
        matches = match_count(db.get(), query.text);
      }
      std::vector<double> samples;
      samples.reserve(static_cast<std::size_t>(runs));
      std::size_t rows = 0;
      // Five requests more than asked for: 200 runs make 205 requests and keep 200 samples.
      for (int i = 0; i < runs + 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const quivo::SearchResponse response = quivo::search(app, query.text);
        // Read before the results are looked at or freed, so only the request itself is timed.
        const auto end = std::chrono::steady_clock::now();
        rows = response.results.size();
        if (i >= 5) {  // the first requests warm the page cache
          samples.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        }
      }
      std::printf("%-8d %-20s %-26s %8lld %7zu %9.2f %9.2f\n", size, query.label,
                  shown(query.text).c_str(), matches, rows, percentile(samples, 0.5),
                  percentile(samples, 0.99));
    }
  }
  if (!keep) {
    // With an error_code a failed removal does not throw, and the finished run still returns 0.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  return 0;
}
