#include "os/coding.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace tblkit {
namespace {

using Bytes = std::vector<unsigned char>;

TEST(CodingTest, IntegersAreLittleEndianTwosComplement) {
  struct Case {
    int32_t value;
    Bytes bytes;
  };
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {1, {1, 0, 0, 0}},
      {0x12345678, {0x78, 0x56, 0x34, 0x12}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}},
      {std::numeric_limits<int32_t>::min(), {0, 0, 0, 0x80}},
      {400, {0x90, 0x01, 0, 0}},
  };
  for (const Case& c : cases) {
    unsigned char buf[4];
    PutI32(buf, c.value);
    EXPECT_EQ(Bytes(buf, buf + 4), c.bytes) << c.value;
    EXPECT_EQ(GetI32(c.bytes.data()), c.value);
    EXPECT_EQ(GetU32(c.bytes.data()), static_cast<uint32_t>(c.value));
  }
  const std::pair<int16_t, Bytes> shorts[] = {
      {193, {0xC1, 0x00}}, {-1, {0xFF, 0xFF}}, {-32768, {0x00, 0x80}}, {0x7FFF, {0xFF, 0x7F}}};
  for (const auto& [value, bytes] : shorts) {
    unsigned char buf[2];
    PutI16(buf, value);
    EXPECT_EQ(Bytes(buf, buf + 2), bytes) << value;
    EXPECT_EQ(GetI16(bytes.data()), value);
    EXPECT_EQ(GetU16(bytes.data()), static_cast<uint16_t>(value));
  }
}

TEST(CodingTest, DoublesAreLittleEndianIeee) {
  unsigned char buf[8];
  PutDouble(buf, 1.0);
  EXPECT_EQ(Bytes(buf, buf + 8), (Bytes{0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  for (double v : {0.0, -0.0, -99.42, 99.66, 2451545.0, 1.0E+100, std::numeric_limits<double>::denorm_min()}) {
    PutDouble(buf, v);
    EXPECT_EQ(GetDouble(buf), v);
    EXPECT_EQ(std::signbit(GetDouble(buf)), std::signbit(v));
  }
}

TEST(CodingTest, BoundedReadersRefuseToRunPastTheEnd) {
  const std::array<unsigned char, 8> data = {1, 2, 3, 4, 5, 6, 7, 8};
  const unsigned char* begin = data.data();
  for (size_t available = 0; available <= data.size(); ++available) {
    const unsigned char* end = begin + available;
    uint16_t u16 = 0xAAAA;
    int32_t i32 = -5;
    uint32_t u32 = 7;
    double d = 3.5;
    EXPECT_EQ(GetU16(begin, end, &u16), available >= 2) << available;
    EXPECT_EQ(GetI32(begin, end, &i32), available >= 4) << available;
    EXPECT_EQ(GetU32(begin, end, &u32), available >= 4) << available;
    EXPECT_EQ(GetDouble(begin, end, &d), available >= 8) << available;
    // A refused read leaves the output as it was.
    EXPECT_EQ(u16, available >= 2 ? 0x0201 : 0xAAAA);
    EXPECT_EQ(i32, available >= 4 ? 0x04030201 : -5);
    EXPECT_EQ(u32, available >= 4 ? 0x04030201u : 7u);
    if (available < 8) {
      EXPECT_EQ(d, 3.5);
    }
  }
  // A reader positioned inside the buffer counts from its own position.
  uint32_t u32 = 0;
  EXPECT_FALSE(GetU32(begin + 5, begin + 8, &u32));
  EXPECT_TRUE(GetU32(begin + 4, begin + 8, &u32));
  EXPECT_EQ(u32, 0x08070605u);
}

}  // namespace
}  // namespace tblkit
