#include "core/phrase.hpp"

#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <system_error>

#include "core/app_handle.hpp"
#include "core/fatal_error.hpp"
#include "core/json_writer.hpp"
#include "core/launch.hpp"
#include "core/logging.hpp"
#include "core/stored_file.hpp"
#include "platform/atomic_file.hpp"
#include "platform/file_lock.hpp"
#include "platform/file_read.hpp"
#include "platform/path_text.hpp"
#include "platform/utf8.hpp"

namespace quivo {
namespace {

using nlohmann::json;

std::optional<std::int64_t> as_i64(const json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

Result<void> read_id(const json& value, Phrase& phrase) {
  if (value.is_null()) return {};
  phrase.id = as_i64(value);
  if (!phrase.id) return Error{"invalid type for `id`, expected i64 or null"};
  return {};
}

Result<void> read_text(const json& value, std::string_view key, std::string& out) {
  if (!value.is_string()) {
    return Error{"invalid type for `" + std::string(key) + "`, expected a string"};
  }
  out = value.get<std::string>();
  return {};
}

Result<void> read_time(const json& value, Phrase& phrase) {
  const auto number = as_i64(value);
  if (!number) return Error{"invalid type for `created_at`, expected i64"};
  phrase.created_at = *number;
  return {};
}

Result<void> read_element(const json& element, Phrase& phrase) {
  if (element.is_array()) {
    if (element.size() != 5) {
      return Error{"invalid length " + std::to_string(element.size()) + ", expected " +
                   std::string(expecting_phrase) + " with 5 elements"};
    }
    Result<void> read = read_id(element[0], phrase);
    if (read) read = read_text(element[1], "abbr", phrase.abbr);
    if (read) read = read_text(element[2], "expansion", phrase.expansion);
    if (read) read = read_text(element[3], "description", phrase.description);
    if (read) read = read_time(element[4], phrase);
    return read;
  }
  if (!element.is_object()) {
    return Error{"invalid type, expected " + std::string(expecting_phrase)};
  }
  if (const auto id = element.find("id"); id != element.end()) {
    if (auto read = read_id(*id, phrase); !read) return read;
  }
  // The fields after `id`, in the order their absence is reported.
  const std::pair<const char*, std::string*> texts[] = {
      {"abbr", &phrase.abbr},
      {"expansion", &phrase.expansion},
      {"description", &phrase.description},
  };
  for (const auto& [key, out] : texts) {
    const auto it = element.find(key);
    if (it == element.end()) return Error{std::string("missing field `") + key + "`"};
    if (auto read = read_text(*it, key, *out); !read) return read;
  }
  const auto created_at = element.find("created_at");
  if (created_at == element.end()) return Error{"missing field `created_at`"};
  return read_time(*created_at, phrase);
}

// What became of reading the file.
struct PhraseFile {
  std::vector<Phrase> phrases;
  // It exists and was read, but is not UTF-8 or breaks a reading rule: a change moves it aside.
  bool invalid = false;
  // It exists but could not be opened or read (a folder in its place, no permission, another
  // program holding it open without sharing): the system's reason. Nothing may replace it, since
  // its content is unknown.
  std::optional<std::string> unreadable;
};

PhraseFile read_phrase_file(const std::filesystem::path& path) {
  PhraseFile file;
  const auto read = platform::read_whole_file(path);
  if (!read) file.unreadable = read.error();
  if (!read || !*read) return file;
  const std::string& text = **read;
  if (!platform::is_valid_utf8(text)) {
    file.invalid = true;
    return file;
  }
  auto phrases = read_phrases(text);
  if (!phrases) {
    file.invalid = true;
    return file;
  }
  file.phrases = std::move(*phrases);
  return file;
}

// The error of a change to a file that could not be read.
Error unreadable_error(const std::filesystem::path& path, const std::string& reason) {
  return Error{"短语未能保存: 无法读取 " + platform::path_to_text(path.filename()) + " (" + reason +
               ")"};
}

// Writes the list; an invalid file is first moved aside so that its content is not lost. Under the
// file's lock (`locked`) the temporaries of killed saves are removed first.
Result<void> store(const std::filesystem::path& path, const std::vector<Phrase>& phrases,
                   bool invalid, bool locked) {
  if (invalid) {
    const auto backup = move_aside(path);
    if (!backup) {
      return Error{"短语未能保存: 无法把无法读取的 " + platform::path_to_text(path.filename()) +
                   " 移开 (" + backup.error() + ")"};
    }
    log_for(kLogPhrase)
        .warn("Unreadable phrases file moved to {}", platform::path_to_text(*backup));
  }
  if (locked) platform::remove_stale_temporaries(path);
  if (const auto written = platform::replace_file(path, write_phrases_pretty(phrases));
      !written.ok()) {
    return Error{"短语未能保存: " + written.reason()};
  }
  return {};
}

// Holds the phrases file's lock across processes for one read-modify-write, so that the program
// and quivo-invoke (or two of either) never write over each other's changes. Without a lock
// (its file cannot be made) the change goes on as a single writer's would.
std::optional<platform::FileLock> lock_phrases(const std::filesystem::path& path) {
  auto lock = platform::FileLock::acquire(path);
  if (lock) return std::move(*lock);
  log_for(kLogPhrase).debug("Phrases file not locked: {}", lock.error());
  return std::nullopt;
}

// 1 + the largest id in use (1 when none); at the very top of the range, the smallest free one.
std::int64_t next_phrase_id(const std::vector<Phrase>& phrases) {
  std::optional<std::int64_t> largest;
  std::set<std::int64_t> used;
  for (const auto& p : phrases) {
    if (!p.id) continue;
    used.insert(*p.id);
    if (!largest || *p.id > *largest) largest = p.id;
  }
  if (!largest) return 1;
  if (*largest < std::numeric_limits<std::int64_t>::max()) return *largest + 1;
  std::int64_t id = 1;
  while (used.count(id) != 0) ++id;
  return id;
}

}  // namespace

Result<std::vector<Phrase>> read_phrases(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) return Error{"expected value at line 1 column 1"};
  // The parser takes a NUL byte for the end of the input, so "[]\0[...]" would read as an empty
  // list and the next change would overwrite the rest. No JSON text holds a raw NUL byte.
  if (text.find('\0') != std::string_view::npos) return Error{"unexpected NUL byte"};
  // The DOM keeps the last of two equal keys; catch duplicates in the phrase objects on the way.
  std::set<std::string> keys;
  std::optional<std::string> duplicate;
  const auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::object_start && depth == 1) {
      keys.clear();
    } else if (event == json::parse_event_t::key && depth == 2 && !duplicate) {
      if (!keys.insert(parsed.get<std::string>()).second) duplicate = parsed.get<std::string>();
    }
    return true;
  };
  const json document = json::parse(text.begin(), text.end(), watch, false);
  if (document.is_discarded()) return Error{"invalid JSON"};
  if (duplicate) return Error{"duplicate field `" + *duplicate + "`"};
  if (!document.is_array()) return Error{"invalid type, expected a sequence"};
  std::vector<Phrase> phrases;
  phrases.reserve(document.size());
  for (const auto& element : document) {
    Phrase phrase;
    if (auto read = read_element(element, phrase); !read) return read.failure();
    phrases.push_back(std::move(phrase));
  }
  return phrases;
}

