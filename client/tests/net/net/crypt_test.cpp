#include "net/crypt.h"

#include "support/test_zone/zone_cipher.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace quellix::net {
namespace {

using Bytes = std::vector<uint8_t>;

// The client key whose negation is the session key 0x12345678 of the vectors below.
constexpr uint32_t CLIENT_KEY = 0u - 0x1234'5678u;

CryptState state_with_server_key(uint32_t client_key, uint32_t server_key)
{
    auto state = crypt_fresh_state(client_key);
    EXPECT_TRUE(crypt_init(state, server_key));
    return state;
}

Bytes encrypt(CryptState const& state, Bytes const& plain)
{
    Bytes out(plain.size());
    crypt_encrypt(state, plain, out);
    return out;
}

Bytes decrypt(CryptState const& state, Bytes bytes)
{
    crypt_decrypt(state, bytes);
    return bytes;
}

// Worked out from the key schedule by hand (exact integer arithmetic): with seed 1 the first value is
// 16807 + 123 = 16930 = 0x4222.
TEST(Crypt, KeyScheduleKnownValues)
{
    struct Case {
        uint32_t server_key;
        uint32_t t0, t1, t2;
        uint32_t last_value;
    };
    constexpr Case cases[] = {
        { 1, 0xC6A94222, 0xF65D8A6C, 0xC9197A1C, 0x6E6D5FE8 },
        { 0x12345678, 0x2561EA19, 0x30CE298E, 0x188C539B, 0x5EF6B042 },
        { 0x80000001, 0x8BB8007B, 0xEA33DD93, 0xEE51C299, 0x035D916A },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.server_key);
        auto const state = state_with_server_key(0u - c.server_key, c.server_key);
        EXPECT_EQ(state.session_key, c.server_key);
        EXPECT_EQ(state.table[0], c.t0);
        EXPECT_EQ(state.table[1], c.t1);
        EXPECT_EQ(state.table[2], c.t2);
        EXPECT_EQ(state.last_generator_value, c.last_value);
    }
}

// Session key K = 0x12345678, T0 = 0x2561EA19, T1 = 0x30CE298E. A 6-byte core packet has one word, bytes 2..5:
// DDCCBBAA ^ T0 ^ K = EA9907CB. A 7-byte one adds a tail byte EE ^ low byte of (C0 ^ T1) = EE ^ 45 = AB. A game
// packet's header is one byte; a 3-byte game packet is a tail of two bytes XORed with K ^ T0.
TEST(Crypt, KnownAnswerVectors)
{
    struct Case {
        char const* name;
        Bytes plain;
        Bytes cipher;
    };
    Case const cases[] = {
        { "6-byte core", { 0x00, 0x04, 0xAA, 0xBB, 0xCC, 0xDD }, { 0x00, 0x04, 0xCB, 0x07, 0x99, 0xEA } },
        { "7-byte core", { 0x00, 0x03, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE }, { 0x00, 0x03, 0xCB, 0x07, 0x99, 0xEA, 0xAB } },
        { "5-byte game", { 0x07, 0xAA, 0xBB, 0xCC, 0xDD }, { 0x07, 0xCB, 0x07, 0x99, 0xEA } },
        { "3-byte game", { 0x07, 0xAA, 0xBB }, { 0x07, 0xCB, 0x07 } },
        { "2-byte core stays plain", { 0x00, 0x07 }, { 0x00, 0x07 } },
        { "1-byte game stays plain", { 0x07 }, { 0x07 } },
    };
    auto const state = state_with_server_key(CLIENT_KEY, 0x1234'5678);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encrypt(state, c.plain), c.cipher);
        EXPECT_EQ(decrypt(state, c.cipher), c.plain);
    }
}

