// The page writers and the merge, fed with work entries directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "index/ndx_walk.h"
#include "index/ndx_work.h"
#include "os/c_file.h"
#include "os/coding.h"
#include "os/fault.h"
#include "os/os_error.h"
#include "support/temp_dir.h"

namespace tblkit {
namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

// Work entries with character keys "K%0*d" of `keyLength` bytes, key i for
// record i + 1, already in order.
std::vector<unsigned char> SortedCharEntries(uint32_t count, uint16_t keyLength) {
  // The work order fixes the entry layout used below: keyLength key bytes, then four bytes of
  // record number, so a 10-byte key makes a 14-byte entry.
  const NdxWorkOrder order = NdxMakeWorkOrder(keyLength, NDX_KEY_CHARACTER);
  std::vector<unsigned char> v(static_cast<size_t>(count) * order.entryBytes);
  for (uint32_t i = 0; i < count; ++i) {
    unsigned char* e = v.data() + static_cast<size_t>(i) * order.entryBytes;
    std::string key = std::to_string(i);
    // Zero padding makes byte order equal numeric order. The digits of count - 1 must fit in
    // keyLength, or the unsigned subtraction wraps: 9 entries fit 1-byte keys, 11 would not.
    key.insert(0, keyLength - key.size(), '0');
    std::memcpy(e, key.data(), keyLength);
    // Records start at 1 because the walker rejects a leaf entry whose record is below 1.
    PutI32(e + keyLength, static_cast<int32_t>(i + 1));
  }
  return v;
}

// `count` may be smaller than the number of entries in the vector, in which case the chain is
// built from the first `count` of them. The source is given a pointer into `entries`, which
// therefore has to outlive the call.
int16_t WriteChain(int16_t file, const std::vector<unsigned char>& entries, uint32_t count,
                   const NdxWorkOrder& order, const char* expression) {
  NdxMemorySource source(entries.data(), count, order.entryBytes);
  return NdxWriteChain(file, &source, count, order, expression);
}

// Gives each test a fresh, empty index file, open in file_ for the writers and read back through
// path_ to check the bytes on disk.
class NdxWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.File("T.NDX");
    file_ = FileOpen(path_.c_str(), kShareRead | kShareWrite, 0, FileCreate::kCreateTruncate);
    ASSERT_GE(file_, 0);
  }
  void TearDown() override {
    // Disarmed before the close, since a test can end with a fault still armed or stop early at a
    // failed ASSERT, and the setting would otherwise outlive the test.
    DisarmFaults();
    if (file_ >= 0) FileClose(file_);
  }
  std::vector<unsigned char> Bytes() { return ReadFileBytes(path_); }

  TempDir dir_;
  std::string path_;
  int16_t file_ = -1;
};

// A 10-byte key makes an 18-byte page entry (child, record, key), and a page has 504 bytes besides
// its count and continuation, so 28 entries fit. 50 keys thus fill page 1 with 28 and page 2 with
// 22, and the root follows as page 3.
TEST_F(NdxWriterTest, ChainOf50KeysHasTwoLeavesUnderARootOfTwoEntries) {
  auto entries = SortedCharEntries(50, 10);
  const NdxWorkOrder order = NdxMakeWorkOrder(10, NDX_KEY_CHARACTER);
  ASSERT_EQ(0, WriteChain(file_, entries, 50, order, "NAME"));
  auto f = Bytes();
  ASSERT_EQ(4u * 512, f.size());
  EXPECT_EQ(3, ndx_test::PageI32(f, 0, 0));   // root
  EXPECT_EQ(4, ndx_test::PageI32(f, 0, 4));   // pageCount
  EXPECT_EQ(0, ndx_test::PageI32(f, 0, 8));
  EXPECT_EQ(28, ndx_test::PageI32(f, 1, 0));
  EXPECT_EQ(22, ndx_test::PageI32(f, 2, 0));
  EXPECT_EQ(2, ndx_test::PageI32(f, 3, 0));
  EXPECT_EQ(1, ndx_test::PageI32(f, 3, 4));   // child of entry 0
  EXPECT_EQ(0, ndx_test::PageI32(f, 3, 8));   // record 0
  // Offset 12 skips the count, the child and the record, 4 bytes each.
  EXPECT_EQ(0, std::memcmp(&f[3 * 512 + 12], "0000000027", 10));  // leaf 1's last key
  // The second entry starts at 4 + 18 = 22, its key at 30, and the continuation follows both
  // entries at 4 + 2 * 18 = 40.
  EXPECT_EQ(2, ndx_test::PageI32(f, 3, 22));
  EXPECT_EQ(0, std::memcmp(&f[3 * 512 + 30], "0000000049", 10));
  EXPECT_EQ(0, ndx_test::PageI32(f, 3, 40));  // no continuation
  // Five bytes are compared so that the terminating zero after NAME is checked too.
  EXPECT_EQ(0, std::memcmp(&f[24], "NAME", 5));
  auto w = ndx_test::WalkNdx(f);
  EXPECT_EQ("", w.error);
  EXPECT_EQ(50u, w.leaves.size());
}

