// phrases.json's reader: any text is read or refused, never a crash; a list that is read is
// written in the file's layout and reads back as the same list, and its compact answer is JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "core/phrase.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto phrases = quivo::read_phrases(text);
  if (!phrases) return 0;
  const auto again = quivo::read_phrases(quivo::write_phrases_pretty(*phrases));
  if (!again || *again != *phrases) std::abort();
  if (!nlohmann::json::accept(quivo::write_phrase_list(*phrases))) std::abort();
  return 0;
}
