#include "maintenance/record_cipher.h"

#include <cstring>

#include "frame/hook_registrar.h"
#include "table/cipher_hook_table.h"

namespace qf::maintenance {

namespace {

std::uint16_t keyWord(const std::uint8_t* key, std::size_t at) {
  return static_cast<std::uint16_t>(key[at] | (key[at + 1] << 8));
}

std::uint32_t swapHalves(std::uint32_t value) { return (value << 16) | (value >> 16); }

// Seven key words are used: bytes 0-1 up to bytes 6-7.
constexpr std::size_t kKeyWords = kKeyLength - 1;

std::uint8_t rotateRight(std::uint8_t value, unsigned count) {
  count &= 7;
  return static_cast<std::uint8_t>((value >> count) | (value << ((8 - count) & 7)));
}
std::uint8_t rotateLeft(std::uint8_t value, unsigned count) {
  count &= 7;
  return static_cast<std::uint8_t>((value << count) | (value >> ((8 - count) & 7)));
}

// The keystream: one 16-bit value k per data byte.
class KeyStream {
 public:
  explicit KeyStream(const std::uint8_t* key) : key_(key) {
    std::uint32_t seed = 0;
    for (std::size_t r = 0; r < kKeyWords; ++r) seed = swapHalves(seed) * kSeedMultiplier + keyWord(key, r);
    if ((seed & 1) == 0) seed += 1;
    state_ = swapHalves(seed);
    k_ = static_cast<std::uint16_t>(state_ >> 16);
  }
  std::uint16_t current() const { return k_; }
  void advance() {
    state_ *= kStreamMultiplier;
    k_ = static_cast<std::uint16_t>(keyWord(key_, position_) + ((state_ >> 16) | 1u));
    position_ = position_ + 1 == kKeyWords ? 0 : position_ + 1;
  }

 private:
  const std::uint8_t* key_;
  std::uint32_t state_ = 0;
  std::uint16_t k_ = 0;
  std::size_t position_ = 0;
};

}  // namespace

void encryptBytes(const std::uint8_t* key, std::uint8_t* data, std::size_t length) {
  KeyStream stream(key);
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint16_t k = stream.current();
    data[i] = static_cast<std::uint8_t>(rotateRight(data[i], k % 8) + (k & 0xFF));
    stream.advance();
  }
}

void decryptBytes(const std::uint8_t* key, std::uint8_t* data, std::size_t length) {
  KeyStream stream(key);
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint16_t k = stream.current();
    data[i] = rotateLeft(static_cast<std::uint8_t>(data[i] - (k & 0xFF)), k % 8);
    stream.advance();
  }
}

void wipe(void* bytes, std::size_t length) {
  volatile auto* p = static_cast<volatile std::uint8_t*>(bytes);
  for (std::size_t i = 0; i < length; ++i) p[i] = 0;
}

void deriveKey(const char* password, std::uint8_t* key) {
  std::uint8_t plain[kKeyLength + 1] = {};
  std::size_t length = strnlen(password, kKeyLength);
  std::memcpy(plain, password, length);
  std::memcpy(key, plain, kKeyLength);
  encryptBytes(plain, key, kKeyLength);
  wipe(plain, sizeof plain);
}

std::uint32_t keyCheckOf(const std::uint8_t* key) {
  // A fixed text under the key: not the key itself, and no help in finding it
  // beyond what the cipher gives away anyway.
  std::uint8_t text[4] = {'Q', 'F', 'K', 'C'};
  encryptBytes(key, text, sizeof text);
  std::uint32_t check = text[0] | (text[1] << 8) | (text[2] << 16) | (static_cast<std::uint32_t>(text[3]) << 24);
  return check == 0 ? 1 : check;
}

void encryptRecord(const WORKAREA& wa, std::uint8_t* record, std::size_t length) {
  if (length > 1) encryptBytes(wa.passwordKey, record + 1, length - 1);
}
void decryptRecord(const WORKAREA& wa, std::uint8_t* record, std::size_t length) {
  if (length > 1) decryptBytes(wa.passwordKey, record + 1, length - 1);
}

void encryptMemoText(const WORKAREA& wa, std::uint8_t* text, std::size_t length) {
  encryptBytes(wa.passwordKey, text, length);
}
void decryptMemoText(const WORKAREA& wa, std::uint8_t* text, std::size_t length) {
  decryptBytes(wa.passwordKey, text, length);
}

namespace {

const HookRegistrar registrar([] {
  table::cipherHooks = table::CipherHooks{
      .encryptRecord = encryptRecord,
      .decryptRecord = decryptRecord,
      .encryptMemoText = encryptMemoText,
      .decryptMemoText = decryptMemoText,
  };
});

}  // namespace

}  // namespace qf::maintenance
