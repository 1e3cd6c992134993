// SHA-256 of a stream of bytes, through libcrypto (which uses the
// processor's SHA instructions where it has them).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zolt {

inline constexpr std::size_t kDigestSize = 32;
using Digest = std::array<std::uint8_t, kDigestSize>;

// One hash in progress. Move-only; owns its context.
class Sha256 {
 public:
  // A fresh hash; nullopt when no context can be had (memory ran out).
  static std::optional<Sha256> make();
  ~Sha256();
  Sha256(Sha256&& other) noexcept;
  Sha256& operator=(Sha256&& other) noexcept;
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds `n` bytes. False when the library refuses (the hash is then spoilt).
  bool update(const void* data, std::size_t n);
  // The digest of everything added since the start or the last finish, and a
  // fresh start; nullopt when the library failed.
  std::optional<Digest> finish();

 private:
  explicit Sha256(void* context) : context_(context) {}
  void* context_ = nullptr;  // SHA256_CTX
  bool spoilt_ = false;
};

// 64 lower-case hex digits.
std::string digest_hex(const Digest& digest);
// The digest written in `hex` (64 hex digits, either case); nullopt otherwise.
std::optional<Digest> digest_from_hex(std::string_view hex);

}  // namespace zolt