// 784 is 28 * 28: 28 full leaves exactly fill the root's 28 keyed entries. The root on page 29
// still continues, to page 30, which holds no entries. The walker counts such a page as an empty
// leaf, so it adds no keys and raises no error.
TEST_F(NdxWriterTest, ChainOfKTimesKKeysEndsInAnEmptyInteriorPage) {
  auto entries = SortedCharEntries(784, 10);
  const NdxWorkOrder order = NdxMakeWorkOrder(10, NDX_KEY_CHARACTER);
  ASSERT_EQ(0, WriteChain(file_, entries, 784, order, "NAME"));
  auto f = Bytes();
  ASSERT_EQ(31u * 512, f.size());
  EXPECT_EQ(29, ndx_test::PageI32(f, 0, 0));
  EXPECT_EQ(31, ndx_test::PageI32(f, 0, 4));
  for (int32_t leaf = 1; leaf <= 28; ++leaf) EXPECT_EQ(28, ndx_test::PageI32(f, leaf, 0));
  EXPECT_EQ(28, ndx_test::PageI32(f, 29, 0));
  EXPECT_EQ(28, ndx_test::PageI32(f, 29, 4 + 27 * 18));  // last keyed child: leaf 28
  // With 28 entries the continuation sits at 4 + 28 * 18 = 508, the last four bytes of the page.
  EXPECT_EQ(30, ndx_test::PageI32(f, 29, 508));          // continuation
  EXPECT_EQ(0, ndx_test::PageI32(f, 30, 0));
  EXPECT_EQ(0, ndx_test::PageI32(f, 30, 4));
  auto w = ndx_test::WalkNdx(f);
  EXPECT_EQ("", w.error);
  EXPECT_EQ(784u, w.leaves.size());
}

// In a tree a full parent has 29 children, 28 under keyed entries and the last under the
// continuation, which carries no key. 179 leaves therefore need six full parents (174 leaves) and
// a seventh for the remaining 5.
TEST_F(NdxWriterTest, TreeOf5000KeysPutsSevenParentsUnderTheRoot) {
  auto entries = SortedCharEntries(5000, 10);
  const NdxWorkOrder order = NdxMakeWorkOrder(10, NDX_KEY_CHARACTER);
  NdxMemorySource source(entries.data(), 5000, order.entryBytes);
  ASSERT_EQ(0, NdxWriteTree(file_, &source, 5000, order, "NAME"));
  auto f = Bytes();
  // 179 leaves; parents of 29 children after every 29th leaf (pages 30, 60,
  // ..., 180), the seventh with 5 children (page 186), the root last (187).
  ASSERT_EQ(188u * 512, f.size());
  EXPECT_EQ(187, ndx_test::PageI32(f, 0, 0));
  EXPECT_EQ(188, ndx_test::PageI32(f, 0, 4));
  EXPECT_EQ(28, ndx_test::PageI32(f, 30, 0));
  EXPECT_EQ(1, ndx_test::PageI32(f, 30, 4));
  EXPECT_EQ(29, ndx_test::PageI32(f, 30, 508));
  // Five children are four keyed entries and a continuation, which lies right after them at 4 + 4
  // * 18 and not at the end of the page.
  EXPECT_EQ(4, ndx_test::PageI32(f, 186, 0));
  EXPECT_EQ(185, ndx_test::PageI32(f, 186, 4 + 4 * 18));
  EXPECT_EQ(16, ndx_test::PageI32(f, 185, 0));  // last leaf: 5000 - 178 * 28
  EXPECT_EQ(6, ndx_test::PageI32(f, 187, 0));
  EXPECT_EQ(30, ndx_test::PageI32(f, 187, 4));
  // The root follows the same pattern: six keyed parents, then the seventh, page 186, as its
  // continuation.
  EXPECT_EQ(186, ndx_test::PageI32(f, 187, 4 + 6 * 18));
  auto w = ndx_test::WalkNdx(f);
  EXPECT_EQ("", w.error);
  EXPECT_EQ(5000u, w.leaves.size());
  EXPECT_EQ(std::set<int>{2}, w.leafDepths);
}

