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

bool fail(std::string* error, std::string description) {
  if (error != nullptr) *error = std::move(description);
  return false;
}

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

bool read_id(const json& value, Phrase& phrase, std::string* error) {
  if (value.is_null()) return true;
  phrase.id = as_i64(value);
  return phrase.id ? true : fail(error, "invalid type for `id`, expected i64 or null");
}

bool read_text(const json& value, std::string_view key, std::string& out, std::string* error) {
  if (!value.is_string()) {
    return fail(error, "invalid type for `" + std::string(key) + "`, expected a string");
  }
  out = value.get<std::string>();
  return true;
}

bool read_time(const json& value, Phrase& phrase, std::string* error) {
  const auto number = as_i64(value);
  if (!number) return fail(error, "invalid type for `created_at`, expected i64");
  phrase.created_at = *number;
  return true;
}

bool read_element(const json& element, Phrase& phrase, std::string* error) {
  if (element.is_array()) {
    if (element.size() != 5) {
      return fail(error, "invalid length " + std::to_string(element.size()) + ", expected " +
                             std::string(expecting_phrase) + " with 5 elements");
    }
    return read_id(element[0], phrase, error) &&
           read_text(element[1], "abbr", phrase.abbr, error) &&
           read_text(element[2], "expansion", phrase.expansion, error) &&
           read_text(element[3], "description", phrase.description, error) &&
           read_time(element[4], phrase, error);
  }
  if (!element.is_object()) {
    return fail(error, "invalid type, expected " + std::string(expecting_phrase));
  }
  const auto required = [&](const char* key) -> const json* {
    const auto it = element.find(key);
    if (it == element.end()) {
      fail(error, std::string("missing field `") + key + "`");
      return nullptr;
    }
    return &*it;
  };
  if (const auto id = element.find("id"); id != element.end() && !read_id(*id, phrase, error)) {
    return false;
  }
  const json* abbr = required("abbr");
  if (abbr == nullptr || !read_text(*abbr, "abbr", phrase.abbr, error)) return false;
  const json* expansion = required("expansion");
  if (expansion == nullptr || !read_text(*expansion, "expansion", phrase.expansion, error)) {
    return false;
  }
  const json* description = required("description");
  if (description == nullptr ||
      !read_text(*description, "description", phrase.description, error)) {
    return false;
  }
  const json* created_at = required("created_at");
  return created_at != nullptr && read_time(*created_at, phrase, error);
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
  std::string text;
  std::string reason;
  const auto outcome = platform::read_whole_file(path, text, &reason);
  if (outcome == platform::ReadOutcome::kFailed) file.unreadable = std::move(reason);
  if (outcome != platform::ReadOutcome::kRead) return file;
  auto phrases = platform::is_valid_utf8(text) ? read_phrases(text) : std::nullopt;
  if (!phrases) {
    file.invalid = true;
    return file;
  }
  file.phrases = std::move(*phrases);
  return file;
}

// The error of a change to a file that could not be read.
std::string unreadable_error(const std::filesystem::path& path, const std::string& reason) {
  return "短语未能保存: 无法读取 " + platform::path_to_text(path.filename()) + " (" + reason + ")";
}

// Writes the list; an invalid file is first moved aside so that its content is not lost. Under the
// file's lock (`locked`) the temporaries of killed saves are removed first.
std::optional<std::string> store(const std::filesystem::path& path,
                                 const std::vector<Phrase>& phrases, bool invalid, bool locked) {
  if (invalid) {
    std::string reason;
    const auto backup = move_aside(path, &reason);
    if (!backup) {
      return "短语未能保存: 无法把无法读取的 " + platform::path_to_text(path.filename()) +
             " 移开 (" + reason + ")";
    }
    log_for(kLogPhrase)
        .warn("Unreadable phrases file moved to {}", platform::path_to_text(*backup));
  }
  if (locked) platform::remove_stale_temporaries(path);
  if (const auto written = platform::replace_file(path, write_phrases_pretty(phrases));
      !written.ok()) {
    return "短语未能保存: " + written.reason();
  }
  return std::nullopt;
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

std::optional<std::vector<Phrase>> read_phrases(std::string_view text, std::string* error) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    fail(error, "expected value at line 1 column 1");
    return std::nullopt;
  }
  // The parser takes a NUL byte for the end of the input, so "[]\0[...]" would read as an empty
  // list and the next change would overwrite the rest. No JSON text holds a raw NUL byte.
  if (text.find('\0') != std::string_view::npos) {
    fail(error, "unexpected NUL byte");
    return std::nullopt;
  }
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
  if (document.is_discarded()) {
    fail(error, "invalid JSON");
    return std::nullopt;
  }
  if (duplicate) {
    fail(error, "duplicate field `" + *duplicate + "`");
    return std::nullopt;
  }
  if (!document.is_array()) {
    fail(error, "invalid type, expected a sequence");
    return std::nullopt;
  }
  std::vector<Phrase> phrases;
  phrases.reserve(document.size());
  for (const auto& element : document) {
    Phrase phrase;
    if (!read_element(element, phrase, error)) return std::nullopt;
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

std::variant<Phrase, std::string> add_phrase(const AppHandle& app, std::string abbr,
                                             std::string expansion, std::string description) {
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
  if (auto error = store(path, file.phrases, file.invalid, lock.has_value())) {
    return std::move(*error);
  }
  return phrase;
}

std::optional<std::string> remove_phrase(const AppHandle& app, std::int64_t id) {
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
