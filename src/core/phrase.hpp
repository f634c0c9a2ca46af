// The phrase store: text phrases called up by an abbreviation, kept in phrases.json in the
// per-user data folder. Nothing is cached; every command reads the file afresh and every change
// replaces the whole file (temporary file, flush, rename).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quivo {

struct AppHandle;
class JsonWriter;

struct Phrase {
  std::optional<std::int64_t> id;  // written as null when absent
  std::string abbr;
  std::string expansion;
  std::string description;
  std::int64_t created_at = 0;

  friend bool operator==(const Phrase&, const Phrase&) = default;
};

inline constexpr std::string_view kPhrasesFileName = "phrases.json";
// The reader's name of the record it expects.
inline constexpr std::string_view expecting_phrase = "struct Phrase";

// Reads a whole phrases.json text. The error describes the first reading rule the text breaks; an
// error anywhere discards the whole list.
Result<std::vector<Phrase>> read_phrases(std::string_view text);

// phrases.json's layout: two-space indentation, every key of every phrase, no final line break.
std::string write_phrases_pretty(const std::vector<Phrase>& phrases);

// One phrase as a compact JSON object.
void serialize_phrase(JsonWriter& out, const Phrase& phrase);
// The list as a compact JSON array (the answer of get_phrases and get_phrase_data).
std::string write_phrase_list(const std::vector<Phrase>& phrases);

// The data folder joined with phrases.json; creates the folder (a failure is ignored). Raises
// FatalError "failed to get app data dir" when the folder is unknown.
std::filesystem::path phrases_path(const AppHandle& app);

// The stored list; empty when the file is missing, unreadable, not UTF-8 or invalid.
std::vector<Phrase> load_phrases(const AppHandle& app);

// The command bodies. add_phrase and remove_phrase hold the file's lock across processes for their
// read-modify-write and fail with an error text when the file cannot be written, or when it exists
// but cannot be opened or read (it is then left as it is). A file that was read but is invalid is
// first moved aside (phrases.json.bak, then .bak.2, ...: never over an older backup).
Result<Phrase> add_phrase(const AppHandle& app, std::string abbr, std::string expansion,
                          std::string description);
Result<void> remove_phrase(const AppHandle& app, std::int64_t id);
std::optional<Phrase> expand_phrase(const AppHandle& app, std::string_view abbr);

}  // namespace quivo