// Both writers over many sizes and key lengths: every entry comes back once,
// in order; trees keep all leaves at one depth.
TEST_F(NdxWriterTest, WritersKeepEveryEntryInOrderAcrossShapes) {
  // With 10-byte keys, 28 and 29 lie on either side of one full leaf, and 812 = 28 * 29 and 813 on
  // either side of one full tree parent. A 496-byte key makes a 504-byte entry, so a page holds
  // just one.
  struct Case { uint32_t count; uint16_t keyLength; };
  const Case cases[] = {{1, 10}, {28, 10}, {29, 10}, {812, 10}, {813, 10}, {4678, 10},
                        {700, 100}, {629, 100}, {3, 496}, {9, 1}, {20000, 5}, {60000, 10}};
  for (const Case& c : cases) {
    for (bool tree : {false, true}) {
      SCOPED_TRACE(std::to_string(c.count) + " keys of " + std::to_string(c.keyLength) +
                   (tree ? " tree" : " chain"));
      // The file is reused, so it is emptied first. Otherwise the 3-key index would keep pages of
      // the 629-key one before it, and WalkNdx would report that pageCount differs from the file's
      // size.
      ASSERT_EQ(0, FileTruncate(file_, 0));
      auto entries = SortedCharEntries(c.count, c.keyLength);
      const NdxWorkOrder order = NdxMakeWorkOrder(c.keyLength, NDX_KEY_CHARACTER);
      if (tree) {
        NdxMemorySource source(entries.data(), c.count, order.entryBytes);
        ASSERT_EQ(0, NdxWriteTree(file_, &source, c.count, order, "K"));
      } else {
        ASSERT_EQ(0, WriteChain(file_, entries, c.count, order, "K"));
      }
      auto w = ndx_test::WalkNdx(Bytes());
      ASSERT_EQ("", w.error);
      ASSERT_EQ(c.count, w.leaves.size());
      // Record i + 1 belongs to key i, so a lost, repeated or swapped entry shows up at its
      // position.
      for (uint32_t i = 0; i < c.count; ++i) ASSERT_EQ(static_cast<int32_t>(i + 1), w.leaves[i].record);
      // Chains are exempt: their interior pages are linked by continuations, and the walker counts
      // each such step as one level deeper.
      if (tree) {
        EXPECT_EQ(1u, w.leafDepths.size());
      }
    }
  }
}

// The root is page 1 even without keys. Its zero count and zero continuation make it read as an
// empty leaf.
TEST_F(NdxWriterTest, EmptyIndexIsAHeaderAndOneZeroPage) {
  ASSERT_EQ(0, NdxWriteEmpty(file_, NdxMakeWorkOrder(8, NDX_KEY_NUMERIC), "AMOUNT"));
  auto f = Bytes();
  ASSERT_EQ(1024u, f.size());
  EXPECT_EQ(1, ndx_test::PageI32(f, 0, 0));
  EXPECT_EQ(2, ndx_test::PageI32(f, 0, 4));
  EXPECT_EQ(1, f[16]);
  EXPECT_TRUE(std::all_of(f.begin() + 512, f.end(), [](unsigned char b) { return b == 0; }));
}

TEST_F(NdxWriterTest, ShortPageWriteFailsWithWriteStatus) {
  auto entries = SortedCharEntries(5000, 10);
  const NdxWorkOrder order = NdxMakeWorkOrder(10, NDX_KEY_CHARACTER);
  for (int nth : {1, 2, 3}) {
    // Armed anew before each writer, so that both meet a failure at their own first, second and
    // third write.
    ArmFault(FaultOp::kWrite, nth, kOsWriteFault);
    EXPECT_EQ(NDX_ERR_WRITE, WriteChain(file_, entries, 784, order, "K")) << nth;
    ArmFault(FaultOp::kWrite, nth, kOsWriteFault);
    NdxMemorySource source(entries.data(), 5000, order.entryBytes);
    EXPECT_EQ(NDX_ERR_WRITE, NdxWriteTree(file_, &source, 5000, order, "K")) << nth;
  }
  DisarmFaults();
  // The final header is written last: a file whose page writes failed names no root.
  ArmFault(FaultOp::kWrite, 2, kOsWriteFault);
  ASSERT_EQ(NDX_ERR_WRITE, WriteChain(file_, entries, 784, order, "K"));
  // Root 0 is the header page itself, which the walker refuses as a tree page, so an unfinished
  // index cannot pass for a complete one.
  EXPECT_EQ(0, ndx_test::PageI32(Bytes(), 0, 0));
}

