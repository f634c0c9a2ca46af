// Shared by the app suites: brotli packing for hand-made tables, file reading, SHA-256.
#pragma once

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quivo::app::testing {

// Compresses text into one complete Brotli stream, and throws if the encoder fails, so a broken
// table never reaches a test.
inline std::vector<std::uint8_t> pack(std::string_view text) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  // Goes in as the capacity of the buffer and comes back as the number of bytes written, to which
  // the vector is then cut.
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                             text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                             out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// Reads in binary mode so that no line ending is translated, and throws when the file cannot be
// opened instead of returning an empty result that looks like an empty file.
inline std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string text_of(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

// "'sha256-" + padded standard Base64 of the SHA-256 of `bytes` + "'".
inline std::string sha256_source(const std::vector<std::uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr)) {
    throw std::runtime_error("SHA-256 failed");
  }
  // Room for the largest digest: 64 bytes need 4 * 22 = 88 characters plus a terminating zero. The
  // 32 bytes of SHA-256 use 44, and the returned n leaves out the zero.
  unsigned char encoded[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  const int n = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(n)) +
         "'";
}

}  // namespace quivo::app::testing
