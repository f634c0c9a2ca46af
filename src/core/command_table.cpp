// The command set. A command exists once its row is in the table below: its arguments are decoded
// in the order shown (the first refused one fails the request with its error) and its body runs
// and answers. A name without a row is outside the set.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "core/command_call.hpp"
#include "core/config.hpp"
#include "core/config_commands.hpp"
#include "core/index_rebuild.hpp"
#include "core/json_writer.hpp"
#include "core/launch.hpp"
#include "core/phrase.hpp"
#include "core/search.hpp"

namespace quivo {
namespace {

void run_search(CommandCall& call) {
  const auto query = call.text("query");
  // Returning the void call answers and leaves in one step; going on would answer twice and read a
  // value that is not there.
  if (!query) return call.fail(query.error());
  JsonWriter out;
  write_search_response(out, search(call.app(), *query));
  call.answer_json(std::move(out).text());
}

void run_open_url(CommandCall& call) {
  const auto url = call.text("url");
  if (!url) return call.fail(url.error());
  if (auto opened = open_url(call.app(), *url); !opened) {
    call.fail(opened.error());
  } else {
    call.answer_null();
  }
}

// Copies under the lock and writes the JSON after the inner block has released it, so serialising
// holds up no other user of the state. A field not copied here goes out with its default value.
void run_get_config(CommandCall& call) {
  AppConfig copy;
  {
    StateGuard guard = lock_state(call.state());
    copy.config_version = guard->config_version;
    copy.shortcuts.toggle_box = guard->shortcuts.toggle_box;
    copy.general = clone_general_config(guard->general);
  }
  call.answer_json(write_config_compact(copy));
}

// The arguments are not const, so that their strings can be moved into add_phrase. The answer is
// the phrase that add_phrase returns, not the text the page sent.
void run_add_phrase(CommandCall& call) {
  auto abbr = call.text("abbr");
  if (!abbr) return call.fail(abbr.error());
  auto expansion = call.text("expansion");
  if (!expansion) return call.fail(expansion.error());
  auto description = call.text("description");
  if (!description) return call.fail(description.error());
  auto added =
      add_phrase(call.app(), std::move(*abbr), std::move(*expansion), std::move(*description));
  if (added) {
    JsonWriter out;
    serialize_phrase(out, *added);
    call.answer_json(std::move(out).text());
  } else {
    call.fail(added.error());
  }
}

// Serves two rows of the table, get_phrases and get_phrase_data, with the same answer.
void run_get_phrases(CommandCall& call) {
  call.answer_json(write_phrase_list(load_phrases(call.app())));
}

// The null answer goes out after reindex_from_config returns and says nothing about the build's
// outcome.
void run_build_index(CommandCall& call) {
  reindex_from_config(call.app());
  call.answer_null();
}

void run_save_general(CommandCall& call) {
  auto general = call.general_config("general");
  if (!general) return call.fail(general.error());
  call.answer_save(save_general(call.app(), std::move(*general)));
}

// A request with several bad arguments reports only the first in decoding order: a wrong itemId
// hides a missing target.
void run_launch_result(CommandCall& call) {
  const auto item_id = call.integer("itemId");
  if (!item_id) return call.fail(item_id.error());
  const auto item_name = call.text("name");
  if (!item_name) return call.fail(item_name.error());
  const auto target = call.text("target");
  if (!target) return call.fail(target.error());
  const auto category = call.text("category");
  if (!category) return call.fail(category.error());
  const auto launched = launch_result(call.app(), *item_id, *item_name, *target, *category);
  if (launched) {
    call.answer_text(*launched);
  } else {
    call.fail(launched.error());
  }
}

void run_remove_phrase(CommandCall& call) {
  const auto id = call.integer("id");
  if (!id) return call.fail(id.error());
  if (auto removed = remove_phrase(call.app(), *id); !removed) {
    call.fail(removed.error());
  } else {
    call.answer_null();
  }
}

void run_start_watcher(CommandCall& call) {
  start_watcher(call.app());
  call.answer_null();
}

// An abbreviation without a phrase is no error: the request resolves with null, and the page has
// to tell the two apart.
void run_expand_phrase(CommandCall& call) {
  const auto abbr = call.text("abbr");
  if (!abbr) return call.fail(abbr.error());
  if (const auto phrase = expand_phrase(call.app(), *abbr)) {
    JsonWriter out;
    serialize_phrase(out, *phrase);
    call.answer_json(std::move(out).text());
  } else {
    call.answer_null();
  }
}

void run_save_shortcuts(CommandCall& call) {
  auto shortcuts = call.shortcuts("shortcuts");
  if (!shortcuts) return call.fail(shortcuts.error());
  call.answer_save(save_shortcuts(call.app(), std::move(*shortcuts)));
}

void run_get_index_stats(CommandCall& call) {
  call.answer_json(write_index_stats(get_index_stats(call.app())));
}

// The text is a JSON literal, so the page receives a boolean; answer_text would send a quoted
// string.
void run_supports_autostart(CommandCall& call) {
  call.answer_json("true");
}

// A view of a literal and a plain function pointer keep a row constexpr, which the compile-time
// grouping below needs.
struct Command {
  std::string_view name;
  void (*run)(CommandCall&);
};

// Rows sorted by the length of the name, so that the rows of one length stand together.
constexpr std::array kCommands{
    Command{"search", run_search},
    Command{"open_url", run_open_url},
    Command{"get_config", run_get_config},
    Command{"add_phrase", run_add_phrase},
    Command{"get_phrases", run_get_phrases},
    Command{"build_index", run_build_index},
    Command{"save_general", run_save_general},
    Command{"launch_result", run_launch_result},
    Command{"remove_phrase", run_remove_phrase},
    Command{"start_watcher", run_start_watcher},
    Command{"expand_phrase", run_expand_phrase},
    Command{"save_shortcuts", run_save_shortcuts},
    Command{"get_index_stats", run_get_index_stats},
    Command{"get_phrase_data", run_get_phrases},
    Command{"supports_autostart", run_supports_autostart},
};

// The length of "supports_autostart". A longer name needs a higher value here, which also enlarges
// the group array.
constexpr std::size_t kLongestName = 18;
// Reached by the length 13: launch_result, remove_phrase, start_watcher and expand_phrase.
constexpr std::size_t kMostOfOneLength = 4;

// A run of neighbouring rows in kCommands. With a count of 0 no name has that length, and `first`
// means nothing.
struct Group {
  std::size_t first = 0;
  std::size_t count = 0;
};

// The rows of each name length: a name's length picks its group with one comparison (the bound),
// and only the names of that length are compared byte for byte.
constexpr std::array<Group, kLongestName + 1> group_by_length() {
  std::array<Group, kLongestName + 1> groups{};
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    Group& group = groups[kCommands[i].name.size()];
    // Only the first row of a length sets the start, so the run is right only while rows of one
    // length are neighbours. For length 13 this gives first 7 and count 4.
    if (group.count == 0) group.first = i;
    ++group.count;
  }
  return groups;
}

// Computed by the compiler, so the lookup needs no set-up at start and no lock between threads.
constexpr auto kGroups = group_by_length();

// Checks what the grouping relies on. Rows of equal length may stand in any order among
// themselves.
constexpr bool table_is_well_formed() {
  for (std::size_t i = 0; i < kCommands.size(); ++i) {
    if (kCommands[i].name.size() > kLongestName) return false;
    if (i > 0 && kCommands[i - 1].name.size() > kCommands[i].name.size()) return false;
  }
  for (const Group& group : kGroups) {
    if (group.count > kMostOfOneLength) return false;
  }
  return true;
}
static_assert(table_is_well_formed(),
              "command rows must be sorted by name length, at most four of one length");

}  // namespace

// "launch_result" has 13 characters, so only rows 7 to 10 are compared. A name of 7 characters
// meets an empty group and returns false at once.
bool dispatch_command(CommandCall& call) {
  const std::string_view name = call.name();
  // Must come before the index below: kGroups ends at kLongestName, and the name comes from the
  // request.
  if (name.size() > kLongestName) return false;
  const Group group = kGroups[name.size()];
  for (const Command& command : std::span(kCommands).subspan(group.first, group.count)) {
    if (command.name == name) {
      command.run(call);
      // True says that a body ran, not that it succeeded: a body that failed the request has
      // answered it too.
      return true;
    }
  }
  return false;
}

}  // namespace quivo