// --- ordering, sorting and the merge ---------------------------------------

std::vector<unsigned char> Entry(const NdxWorkOrder& order, const void* key, int32_t record) {
  std::vector<unsigned char> e(order.entryBytes);
  // `key` must supply at least keyLength bytes, which is why the character keys below are padded
  // with blanks to 10.
  std::memcpy(e.data(), key, order.keyLength);
  PutI32(e.data() + order.keyLength, record);
  return e;
}

std::vector<unsigned char> NumEntry(double v, int32_t record) {
  unsigned char key[8];
  PutDouble(key, v);
  return Entry(NdxMakeWorkOrder(8, NDX_KEY_NUMERIC), key, record);
}

TEST(NdxWorkOrder, EqualCharacterKeysFollowStoredRecordBytesWithinAChunkAndChunksAcross) {
  const NdxWorkOrder order = NdxMakeWorkOrder(10, NDX_KEY_CHARACTER);
  ASSERT_EQ(4678u, order.chunkEntries);
  const char* k = "SAMEKEY   ";
  auto r1 = Entry(order, k, 1), r256 = Entry(order, k, 256), r5 = Entry(order, k, 5);
  auto r4864 = Entry(order, k, 4864);  // chunk 1; stored bytes 00 13 00 00
  // Record 256 is stored as 00 01 00 00 and record 1 as 01 00 00 00, so 256 comes first when the
  // bytes are compared.
  EXPECT_LT(NdxCompareWork(order, r256.data(), r1.data()), 0);
  // Record 4864 falls in chunk (4864 - 1) / 4678 = 1 and record 5 in chunk 0. By stored bytes
  // alone 4864 would come first, so this shows that the chunk is compared before the bytes.
  EXPECT_LT(NdxCompareWork(order, r5.data(), r4864.data()), 0);
  auto z = Entry(order, "Zebra     ", 9), a = Entry(order, "apple     ", 1);
  // 0xC8 must rank above the ASCII letters; a comparison of signed chars would put it below them.
  auto high = Entry(order, "\xC8pple     ", 1);
  EXPECT_LT(NdxCompareWork(order, z.data(), a.data()), 0);
  EXPECT_LT(NdxCompareWork(order, a.data(), high.data()), 0);
}

TEST(NdxWorkOrder, NumericKeysCompareAsDoublesThenByRecord) {
  const NdxWorkOrder order = NdxMakeWorkOrder(8, NDX_KEY_NUMERIC);
  auto lt = [&](const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    return NdxCompareWork(order, a.data(), b.data()) < 0;
  };
  EXPECT_TRUE(lt(NumEntry(-2.5, 9), NumEntry(0, 1)));
  EXPECT_TRUE(lt(NumEntry(0, 9), NumEntry(0.001, 1)));
  // Tested with the signs both ways round: the two zeros are equal keys, so the lower record wins
  // each time.
  EXPECT_TRUE(lt(NumEntry(-0.0, 1), NumEntry(0.0, 2)));
  EXPECT_TRUE(lt(NumEntry(0.0, 1), NumEntry(-0.0, 2)));
  EXPECT_TRUE(lt(NumEntry(-INFINITY, 1), NumEntry(-1e300, 1)));
  EXPECT_TRUE(lt(NumEntry(1e100, 1), NumEntry(INFINITY, 1)));
  // NaN goes after infinity despite its lower record. A plain < is false in both directions for
  // NaN and would give the sort no consistent order.
  EXPECT_TRUE(lt(NumEntry(INFINITY, 2), NumEntry(NAN, 1)));
}

TEST(NdxSortEntries, SortsIntoTheWorkOrder) {
  std::mt19937 rng(20261222);
  for (uint16_t keyLength : {3, 8, 10, 30}) {
    const NdxWorkOrder order = NdxMakeWorkOrder(keyLength, NDX_KEY_CHARACTER);
    std::vector<std::vector<unsigned char>> model;
    std::vector<unsigned char> area;
    for (int32_t rec = 1; rec <= 3000; ++rec) {
      std::vector<unsigned char> key(keyLength, 'A');
      // Three letters give a 3-byte key only 27 values, so among 3000 records the tie-breaking
      // decides much of the order.
      for (auto& b : key) b = static_cast<unsigned char>('A' + rng() % 3);  // many duplicates
      if (rng() % 4 == 0) key.back() = static_cast<unsigned char>(0x80 + rng() % 100);
      model.push_back(Entry(order, key.data(), rec));
      area.insert(area.end(), model.back().begin(), model.back().end());
    }
    // Record numbers are unique, so no two entries compare equal and there is just one correct
    // result. That allows a byte-for-byte comparison even though std::sort is not stable.
    std::sort(model.begin(), model.end(), [&](const auto& a, const auto& b) {
      return NdxCompareWork(order, a.data(), b.data()) < 0;
    });
    NdxSortEntries(area.data(), 3000, order);
    for (size_t i = 0; i < model.size(); ++i) {
      ASSERT_EQ(0, std::memcmp(model[i].data(), &area[i * order.entryBytes], order.entryBytes))
          << "key length " << keyLength << " entry " << i;
    }
  }
}

