/*
 * Converts text between UTF-8 and UTF-16 and fetches the system's error texts. Unpaired surrogates
 * survive from_wide followed by to_wide, because both sides agree on a three-byte form for them;
 * error_text passes its result through utf8_lossy instead, as it is meant for reading.
 */
#include "platform/win32/wide.hpp"

#include "platform/utf8.hpp"

namespace quivo::platform::win32 {
namespace {

// The surrogate encoded at `pos` in three-byte form (ED A0..BF 80..BF), or 0.
char16_t encoded_surrogate(std::string_view text, std::size_t pos) {
  if (pos + 3 > text.size()) return 0;
  const auto b0 = static_cast<unsigned char>(text[pos]);
  const auto b1 = static_cast<unsigned char>(text[pos + 1]);
  const auto b2 = static_cast<unsigned char>(text[pos + 2]);
  if (b0 != 0xED || b1 < 0xA0 || b1 > 0xBF || b2 < 0x80 || b2 > 0xBF) return 0;
  // ED A0 80 gives 0xD000 | 0x800 | 0 = 0xD800, and ED BF BF gives 0xDFFF. A match is thus never
  // 0, which leaves 0 free to mean none.
  return static_cast<char16_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

}  // namespace

std::wstring to_wide(std::string_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Tried before the general decoder, for which these three bytes would be an ill-formed
    // sequence.
    if (const char16_t unit = encoded_surrogate(text, i)) {
      out.push_back(static_cast<wchar_t>(unit));
      i += 3;
      continue;
    }
    const char32_t cp = next_code_point(text, i);
    if (cp >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D, its lower ten bits 0x200
      // give 0xDE00.
      out.push_back(static_cast<wchar_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(cp));
    }
  }
  return out;
}

std::string from_wide(std::wstring_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const auto u = static_cast<char32_t>(units[i]);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      append_utf8(out,
                  0x10000 + ((u - 0xD800) << 10) + (static_cast<char32_t>(units[i + 1]) - 0xDC00));
      // The low half was used up with the high one; without this step it would be written a second
      // time as an unpaired surrogate.
      ++i;
    } else {
      append_utf8(out, u);  // an unpaired surrogate keeps its three-byte form
    }
  }
  return out;
}

bool is_valid_utf16(std::wstring_view units) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const wchar_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores the address of its own buffer through
  // this argument, hence the cast and the LocalFree below.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text;
  if (length > 0 && buffer != nullptr) text.assign(buffer, length);
  if (buffer != nullptr) ::LocalFree(buffer);
  // Final full stops and spaces go too, so the text fits inside a longer message. If nothing is
  // left, the number is given.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return utf8_lossy(from_wide(text));
}

}  // namespace quivo::platform::win32
