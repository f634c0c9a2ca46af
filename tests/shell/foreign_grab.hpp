// A hotkey grabbed by a second X client, as another program holding the combination would.
#pragma once

#include <cstdint>

namespace quivo::shell {

class ForeignGrab {
 public:
  // `modifiers`: quivo::Modifier bits; `keysym`: an X key name such as "F12".
  ForeignGrab(std::uint8_t modifiers, const char* keysym);
  ForeignGrab(const ForeignGrab&) = delete;
  ForeignGrab& operator=(const ForeignGrab&) = delete;
  ~ForeignGrab();  // the grab ends with the connection

  bool ok() const { return display_ != nullptr; }

 private:
  void* display_;
};

}  // namespace quivo::shell
