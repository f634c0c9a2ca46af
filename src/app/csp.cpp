/*
 * Keeps the policy as an ordered list that is searched by directive name and written out in
 * insertion order. add_source is the step that grows it, and to_string only reads. A pointer from
 * find can dangle after add_source appends a directive.
 */
#include "app/csp.hpp"

#include <algorithm>

namespace quivo::app {

const CspDirective* Csp::find(std::string_view name) const {
  auto it = std::find_if(directives_.begin(), directives_.end(),
                         [&](const CspDirective& d) { return d.name == name; });
  return it == directives_.end() ? nullptr : &*it;
}

void Csp::add_source(std::string_view name, std::string_view source,
                     std::initializer_list<std::string_view> initial) {
  auto it = std::find_if(directives_.begin(), directives_.end(),
                         [&](const CspDirective& d) { return d.name == name; });
  if (it == directives_.end()) {
    CspDirective created{std::string(name), {}};
    for (std::string_view s : initial) created.sources.emplace_back(s);
    directives_.push_back(std::move(created));
    it = std::prev(directives_.end());
  }
  // The duplicate check also covers the `initial` sources just added. Adding 'nonce-7' to a
  // missing script-src with 'self' as initial gives "script-src 'self' 'nonce-7'".
  auto& sources = it->sources;
  if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
    sources.emplace_back(source);
  }
}

std::string Csp::to_string() const {
  std::string text;
  for (const CspDirective& d : directives_) {
    if (!text.empty()) text += "; ";
    text += d.name;
    for (const std::string& s : d.sources) {
      text += ' ';
      text += s;
    }
  }
  return text;
}

}  // namespace quivo::app
