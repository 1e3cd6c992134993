// The recovery part's bytes as another program would read them: the CRC, the
// block size rule, the header's fields and checks, and the code checked
// against its formulas with arithmetic of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/recovery_code.h"
#include "engine/recovery_format.h"
#include "engine/recovery_pass.h"
#include "engine_fixture.h"
#include "encoded_rows.h"

namespace zolt::testing {
namespace {

// CRC-32C bit by bit: reflected polynomial 0x82F63B78, seed and final xor
// 0xFFFFFFFF.
std::uint32_t crc32c_bitwise(const std::string& bytes) {
  // The cast to unsigned char keeps a byte such as 0x80 from being sign-extended into the upper 24
  // bits. In the inner loop, 0 - (crc & 1) is all ones when the low bit is set and zero otherwise,
  // so the polynomial is applied only for a set bit.
  std::uint32_t crc = 0xFFFFFFFF;
  for (const char c : bytes) {
    crc ^= static_cast<unsigned char>(c);
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0x82F63B78U & (0U - (crc & 1U)));
  }
  return ~crc;
}

// GF(2^8) with the polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x11D).
std::uint8_t gf_times(std::uint8_t a, std::uint8_t b) {
  // Shift and add without carries: x is a times a growing power of two, added by xor for each set
  // bit of b. Once x reaches nine bits it is reduced, so 0x80 times 2 gives 0x100 xor 0x11D =
  // 0x1D, and x stays below 256.
  unsigned product = 0;
  unsigned x = a;
  for (unsigned y = b; y != 0; y >>= 1) {
    if ((y & 1U) != 0) product ^= x;
    x <<= 1;
    if ((x & 0x100U) != 0) x ^= 0x11DU;
  }
  return static_cast<std::uint8_t>(product);
}
// Every nonzero element has a^255 = 1, so a^254 times a is 1. Zero has no inverse and would give
// 0; the caller below never passes it.
std::uint8_t gf_inverse(std::uint8_t a) {  // a^254
  std::uint8_t r = 1;
  for (int i = 0; i < 254; ++i) r = gf_times(r, a);
  return r;
}

// Reads a little-endian number of at most 8 bytes. The index is not checked, so the size of the
// string has to be asserted before fields are read from it.
std::uint64_t le(const std::string& s, std::size_t at, std::size_t bytes) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) {
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  }
  return v;
}

// Two ways of joining pieces are checked against the bitwise sum: passing the first piece's CRC on
// as the start of the second, and combining two separate CRCs, which needs the length of the
// second piece. For n = 1 the cut is 0, so the first piece is empty.
TEST(RecoveryCrc, IsTheCommonCrc32cAndContinuesAcrossPieces) {
  EXPECT_EQ(crc32c("123456789", 9), 0xE3069283U);
  EXPECT_EQ(crc32c("", 0), 0U);
  for (const std::size_t n : {1U, 7U, 64U, 65539U}) {
    const std::string bytes = random_bytes(n, static_cast<unsigned>(n));
    EXPECT_EQ(crc32c(bytes.data(), n), crc32c_bitwise(bytes)) << n;
    const std::size_t cut = n / 3;
    EXPECT_EQ(crc32c(bytes.data() + cut, n - cut, crc32c(bytes.data(), cut)),
              crc32c_bitwise(bytes))
        << n;
    EXPECT_EQ(crc32c_combine(crc32c(bytes.data(), cut), crc32c(bytes.data() + cut, n - cut),
                             n - cut),
              crc32c_bitwise(bytes))
        << n;
  }
}

TEST(RecoveryBlockSize, SmallestPowerOfTwoFromSixtyFourKiBWhoseTableStaysUnderOnePercent) {
  struct Case {
    int k, n;
    std::uint32_t block;
  };
  // 4 x 163 x 100 = 65 200 < 65 536; 4 x 164 x 100 = 65 600 is not.
  for (const Case c : {Case{1, 1, 65536}, Case{11, 2, 65536}, Case{160, 3, 65536},
                       Case{161, 3, 131072}, Case{251, 4, 131072}, Case{191, 64, 131072}}) {
    // Data and recovery parts count alike: 251 + 4 and 191 + 64 both make 255, and 4 x 255 x 100 =
    // 102 000 is over 65 536 but under 131 072.
    EXPECT_EQ(recovery_block_size(c.k, c.n), c.block) << c.k << "+" << c.n;
  }
}