// Runs spilled to the work file and merged give the same sequence as one
// sort of everything, for run sizes that cut through runs of equal keys.
TEST(NdxMerge, MergedRunsEqualOneSortOfAllEntries) {
  TempDir dir;
  std::mt19937 rng(7);
  for (uint16_t keyType : {NDX_KEY_CHARACTER, NDX_KEY_NUMERIC}) {
    const NdxWorkOrder order = NdxMakeWorkOrder(keyType == NDX_KEY_NUMERIC ? 8 : 5, keyType);
    const uint32_t total = 20000;
    std::vector<unsigned char> all;
    for (int32_t rec = 1; rec <= static_cast<int32_t>(total); ++rec) {
      std::vector<unsigned char> e;
      if (keyType == NDX_KEY_NUMERIC) {
        // Gives 50 distinct keys from -6.25 to 6 in steps of a quarter, all exact as doubles, so
        // about 400 records share each key.
        e = NumEntry(static_cast<double>(static_cast<int>(rng() % 50) - 25) / 4, rec);
      } else {
        char key[5] = {'A', 'A', 'A', 'A', 'A'};
        key[0] = static_cast<char>('A' + rng() % 4);
        key[4] = static_cast<char>('A' + rng() % 4);
        e = Entry(order, key, rec);
      }
      all.insert(all.end(), e.begin(), e.end());
    }
    std::vector<unsigned char> expect = all;
    NdxSortEntries(expect.data(), total, order);

    // Size 1 makes 20000 runs of one entry, 977 makes 21 runs with 460 entries in the last, and
    // 19999 leaves a single entry for the second run.
    for (uint32_t runSize : {1u, 977u, order.chunkEntries, 19999u}) {
      std::string workPath;
      int16_t work = FileCreateTemp(&workPath);
      ASSERT_GE(work, 0);
      std::vector<NdxRun> runs;
      for (uint32_t first = 0; first < total; first += runSize) {
        const uint32_t n = std::min(runSize, total - first);
        std::vector<unsigned char> run(all.begin() + first * order.entryBytes,
                                       all.begin() + (first + n) * order.entryBytes);
        NdxSortEntries(run.data(), n, order);
        // Runs lie back to back in the work file. The widening comes before the multiplication, so
        // the offset is computed in 64 bits.
        const int64_t offset = static_cast<int64_t>(first) * order.entryBytes;
        ASSERT_TRUE(NdxWriteRun(work, offset, run.data(), n, order.entryBytes));
        runs.push_back({offset, n});
      }
      NdxMergeSource merge(work, runs, order);
      std::vector<unsigned char> got;
      const unsigned char* entry;
      int more;
      while ((more = merge.Next(&entry)) == 1) got.insert(got.end(), entry, entry + order.entryBytes);
      // Next returns 1 with an entry, 0 at the end and -1 on failure. The loop stops on either of
      // the last two, so this check tells them apart.
      EXPECT_EQ(more, 0);
      EXPECT_TRUE(got == expect) << "key type " << keyType << " run size " << runSize;
      FileClose(work);
      FileDelete(workPath.c_str());
    }
  }
}

TEST(NdxMerge, UnreadableWorkFileEndsTheMergeAsFailed) {
  std::string workPath;
  int16_t work = FileCreateTemp(&workPath);
  ASSERT_GE(work, 0);
  // Runs that claim more entries than the file holds.
  NdxMergeSource merge(work, {{0, 10}, {140, 10}}, NdxMakeWorkOrder(10, NDX_KEY_CHARACTER));
  const unsigned char* entry;
  // Nothing was written to the work file, so even the first entry cannot be read. The second run's
  // offset, 140, is ten 14-byte entries after the first.
  EXPECT_EQ(-1, merge.Next(&entry));
  EXPECT_EQ(-1, merge.Next(&entry));  // and stays failed
  FileClose(work);
  FileDelete(workPath.c_str());
}

}  // namespace
}  // namespace tblkit
