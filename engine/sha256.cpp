// The hash context is libcrypto's plain SHA-256 one, not EVP's: the EVP
// interface loads the library's configuration and its providers on first
// use, which costs a short run more than the hashing. The plain functions run
// the same processor-specific code. They are marked deprecated from
// OpenSSL 3.0 on, so the declarations are taken at the 1.1.1 level.
#define OPENSSL_API_COMPAT 10101

#include "engine/sha256.h"

#include <openssl/sha.h>

#include <new>
#include <utility>

namespace zolt {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr unsigned kNibble = 4;
constexpr unsigned kNibbleMask = 0xF;
constexpr int kNotHex = -1;

SHA256_CTX* context_of(void* context) {
  return static_cast<SHA256_CTX*>(context);
}

bool start(SHA256_CTX* context) {
  return SHA256_Init(context) == 1;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return kNotHex;
}

}  // namespace

std::optional<Sha256> Sha256::make() {
  auto* context = new (std::nothrow) SHA256_CTX;
  if (context == nullptr) return std::nullopt;
  if (!start(context)) {
    delete context;
    return std::nullopt;
  }
  return Sha256(context);
}

Sha256::~Sha256() {
  delete context_of(context_);
}

Sha256::Sha256(Sha256&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)), spoilt_(other.spoilt_) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    delete context_of(context_);
    context_ = std::exchange(other.context_, nullptr);
    spoilt_ = other.spoilt_;
  }
  return *this;
}

bool Sha256::update(const void* data, std::size_t n) {
  if (n == 0) return !spoilt_;
  if (spoilt_ || SHA256_Update(context_of(context_), data, n) != 1) spoilt_ = true;
  return !spoilt_;
}

std::optional<Digest> Sha256::finish() {
  Digest digest{};
  const bool made = !spoilt_ && SHA256_Final(digest.data(), context_of(context_)) == 1;
  spoilt_ = !start(context_of(context_));
  if (!made) return std::nullopt;
  return digest;
}

std::string digest_hex(const Digest& digest) {
  std::string hex;
  hex.reserve(2 * kDigestSize);
  for (const std::uint8_t byte : digest) {
    hex.push_back(kHexDigits[byte >> kNibble]);
    hex.push_back(kHexDigits[byte & kNibbleMask]);
  }
  return hex;
}

std::optional<Digest> digest_from_hex(std::string_view hex) {
  if (hex.size() != 2 * kDigestSize) return std::nullopt;
  Digest digest{};
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    const int high = hex_value(hex[2 * i]);
    const int low = hex_value(hex[2 * i + 1]);
    if (high == kNotHex || low == kNotHex) return std::nullopt;
    digest[i] = static_cast<std::uint8_t>((high << kNibble) | low);
  }
  return digest;
}

}  // namespace zolt