TEST(RecoveryHeader, WrittenAndReadBackWhole) {
  // 210 005 bytes in parts of 70 000 make 4 data parts, the last of 5 bytes. The header then takes
  // 104 bytes plus 32 for each data part's sum, 232 in all; recovery parts add nothing to it.
  RecoveryHeader h = set_header(3 * 70000 + 5, 70000, 3);
  h.index = 2;
  const std::vector<std::uint8_t> bytes = header_bytes(h);
  EXPECT_EQ(bytes.size(), 104U + 32U * 4U);
  const ParsedHeader parsed = parse_recovery_header(bytes);
  ASSERT_EQ(parsed.read, HeaderRead::kOk);
  EXPECT_EQ(parsed.header.part_size, h.part_size);
  EXPECT_EQ(parsed.header.source_size, h.source_size);
  EXPECT_EQ(parsed.header.block_size, h.block_size);
  EXPECT_EQ(parsed.header.data_parts, 4);
  EXPECT_EQ(parsed.header.recovery_parts, 3);
  EXPECT_EQ(parsed.header.index, 2);
  EXPECT_EQ(parsed.header.identity, h.identity);
  EXPECT_EQ(parsed.header.part_sums, h.part_sums);
  EXPECT_EQ(parsed.header.control, h.control);
}

TEST(RecoveryHeader, AnyChangedByteOrMissingTailIsDamageAndNoMagicIsForeign) {
  const std::vector<std::uint8_t> good = header_bytes(set_header(2 * 1000 + 1, 1000, 2));
  // One flipped bit in each byte in turn, the stored CRC included. The magic decides first: a
  // change within its 8 bytes makes the file foreign, a change after them makes it damaged.
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::vector<std::uint8_t> bad = good;
    bad[i] ^= 0x10;
    const HeaderRead want = i < kRecoveryMagic.size() ? HeaderRead::kForeign : HeaderRead::kDamaged;
    EXPECT_EQ(parse_recovery_header(bad).read, want) << "byte " << i;
  }
  // The lengths 7 and 8 stand on both sides of that border: a cut magic is foreign, a whole magic
  // with nothing behind it is damaged.
  for (const std::size_t keep : {std::size_t{0}, std::size_t{7}, std::size_t{8}, good.size() - 1}) {
    const std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(keep));
    const HeaderRead want = keep < kRecoveryMagic.size() ? HeaderRead::kForeign : HeaderRead::kDamaged;
    EXPECT_EQ(parse_recovery_header(cut).read, want) << keep << " bytes";
  }
  const std::string rar = "Rar!\x1a\x07\x01";
  EXPECT_EQ(parse_recovery_header(std::vector<std::uint8_t>(rar.begin(), rar.end())).read,
            HeaderRead::kForeign);
}

// A header whose own CRC passes but whose fields do not fit together is
// refused all the same.
TEST(RecoveryHeader, FieldsThatDisagreeAreRefusedEvenUnderAGoodCrc) {
  const RecoveryHeader good = set_header(5 * 1000 + 1, 1000, 2);  // 6 parts
  struct Case {
    const char* what;
    void (*change)(RecoveryHeader&);
  };
  // Each case breaks one rule of a good header. Six parts of 1000 bytes hold 5001 to 6000 bytes,
  // so 6001 and 5000 are just outside; the control file's last byte is the last part's number, 5
  // here, so 6 disagrees; and 6 + 2 parts call for blocks of 65 536.
  const Case cases[] = {
      {"index 0", [](RecoveryHeader& h) { h.index = 0; }},
      {"index above n", [](RecoveryHeader& h) { h.index = 3; }},
      {"block size", [](RecoveryHeader& h) { h.block_size = 131072; }},
      {"source too large for the parts", [](RecoveryHeader& h) { h.source_size = 6 * 1000 + 1; }},
      {"source too small for the parts", [](RecoveryHeader& h) { h.source_size = 5000; }},
      {"control's last part", [](RecoveryHeader& h) { h.control[kControlFileSize - 1] = 6; }},
      {"empty part size", [](RecoveryHeader& h) { h.part_size = 0; }},
  };
  for (const Case& c : cases) {
    RecoveryHeader h = good;
    c.change(h);
    EXPECT_EQ(parse_recovery_header(header_bytes(h)).read, HeaderRead::kDamaged) << c.what;
  }
  // A later version, under its own good CRC.
  std::vector<std::uint8_t> bytes = header_bytes(good);
  // Byte 8 is the low byte of the version. The CRC covers everything but its own last 4 bytes and
  // is stored again, low byte first; otherwise the old CRC would cause the refusal and the version
  // check would go untested.
  bytes[8] = 2;
  const std::uint32_t crc = crc32c(bytes.data(), bytes.size() - 4);
  for (std::size_t b = 0; b < 4; ++b) bytes[bytes.size() - 4 + b] = static_cast<std::uint8_t>(crc >> (8 * b));
  EXPECT_EQ(parse_recovery_header(bytes).read, HeaderRead::kDamaged);
}

