/*
 * Init seeds three running keys from the password; Encrypt and Decrypt then advance them with
 * every byte, so data must be processed in stream order.
 */
#pragma once
// Traditional PKWARE encryption of the zip format: three 32-bit keys driven
// by CRC-32 steps over the password and the plain text.
#include <zlib.h>

#include <cstdint>

namespace zipcrypt {

inline uint32_t CrcStep(const z_crc_t* table, uint32_t crc, uint8_t c) {
    return static_cast<uint32_t>(table[(crc ^ c) & 0xff]) ^ (crc >> 8);
}

inline uint8_t StreamByte(const uint32_t keys[3]) {
    // With t at most 65535, the product below peaks at 65535 * 65534 and still fits 32 bits.
    uint32_t t = (keys[2] & 0xffff) | 2;
    return static_cast<uint8_t>(((t * (t ^ 1)) >> 8) & 0xff);
}

inline void Update(uint32_t keys[3], const z_crc_t* table, uint8_t plain) {
    // Order matters: keys[1] takes in the new keys[0], and keys[2] the new keys[1].
    keys[0] = CrcStep(table, keys[0], plain);
    keys[1] += keys[0] & 0xff;
    keys[1] = keys[1] * 134775813u + 1;
    keys[2] = CrcStep(table, keys[2], static_cast<uint8_t>(keys[1] >> 24));
}

inline void Init(uint32_t keys[3], const z_crc_t* table, const char* password) {
    keys[0] = 0x12345678u;
    keys[1] = 0x23456789u;
    keys[2] = 0x34567890u;
    // The password must not be null; an empty one leaves the constants unchanged.
    for (const char* p = password; *p; ++p) Update(keys, table, static_cast<uint8_t>(*p));
}

inline uint8_t Decrypt(uint32_t keys[3], const z_crc_t* table, uint8_t c) {
    uint8_t plain = c ^ StreamByte(keys);
    // Keys advance on the recovered plain byte, not c, to stay in step with Encrypt.
    Update(keys, table, plain);
    return plain;
}

inline uint8_t Encrypt(uint32_t keys[3], const z_crc_t* table, uint8_t plain) {
    uint8_t c = plain ^ StreamByte(keys);
    Update(keys, table, plain);
    return c;
}

}  // namespace zipcrypt