namespace {

void write_phrase(JsonWriter& out, const Phrase& phrase) {
  out.begin_object();
  out.key("id");
  if (phrase.id) {
    out.value(*phrase.id);
  } else {
    out.null();
  }
  out.key("abbr").value(phrase.abbr);
  out.key("expansion").value(phrase.expansion);
  out.key("description").value(phrase.description);
  out.key("created_at").value(phrase.created_at);
  out.end_object();
}

}  // namespace

std::string write_phrases_pretty(const std::vector<Phrase>& phrases) {
  JsonWriter out(/*pretty=*/true, 256 * (phrases.size() + 1));
  out.begin_array();
  for (const auto& phrase : phrases) write_phrase(out, phrase);
  out.end_array();
  return std::move(out).text();
}

void serialize_phrase(JsonWriter& out, const Phrase& phrase) {
  write_phrase(out, phrase);
}

std::string write_phrase_list(const std::vector<Phrase>& phrases) {
  JsonWriter out;
  out.begin_array();
  for (const auto& phrase : phrases) serialize_phrase(out, phrase);
  out.end_array();
  return std::move(out).text();
}

std::filesystem::path phrases_path(const AppHandle& app) {
  if (!app.data_dir) throw FatalError("failed to get app data dir");
  std::error_code ignored;
  std::filesystem::create_directories(*app.data_dir, ignored);
  return *app.data_dir / kPhrasesFileName;
}

std::vector<Phrase> load_phrases(const AppHandle& app) {
  return read_phrase_file(phrases_path(app)).phrases;
}

Result<Phrase> add_phrase(const AppHandle& app, std::string abbr, std::string expansion,
                          std::string description) {
  const std::filesystem::path path = phrases_path(app);
  const auto lock = lock_phrases(path);
  PhraseFile file = read_phrase_file(path);
  if (file.unreadable) return unreadable_error(path, *file.unreadable);
  const std::int64_t now = now_unix_secs();
  for (const auto& p : file.phrases) {
    if (p.abbr == abbr) {
      log_for(kLogPhrase).warn("Duplicate abbr: {}", abbr);
      break;
    }
  }
  Phrase phrase{next_phrase_id(file.phrases), std::move(abbr), std::move(expansion),
                std::move(description), now};
  file.phrases.push_back(phrase);
  if (auto stored = store(path, file.phrases, file.invalid, lock.has_value()); !stored) {
    return stored.failure();
  }
  return phrase;
}

Result<void> remove_phrase(const AppHandle& app, std::int64_t id) {
  const std::filesystem::path path = phrases_path(app);
  const auto lock = lock_phrases(path);
  PhraseFile file = read_phrase_file(path);
  if (file.unreadable) return unreadable_error(path, *file.unreadable);
  std::erase_if(file.phrases, [id](const Phrase& p) { return p.id && *p.id == id; });
  return store(path, file.phrases, file.invalid, lock.has_value());
}

std::optional<Phrase> expand_phrase(const AppHandle& app, std::string_view abbr) {
  for (auto& phrase : load_phrases(app)) {
    if (phrase.abbr == abbr) return std::move(phrase);
  }
  return std::nullopt;
}

}  // namespace quivo
