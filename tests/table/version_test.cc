/*
 * Checks that MorvexVersion fills all three outputs, which start out at values the checks would
 * reject.
 */
#include <gtest/gtest.h>

#include "tblkit32.h"

namespace {

TEST(MorvexVersionTest, Reports1_0_104AndReturnsZero) {
  char major = 'x', minor = 'y';
  int16_t build = -7;
  EXPECT_EQ(MorvexVersion(&major, &minor, &build), 0);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  EXPECT_EQ(build, 104);
}

}  // namespace
