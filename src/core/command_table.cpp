// The command set. A command exists once its case is here: its arguments are decoded in the order
// shown (the first refused one answers the request) and its body runs and answers. A name without
// a case is outside the set.
#include "core/command_call.hpp"
#include "core/config.hpp"
#include "core/json_writer.hpp"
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
    case 8:  // open_url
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
      break;
    case 11:  // get_phrases, build_index
      break;
    case 12:  // save_general
      break;
    case 13:  // launch_result, remove_phrase, start_watcher, expand_phrase
      break;
    case 14:  // save_shortcuts
      break;
    case 15:  // get_index_stats, get_phrase_data
      break;
    case 18:  // supports_autostart
      break;
    default:
      break;
  }
  return false;
}

}  // namespace quivo
