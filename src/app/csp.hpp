// A Content-Security-Policy as ordered data: directives in order, each with its sources in order.
// Kept as data rather than text because each response adds its own nonces and the page's script
// hashes to directives the application context wrote; the header text is made from it last.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace quivo::app {

struct CspDirective {
  std::string name;  // "default-src", "style-src", …
  std::vector<std::string> sources;

  bool operator==(const CspDirective&) const = default;
};

class Csp {
 public:
  Csp() = default;
  Csp(std::initializer_list<CspDirective> directives) : directives_(directives) {}

  const std::vector<CspDirective>& directives() const { return directives_; }
  const CspDirective* find(std::string_view name) const;

  // Adds `source` to the directive `name` unless it is there already. A missing directive is
  // appended to the policy, holding `initial` first.
  void add_source(std::string_view name, std::string_view source,
                  std::initializer_list<std::string_view> initial = {});

  // The header text: "name source source; name source".
  std::string to_string() const;

  bool operator==(const Csp&) const = default;

 private:
  std::vector<CspDirective> directives_;
};

}  // namespace quivo::app
