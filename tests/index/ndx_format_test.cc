/*
 * Checks the 512-byte header and tree pages of an index as exact bytes, and the page path kept in
 * memory. Headers go from NdxMakeHeader through the encoder and back through the decoder, and a
 * separate check decides whether their sizes can be used. Pages are written by NdxPageBuilder and
 * read back through NdxPageView, which must be given the same key length because the position of
 * each entry follows from it. The path tests record page numbers in an NdxIndex and look at the
 * depth and the slots directly.
 */
#include "index/ndx_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "index/ndx_page.h"

namespace tblkit {
namespace {

TEST(NdxHeader, EncodesEveryFieldAtItsOffset) {
  NdxHeader h = NdxMakeHeader(3, 4, 10, NDX_KEY_CHARACTER, "UPPER(NAME)");
  unsigned char page[512];
  EncodeNdxHeader(h, page);
  // Numbers are stored low byte first: root page at 0, page count at 4, key length at 12, keys per
  // page at 14, key type at 16 and entry size at 18. The expression starts at 24.
  const unsigned char expect[24] = {3, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
                                    10, 0, 28, 0, 0, 0, 18, 0, 0, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(page, expect, 24));
  EXPECT_STREQ("UPPER(NAME)", reinterpret_cast<const char*>(page + 24));
  // The page was not initialised, so this loop is there to show that the encoder itself clears
  // everything after the 11 characters of the expression.
  for (int i = 24 + 11; i < 512; ++i) ASSERT_EQ(0, page[i]) << i;

  NdxHeader back;
  DecodeNdxHeader(page, &back);
  EXPECT_EQ(3, back.rootPage);
  EXPECT_EQ(4, back.pageCount);
  EXPECT_EQ(10, back.keyLength);
  EXPECT_EQ(28, back.keysPerPage);
  EXPECT_EQ(18u, back.entrySize);
  EXPECT_STREQ("UPPER(NAME)", back.expression);
}

TEST(NdxHeader, SizesFollowTheKeyLength) {
  struct Case { uint16_t keyLength, keysPerPage; uint32_t entrySize; };
  // An entry is the key plus 8 bytes, and a page also holds a 4-byte count and a 4-byte
  // continuation. For 100-byte keys that gives 504 / 108, rounded down to 4 entries.
  for (Case c : {Case{10, 28, 18}, Case{8, 31, 16}, Case{100, 4, 108}, Case{1, 56, 9}}) {
    NdxHeader h = NdxMakeHeader(1, 2, c.keyLength, 0, "X");
    EXPECT_EQ(c.keysPerPage, h.keysPerPage) << c.keyLength;
    EXPECT_EQ(c.entrySize, h.entrySize) << c.keyLength;
    EXPECT_TRUE(NdxHeaderIsUsable(h)) << c.keyLength;
  }
}

TEST(NdxHeader, DecodedExpressionIsTerminatedEvenWithoutNul) {
  unsigned char page[512];
  std::memset(page, 'A', sizeof page);
  NdxHeader h;
  DecodeNdxHeader(page, &h);
  // The expression has the 488 bytes from 24 to 511. The last is given up for the terminator,
  // which leaves 487.
  EXPECT_EQ(487u, std::strlen(h.expression));
}

TEST(NdxHeader, UsableOnlyWhenPagesStayInsideTheirBytes) {
  struct Case {
    const char* what;
    uint16_t keyLength, keysPerPage, keyType;
    uint32_t entrySize;
    bool usable;
  };
  // The limit is 4 + keysPerPage * entrySize + 4 <= 512. A 496-byte key just fits with 4 + 504 +
  // 4, and 497 is one byte over. The numeric row with 4-byte keys also fills exactly 512 bytes, so
  // only the rule on numeric key length can refuse it. With the huge entry size, a sum in 32 bits
  // would wrap round to 7 and seem to fit.
  const Case cases[] = {
      {"built by this library", 10, 28, 0, 18, true},
      {"entry size rounded up, fewer keys a page", 10, 24, 0, 20, true},
      {"numeric", 8, 31, 1, 16, true},
      {"largest key", 496, 1, 0, 504, true},
      {"key longer than a page", 497, 1, 0, 505, false},
      {"no key fits", 600, 0, 0, 608, false},
      {"no keys a page", 10, 0, 0, 18, false},
      {"keys a page overrun the page", 10, 29, 0, 18, false},
      {"rounded entry size overruns the page", 10, 28, 0, 20, false},
      {"entry size below the stride", 10, 28, 0, 10, false},
      {"huge entry size", 10, 1, 0, 0xFFFFFFFF, false},
      {"numeric key not 8 bytes", 4, 42, 1, 12, false},
      {"unknown key type", 10, 28, 7, 18, false},
  };
  for (const Case& c : cases) {
    NdxHeader h = NdxMakeHeader(1, 2, c.keyLength, c.keyType, "X");
    // NdxMakeHeader works out its own sizes from the key length, so the case's values have to be
    // put in afterwards.
    h.keysPerPage = c.keysPerPage;
    h.entrySize = c.entrySize;
    EXPECT_EQ(c.usable, NdxHeaderIsUsable(h)) << c.what;
  }
}

TEST(NdxPage, FullPageOfTenByteKeysEndsWithItsContinuation) {
  unsigned char page[512];
  NdxPageBuilder b(page, 10);
  b.Clear();
  const unsigned char key[10] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J'};
  for (uint32_t i = 0; i < 28; ++i) b.SetEntry(i, static_cast<int32_t>(i + 1), 0, key);
  b.SetCount(28);
  // Entry 28 would start at 4 + 28 * 18 = 508, and the continuation takes the four bytes there,
  // the last of the page.
  b.SetContinuation(28, 0x01020304);
  EXPECT_EQ(0x04, page[508]);
  EXPECT_EQ(0x01, page[511]);
  NdxPageView v(page, 10);
  ASSERT_TRUE(v.Valid());
  EXPECT_EQ(28u, v.Count());
  EXPECT_EQ(0x01020304, v.Continuation());
  EXPECT_EQ(28, v.Child(27));
  // The record number of 0 given to SetEntry is what marks an entry as leading to a child page.
  EXPECT_TRUE(v.IsInteriorEntry(27));
  EXPECT_EQ(0, std::memcmp(key, v.Key(27), 10));
}

TEST(NdxPage, EntryCountBeyondThePageIsNotValid) {
  unsigned char page[512] = {};
  page[0] = 29;  // 29 entries of 18 bytes and a continuation need 528 bytes
  EXPECT_FALSE(NdxPageView(page, 10).Valid());
  page[0] = 28;
  EXPECT_TRUE(NdxPageView(page, 10).Valid());
  page[0] = 0xFF;
  page[3] = 0xFF;  // negative when read signed
  EXPECT_FALSE(NdxPageView(page, 10).Valid());
}

TEST(NdxPage, FoldingTheLastEntryLeavesItsChildAsContinuation) {
  unsigned char page[512];
  NdxPageBuilder b(page, 8);
  b.Clear();
  const unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  b.SetEntry(0, 5, 0, key);
  b.SetEntry(1, 6, 0, key);
  b.SetCount(2);
  // Entry 1 starts at 4 + 16 = 20 with its child, which is just where a page of one entry has its
  // continuation. The child 6 can therefore stay in place while the count drops and the record and
  // key after it are cleared.
  b.FoldLastIntoContinuation(2);
  NdxPageView v(page, 8);
  EXPECT_EQ(1u, v.Count());
  EXPECT_EQ(6, v.Continuation());
  for (int i = 4 + 16 + 4; i < 512; ++i) ASSERT_EQ(0, page[i]) << i;
}

// Owns the path array of a bare NdxIndex. Slot 0 holds the array's size including itself, so a
// size of 8 leaves slots 1 to 7 for pages. The destructor frees whatever index.path points to at
// the end, also after growth. Copies would free the same array twice, so none may be made.
struct PathIndex {
  NdxIndex index{};
  PathIndex() {
    index.path = NdxNewPath();
    index.pathDepth = 1;
  }
  ~PathIndex() { std::free(index.path); }
  std::vector<int32_t> Pages() const {
    std::vector<int32_t> v(index.path + 1, index.path + index.path[0]);
    return v;
  }
};

TEST(NdxPath, RecordingAPageAlreadyHeldCutsThePathBackToIt) {
  PathIndex p;
  for (int32_t page : {10, 20, 30}) NdxPathRecord(&p.index, page);
  EXPECT_EQ(3, p.index.pathDepth);
  NdxPathRecord(&p.index, 20);
  EXPECT_EQ(2, p.index.pathDepth);
  // Cutting back also zeroes the slots past the new depth: 30 is gone from slot 3.
  EXPECT_EQ((std::vector<int32_t>{10, 20, 0, 0, 0, 0, 0}), p.Pages());
}

TEST(NdxPath, GrowsByTwoWhenAllSevenSlotsAreUsed) {
  PathIndex p;
  // The page numbers are all different, because a repeated one would cut the path back instead of
  // lengthening it. The first goes into the empty slot 1 at depth 1, so seven pages give depth 7.
  for (int32_t page = 1; page <= 7; ++page) NdxPathRecord(&p.index, page * 100);
  EXPECT_EQ(8, p.index.path[0]);
  NdxPathRecord(&p.index, 800);
  EXPECT_EQ(10, p.index.path[0]);
  EXPECT_EQ(800, p.index.path[8]);
  EXPECT_EQ(0, p.index.path[9]);
  EXPECT_EQ(8, p.index.pathDepth);
  // Page 40 needs slot 40, so the array has to grow many times over without losing what it holds.
  for (int32_t page = 9; page <= 40; ++page) NdxPathRecord(&p.index, page * 100);
  EXPECT_EQ(40, p.index.pathDepth);
  EXPECT_EQ(4000, p.index.path[40]);
}

}  // namespace
}  // namespace tblkit