// Every length of both packet forms, under keys of both signs, checked against the zone's byte-wise cipher,
// which shares no code with the client's.
TEST(Crypt, EveryLengthRoundTripsAndMatchesTheZone)
{
    std::mt19937 random(20240611);
    for (uint32_t const server_key : { 0x1234'5678u, 0x8000'0001u, 0xFFFF'FFFFu, 1u }) {
        auto const state = state_with_server_key(0u - server_key, server_key);
        test::ZoneCipher const zone(server_key);
        for (std::size_t length = 1; length <= 520; ++length) {
            for (uint8_t const first : { uint8_t { 0x00 }, uint8_t { 0x2A } }) {
                SCOPED_TRACE(testing::Message() << "key " << server_key << " length " << length << " first " << +first);
                Bytes plain(length);
                for (auto& byte : plain)
                    byte = static_cast<uint8_t>(random());
                plain[0] = first;
                auto const cipher = encrypt(state, plain);
                ASSERT_EQ(decrypt(state, cipher), plain);
                ASSERT_EQ(cipher, zone.encrypt(plain));
                ASSERT_EQ(zone.decrypt(cipher), plain);
                std::size_t const header = first == 0 ? 2 : 1;
                bool const encrypted = !(first == 0 && length < 3);
                if (encrypted && length > header + 4) {
                    ASSERT_NE(Bytes(cipher.begin() + 2, cipher.end()), Bytes(plain.begin() + 2, plain.end()));
                }
            }
        }
    }
}

TEST(Crypt, ServerKeyCheck)
{
    struct Case {
        char const* name;
        uint32_t session_key_before;
        uint32_t server_key;
        bool taken;
        uint32_t session_key_after;
    };
    constexpr uint32_t negated = 0u - CLIENT_KEY;
    constexpr Case cases[] = {
        { "equal to the client key: encryption off", 0, CLIENT_KEY, true, 0 },
        { "the negated client key", 0, negated, true, negated },
        { "another key is refused", 0, 0x5555, false, 0 },
        { "0 while no session key is set", 0, 0, true, 0 },
        { "the session key again", negated, negated, true, negated },
        { "another key with a session key set", negated, 7, false, negated },
        { "0 with a session key set", negated, 0, false, negated },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto state = crypt_fresh_state(CLIENT_KEY);
        if (c.session_key_before != 0) {
            ASSERT_TRUE(crypt_init(state, c.session_key_before));
        }
        auto const before = state;
        EXPECT_EQ(crypt_init(state, c.server_key), c.taken);
        EXPECT_EQ(state.session_key, c.session_key_after);
        if (!c.taken) {
            EXPECT_EQ(state.table, before.table);
            EXPECT_EQ(state.last_generator_value, before.last_generator_value);
        }
    }
}

TEST(Crypt, ServerKeyEqualToTheClientKeyTurnsEncryptionOff)
{
    auto state = state_with_server_key(CLIENT_KEY, 0u - CLIENT_KEY);
    Bytes const packet { 0x00, 0x03, 1, 2, 3, 4, 5, 6, 7, 8, 9 };
    ASSERT_NE(encrypt(state, packet), packet);

    ASSERT_TRUE(crypt_init(state, CLIENT_KEY));
    EXPECT_EQ(state.session_key, 0u);
    EXPECT_EQ(state.table, CryptState {}.table);
    EXPECT_EQ(encrypt(state, packet), packet);
    EXPECT_EQ(decrypt(state, packet), packet);
}

TEST(Crypt, ClientKeysAreNeverPositiveNorTheirOwnNegation)
{
    uint32_t previous = 0;
    int changes = 0;
    for (uint32_t tick = 0; tick < 200'000; tick += 1) {
        uint32_t const key = crypt_client_key(tick);
        ASSERT_LE(static_cast<int32_t>(key), 0) << tick;
        ASSERT_NE(key, 0x8000'0000u) << tick;
        ASSERT_NE(key, 0u) << tick;
        changes += key != previous;
        previous = key;
    }
    EXPECT_EQ(changes, 200'000);
    // The one tick whose first mix is 0x80000000 (found by inverting the mixing) draws again.
    EXPECT_EQ(crypt_client_key(0x1637'39B9), 0x8008'4000u);
}

}
}