// A small set of 3 data parts (the last short) and 2 recovery parts of 2
// stripes, read byte by byte from the documented layout and checked with
// GF(2^8) and CRC-32C of this test's own.
TEST_F(EngineTest, RecoveryPartsFollowTheDocumentedLayoutAndCode) {
  constexpr std::uint32_t kPart = 70000;  // two stripes: 65 536 and 4 464 bytes
  const std::size_t k = 3;  // the formulas' own names
  const std::size_t n = 2;
  const RecoverySet set = make_set(2 * kPart + 1234, kPart, static_cast<int>(n));
  ASSERT_EQ(set.header.data_parts, static_cast<int>(k));
  // The last data part holds only 1234 bytes. The code and the table treat it as filled with zeros
  // up to the part size, so the copies are padded before any byte is computed.
  std::vector<std::string> padded = set.data;
  for (std::string& d : padded) d.resize(kPart, '\0');
  for (std::size_t r = 1; r <= n; ++r) {
    const std::string& f = set.recovery[r - 1];
    SCOPED_TRACE("recovery part " + std::to_string(r));
    // With k = 3 and n = 2 the header takes 200 bytes and the table 4 x 5 x 2 = 40. With the
    // table's CRC and the coded bytes the file is 200 + 40 + 4 + 70 000 = 70 244 bytes long.
    const std::size_t fixed = 104 + 32 * k;
    const std::size_t stripes = 2;
    const std::size_t table = 4 * (k + n) * stripes;
    ASSERT_EQ(f.size(), fixed + table + 4 + kPart);
    EXPECT_EQ(f.substr(0, 8), std::string("ZOLTREC\x1a"));
    EXPECT_EQ(le(f, 8, 4), 1U);
    EXPECT_EQ(le(f, 12, 4), fixed);
    EXPECT_EQ(le(f, 16, 8), kPart);
    EXPECT_EQ(le(f, 24, 8), 2U * kPart + 1234);
    EXPECT_EQ(le(f, 32, 4), 65536U);
    EXPECT_EQ(le(f, 36, 4), stripes);
    EXPECT_EQ(le(f, 40, 1), static_cast<std::uint64_t>(k));
    EXPECT_EQ(le(f, 41, 1), static_cast<std::uint64_t>(n));
    EXPECT_EQ(le(f, 42, 1), static_cast<std::uint64_t>(r));
    EXPECT_EQ(le(f, 43, 1), 0U);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(le(f, 44 + i, 1), set.header.identity[i]);
    for (std::size_t p = 0; p < k; ++p) EXPECT_EQ(le(f, 76 + 32 * p, 1), set.header.part_sums[p][0]);
    EXPECT_EQ(f.substr(76 + 32 * k, 21),
              std::string(set.header.control.begin(), set.header.control.end()));
    EXPECT_EQ(le(f, 97 + 32 * k, 3), 0U);
    // The header's CRC fills its last 4 bytes, from 196 to 199 here, and covers the 196 bytes
    // before them. The table has a CRC of its own right behind it.
    EXPECT_EQ(le(f, 100 + 32 * k, 4), crc32c_bitwise(f.substr(0, 100 + 32 * k)));
    EXPECT_EQ(le(f, fixed + table, 4), crc32c_bitwise(f.substr(fixed, table)));

    // Recovery row i = k + r - 1 gives data part j the coefficient 1 / (i xor j).
    std::vector<std::uint8_t> coefficient(k);
    // Part 1 is row 3 and inverts 3, 2 and 1; part 2 is row 4 and inverts 4, 5 and 6. A row number
    // is at least k and j is below k, so the xor is never 0 and the inverse exists.
    for (std::size_t j = 0; j < k; ++j) {
      coefficient[j] = gf_inverse(static_cast<std::uint8_t>((k + r - 1) ^ j));
    }
    std::string coded(kPart, '\0');
    // Each byte of the recovery part depends only on the bytes at the same position in the data
    // parts; adding in this field is xor.
    for (std::size_t x = 0; x < kPart; ++x) {
      std::uint8_t sum = 0;
      for (std::size_t j = 0; j < k; ++j) {
        sum ^= gf_times(coefficient[j], static_cast<std::uint8_t>(padded[j][x]));
      }
      coded[x] = static_cast<char>(sum);
    }
    // Compared as a plain condition, so a mismatch does not print two strings of 70 000 binary
    // bytes.
    EXPECT_TRUE(f.substr(fixed + table + 4) == coded);

    // Each row: the CRC of every data part's block, then of every recovery part's.
    for (std::size_t s = 0; s < stripes; ++s) {
      // The second stripe is cut off at the part size, 4464 bytes, and its CRC covers just those,
      // with no filling up to the block size.
      const std::size_t at = s * 65536;
      const std::size_t len = s == 0 ? 65536 : kPart - 65536;
      for (std::size_t p = 0; p < k + n; ++p) {
        const std::string block =
            p < k ? padded[p].substr(at, len)
                  : set.recovery[p - k].substr(fixed + table + 4 + at, len);
        // Rows follow each other by stripe, k + n entries in each: stripe 1, part 3 is entry 5 + 3
        // = 8, at byte 200 + 32 = 232. Both recovery files are held to the same full table, so
        // each also carries the CRCs of the other's blocks.
        EXPECT_EQ(le(f, fixed + 4 * ((k + n) * s + p), 4), crc32c_bitwise(block))
            << "stripe " << s << " part " << p;
      }
    }
  }
}

}  // namespace
}  // namespace zolt::testing
