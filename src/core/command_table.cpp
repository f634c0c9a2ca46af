// The command set. A command exists once its case is here: its arguments are decoded in the order
// shown (the first refused one answers the request) and its body runs and answers. A name without
// a case is outside the set.
#include "core/command_call.hpp"
#include "core/config.hpp"
#include "core/config_commands.hpp"
#include "core/index_rebuild.hpp"
#include "core/json_writer.hpp"
#include "core/launch.hpp"
#include "core/phrase.hpp"
#include "core/search.hpp"

namespace quivo {

bool dispatch_command(CommandCall& call) {
  const std::string_view name = call.name();
  // Names are grouped by length, so most foreign names are refused without comparing bytes.
  switch (name.size()) {
    case 6:
      if (name == "search") {
        const std::string query = call.text("query");
        JsonWriter out;
        write_search_response(out, search(call.app(), query));
        call.answer_json(std::move(out).text());
        return true;
      }
      break;
    case 8:
      if (name == "open_url") {
        const std::string url = call.text("url");
        if (auto error = open_url(call.app(), url)) {
          call.fail(*error);
        } else {
          call.answer_null();
        }
        return true;
      }
      break;
    case 10:  // get_config, add_phrase
      if (name == "get_config") {
        AppConfig copy;
        {
          StateGuard guard = lock_state(call.state());
          copy.config_version = guard->config_version;
          copy.shortcuts.toggle_box = guard->shortcuts.toggle_box;
          copy.general = clone_general_config(guard->general);
        }
        call.answer_json(write_config_compact(copy));
        return true;
      }
      if (name == "add_phrase") {
        std::string abbr = call.text("abbr");
        std::string expansion = call.text("expansion");
        std::string description = call.text("description");
        auto added =
            add_phrase(call.app(), std::move(abbr), std::move(expansion), std::move(description));
        if (const auto* phrase = std::get_if<Phrase>(&added)) {
          JsonWriter out;
          serialize_phrase(out, *phrase);
          call.answer_json(std::move(out).text());
        } else {
          call.fail(std::get<std::string>(added));
        }
        return true;
      }
      break;
    case 11:
      if (name == "get_phrases") {
        call.answer_json(write_phrase_list(load_phrases(call.app())));
        return true;
      }
      if (name == "build_index") {
        reindex_from_config(call.app());
        call.answer_null();
        return true;
      }
      break;
    case 12:
      if (name == "save_general") {
        GeneralConfig general = call.general_config("general");
        call.answer_save(save_general(call.app(), std::move(general)));
        return true;
      }
      break;
    case 13:
      if (name == "launch_result") {
        const std::int64_t item_id = call.integer("itemId");
        const std::string item_name = call.text("name");
        const std::string target = call.text("target");
        const std::string category = call.text("category");
        const LaunchAnswer answer = launch_result(call.app(), item_id, item_name, target, category);
        if (answer.ok) {
          call.answer_text(answer.text);
        } else {
          call.fail(answer.text);
        }
        return true;
      }
      if (name == "remove_phrase") {
        const std::int64_t id = call.integer("id");
        if (auto error = remove_phrase(call.app(), id)) {
          call.fail(*error);
        } else {
          call.answer_null();
        }
        return true;
      }
      if (name == "start_watcher") {
        start_watcher(call.app());
        call.answer_null();
        return true;
      }
      if (name == "expand_phrase") {
        const std::string abbr = call.text("abbr");
        if (const auto phrase = expand_phrase(call.app(), abbr)) {
          JsonWriter out;
          serialize_phrase(out, *phrase);
          call.answer_json(std::move(out).text());
        } else {
          call.answer_null();
        }
        return true;
      }
      break;
    case 14:
      if (name == "save_shortcuts") {
        Shortcuts shortcuts = call.shortcuts("shortcuts");
        call.answer_save(save_shortcuts(call.app(), std::move(shortcuts)));
        return true;
      }
      break;
    case 15:
      if (name == "get_index_stats") {
        call.answer_json(write_index_stats(get_index_stats(call.app())));
        return true;
      }
      if (name == "get_phrase_data") {
        call.answer_json(write_phrase_list(load_phrases(call.app())));
        return true;
      }
      break;
    case 18:
      if (name == "supports_autostart") {
        call.answer_json("true");
        return true;
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace quivo
