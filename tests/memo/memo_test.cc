// Memo texts: where MemoWrite puts them (in place or appended), what the
// memo file and the record's field then hold, how MemoRead ends a text, and
// that damaged memo files and failed writes lose nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "memo/dbt_format.h"
#include "memo/memo_internal.h"
#include "os/coding.h"
#include "os/fault.h"
#include "os/os_error.h"
#include "support/dbf_builder.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace {

using testing_support::CopyFile;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

// Drives MemoWrite and MemoRead on real files in temporary directories and judges them by the
// bytes left on disk as well as by their return values. The memo file is made of 512-byte blocks:
// block 0 begins with the next free block number as a 32-bit integer, and a text takes length + 2
// bytes rounded up to whole blocks. Many cases store texts through the fixture's helpers, then
// damage a header or field or arm an I/O fault, and compare file images from before and after the
// call. The interop cases at the end run on copies of ready-made tables.
constexpr int16_t kName = 0;
constexpr int16_t kNotes = 1;

// The letters repeat every 26 bytes, so a read from the wrong block shows: 512 % 26 = 18, and a
// text read one block late would begin with 's' instead of 'a'. A shorter Text with the same seed
// is a prefix of a longer one, which the truncation test relies on. The seeds used here give no
// 0x1A byte, which would end the text early.
std::string Text(size_t length, char seed = 'a') {
  std::string s(length, ' ');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(seed + i % 26);
  return s;
}

// Gives each test a fresh two-field table and the paths of both its files. The helpers share
// table_, and Read, Field and BlockOf move its current record, so their place in a test matters
// while the record buffer holds unwritten changes.
class MemoTest : public ::testing::Test {
 protected:
  // Creating a table with a memo field also creates the memo file beside it, so tests can read its
  // header before any text is written. The records are numbered 1 to 4 and start with blank memo
  // fields, which makes 5 the first number out of range.
  void SetUp() override {
    const std::vector<DbfFieldDesc> fields =
        testing_support::FieldList({{"NAME", 'C', 10}, {"NOTES", 'M', 10}});
    path_ = dir_.File("CUSTOMER.DBF");
    memoPath_ = dir_.File("CUSTOMER.DBT");
    int16_t status = 0;
    table_ = DbfCreate(path_.c_str(), 2, fields.data(), &status);
    ASSERT_NE(table_, nullptr) << status;
    for (int i = 0; i < 4; ++i) ASSERT_EQ(DbfAppend(table_), i + 1);
  }
  // Faults are disarmed first, so that one still armed cannot strike the closing calls or the next
  // test. DbfCloseAll also closes the second handles that some tests open and leave open.
  void TearDown() override {
    tblkit::DisarmFaults();
    DbfCloseAll();
  }

  // Returns what MemoWrite returns: the text's length, or a negative status. The length travels as
  // int16_t, so texts must not exceed 32767 bytes.
  int16_t Write(int32_t record, const std::string& text) {
    return MemoWrite(table_, kNotes, record, text.data(), static_cast<int16_t>(text.size()));
  }
  // A negative status comes back as readable text, so a failed read shows its code in the mismatch
  // message instead of becoming a huge size_t length. The 'Z' filling makes bytes that MemoRead
  // did not write stand out.
  std::string Read(int32_t record, int16_t size = 32767) {
    std::vector<char> buffer(static_cast<size_t>(size), 'Z');
    const int16_t n = MemoRead(table_, kNotes, record, buffer.data(), size);
    if (n < 0) return "<status " + std::to_string(n) + ">";
    return std::string(buffer.data(), static_cast<size_t>(n));
  }
  // DbfGo rereads the record, so this shows what the table file holds and drops unwritten changes
  // in the buffer. Tests that want the buffer itself look at fieldPointers directly.
  std::string Field(int32_t record) {
    if (DbfGo(table_, record) != record) return "<no record>";
    return std::string(table_->fieldPointers[kNotes], 10);
  }
  // Reads bytes 0-3 of the file on disk, not a value kept by the open table, so the file must hold
  // at least those four bytes.
  int32_t NextFree() { return tblkit::GetI32(ReadFileBytes(memoPath_).data()); }
  // The block the record's memo field names.
  int32_t BlockOf(int32_t record) { return tblkit::DecodeMemoField(Field(record).c_str(), 10); }

  TempDir dir_;
  std::string path_, memoPath_;
  DbfTable* table_ = nullptr;
};

TEST_F(MemoTest, FirstTextGoesToBlockOneAndTheFieldHoldsTheRightJustifiedNumber) {
  const std::string text = "first memo";
  ASSERT_EQ(Write(2, text), 10);
  EXPECT_EQ(Field(2), "         1");
  const std::vector<unsigned char> m = ReadFileBytes(memoPath_);
  // The last block is not padded: the header block, 10 text bytes and two terminators make 524
  // bytes.
  ASSERT_EQ(m.size(), 512u + 12);
  EXPECT_EQ(tblkit::GetI32(m.data()), 2);
  EXPECT_EQ(std::string(m.begin() + 512, m.begin() + 522), text);
  EXPECT_EQ(m[522], 0x1A);
  EXPECT_EQ(m[523], 0x1A);
  EXPECT_EQ(Read(2), text);
  // The field reached the file: another open sees it.
  DbfTable* other = DbfOpen(path_.c_str(), DBF_OPEN_READONLY, nullptr);
  ASSERT_NE(other, nullptr);
  char buffer[64];
  // table_ is still open here, so the second handle proves that both the field and the text are on
  // disk before any close.
  EXPECT_EQ(MemoRead(other, kNotes, 2, buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "first memo");
}

// The lengths sit on both sides of each block boundary. 510 + 2 = 512 fills one block and leaves 2
// as the next free one, while 511 + 2 = 513 needs two blocks and leaves 3. The longest text, 32767
// + 2 = 32769 bytes, takes 65 blocks, one byte more than 64 would hold.
TEST_F(MemoTest, TextsTakeWholeBlocksCountingBothTerminators) {
  struct Case {
    size_t length;
    int32_t nextFree;
  };
  const Case cases[] = {{0, 2}, {1, 2}, {510, 2}, {511, 3}, {512, 3}, {1022, 3}, {1023, 4}, {32767, 66}};
  for (const Case& c : cases) {
    // A new table per case puts the text in block 1, so nextFree is simply 1 plus the number of
    // blocks taken.
    TempDir dir;
    const std::vector<DbfFieldDesc> field = testing_support::FieldList({{"NOTES", 'M', 10}});
    DbfTable* t = DbfCreate(dir.File("M.DBF").c_str(), 1, field.data(), nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(DbfAppend(t), 1);
    const std::string text = Text(c.length);
    ASSERT_EQ(MemoWrite(t, 0, 1, text.data(), static_cast<int16_t>(c.length)), static_cast<int16_t>(c.length));
    std::vector<char> buffer(32767);
    EXPECT_EQ(MemoRead(t, 0, 1, buffer.data(), 32767), static_cast<int16_t>(c.length < 32767 ? c.length : 32767))
        << c.length;
    // A 32767-byte buffer cannot hold the longest text and its NUL, so that case returns the full
    // buffer size but carries 32766 text bytes. The comparison drops the last byte there.
    EXPECT_EQ(std::string(buffer.data(), c.length < 32767 ? c.length : 32766), text.substr(0, c.length < 32767 ? c.length : 32766));
    DbfClose(t);
    EXPECT_EQ(tblkit::GetI32(ReadFileBytes(dir.File("M.DBT")).data()), c.nextFree) << c.length;
  }
}

// An empty text is stored as its two terminators, so the record gets a block of its own and its
// field is no longer blank. A reader sees the same result as for a blank field: length 0 and an
// empty string.
TEST_F(MemoTest, EmptyTextTakesOneBlockAndReadsBackEmpty) {
  ASSERT_EQ(Write(1, ""), 0);
  EXPECT_EQ(BlockOf(1), 1);
  EXPECT_EQ(NextFree(), 2);
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(MemoRead(table_, kNotes, 1, buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(MemoTest, BlankFieldReadsEmptyWithoutTouchingTheMemoFile) {
  // The record read is the first read; a second one (the memo file) would fail.
  tblkit::ArmFault(tblkit::FaultOp::kRead, 2, tblkit::kOsReadFault);
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(MemoRead(table_, kNotes, 3, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '\0');
  // The read still moves the table to the requested record, although the last append had left it
  // on record 4.
  EXPECT_EQ(table_->currentRecord, 3);
}

// The fit is strict. Two blocks hold 1024 bytes: 1000 + 2 = 1002 stays in place, but 1022 + 2 =
// 1024 fills them exactly and moves to the end, even though a new text of that length takes just
// two blocks.
TEST_F(MemoTest, RewriteStaysInPlaceOnlyWhenTextAndTerminatorsFitInsideTheOldBlocks) {
  ASSERT_EQ(Write(1, Text(600)), 600);  // blocks 1-2
  ASSERT_EQ(Write(2, "after"), 5);      // block 3, so record 1 is not the last
  ASSERT_EQ(NextFree(), 4);
  ASSERT_EQ(Write(1, Text(1000, 'A')), 1000);
  EXPECT_EQ(BlockOf(1), 1);
  EXPECT_EQ(NextFree(), 4);
  EXPECT_EQ(Read(1), Text(1000, 'A'));
  ASSERT_EQ(Write(1, Text(1022, 'B')), 1022);  // 1024 with terminators: appended
  EXPECT_EQ(BlockOf(1), 4);
  EXPECT_EQ(NextFree(), 6);
  EXPECT_EQ(Read(1), Text(1022, 'B'));
  EXPECT_EQ(Read(2), "after");
}

// Nothing follows the last text, so it may outgrow its old block without a move. 2000 + 2 bytes
// need four blocks, 2 to 5, which makes 6 the next free one. The header has to advance as well, or
// record 3's text would land inside the grown one.
TEST_F(MemoTest, TextInTheLastBlockGrowsInPlaceAndAdvancesNextFree) {
  ASSERT_EQ(Write(1, "one"), 3);
  ASSERT_EQ(Write(2, "two"), 3);  // block 2, the last
  ASSERT_EQ(Write(2, Text(2000)), 2000);
  EXPECT_EQ(BlockOf(2), 2);
  EXPECT_EQ(NextFree(), 2 + 4);
  EXPECT_EQ(Read(2), Text(2000));
  ASSERT_EQ(Write(3, "three"), 5);
  EXPECT_EQ(BlockOf(3), 6);
  EXPECT_EQ(Read(2), Text(2000));
  EXPECT_EQ(Read(1), "one");
}

TEST_F(MemoTest, TextLongerThanTheBufferIsCutWithNulInTheLastByte) {
  ASSERT_EQ(Write(1, "0123456789"), 10);
  char buffer[6];
  // The return value counts the NUL when the text is cut: five text bytes plus the NUL give 6. A
  // result equal to the buffer size therefore tells the caller that the text did not fit.
  EXPECT_EQ(MemoRead(table_, kNotes, 1, buffer, sizeof buffer), 6);
  EXPECT_EQ(std::string(buffer, 5), "01234");
  EXPECT_EQ(buffer[5], '\0');
  // A buffer of exactly the text and one byte more holds it all.
  char exact[11];
  EXPECT_EQ(MemoRead(table_, kNotes, 1, exact, sizeof exact), 10);
  EXPECT_STREQ(exact, "0123456789");
}

// MemoWrite on the current record uses the buffer as it stands and writes the whole record, so the
// pending name goes to disk together with the memo field. For another record it moves first, and
// pending changes are dropped.
TEST_F(MemoTest, CurrentRecordKeepsUnwrittenChangesAndOthersAreReread) {
  ASSERT_EQ(DbfGo(table_, 2), 2);
  ASSERT_EQ(FldReplace(table_, kName, "CHANGED"), 0);
  ASSERT_EQ(Write(2, "memo"), 4);
  DbfTable* other = DbfOpen(path_.c_str(), DBF_OPEN_READONLY, nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(DbfGo(other, 2), 2);
  EXPECT_EQ(std::string(other->fieldPointers[kName], 10), "CHANGED   ");

  ASSERT_EQ(FldReplace(table_, kName, "LOST"), 0);
  ASSERT_EQ(Write(3, "memo"), 4);  // moves to record 3, rereading it
  // The other handle must go to the record again to load what the file holds now; its buffer still
  // has the earlier copy.
  ASSERT_EQ(DbfGo(other, 2), 2);
  EXPECT_EQ(std::string(other->fieldPointers[kName], 10), "CHANGED   ");
  EXPECT_EQ(table_->currentRecord, 3);
}

// After a move past the end the buffer is blank and the table stays on the
// last record: a memo written to that record rereads it first, so the
// record keeps its fields.
TEST_F(MemoTest, WriteAfterRunningPastTheEndKeepsTheLastRecord) {
  ASSERT_EQ(DbfGo(table_, 4), 4);
  ASSERT_EQ(FldReplace(table_, kName, "LAST"), 0);
  ASSERT_EQ(DbfWriteRec(table_, 4), 0);
  ASSERT_EQ(DbfSkip(table_, 1), DBF_EOF);
  // The record number alone cannot tell that the buffer is blank: it is still 4 after the failed
  // skip. Were the buffer taken as current, the memo write would store blanks over the name.
  ASSERT_EQ(DbfRecno(table_), 4);
  ASSERT_EQ(Write(4, "memo"), 4);
  ASSERT_EQ(DbfGo(table_, 4), 4);
  EXPECT_EQ(std::string(table_->fieldPointers[kName], 10), "LAST      ");
  EXPECT_EQ(Read(4), "memo");
}

TEST_F(MemoTest, OldFixedPointFieldsStillRead) {
  ASSERT_EQ(Write(1, "text"), 4);
  ASSERT_EQ(DbfGo(table_, 1), 1);
  // The number is left-justified with decimals, and decoding it must still give block 1. The
  // string is exactly the 10 bytes of the field.
  std::memcpy(table_->fieldPointers[kNotes], "1.000000  ", 10);
  ASSERT_EQ(DbfWriteRec(table_, 1), 0);
  EXPECT_EQ(Read(1), "text");
  // Rewritten in place: the field keeps its form.
  ASSERT_EQ(Write(1, "text 2"), 6);
  EXPECT_EQ(Field(1), "1.000000  ");
  EXPECT_EQ(Read(1), "text 2");
}

// Bad arguments must be turned down before anything is written. A field that is no memo field or
// does not exist gives one status, while a bad record, length or text pointer gives the general
// one.
TEST_F(MemoTest, WrongFieldOrRecordIsRefused) {
  char buffer[16];
  const std::string text = "x";
  EXPECT_EQ(MemoRead(table_, kName, 1, buffer, sizeof buffer), MEMO_ERR_NOT_MEMO);
  EXPECT_EQ(MemoWrite(table_, kName, 1, "x", 1), MEMO_ERR_NOT_MEMO);
  // With two fields, 2 is the first index past the end.
  for (int16_t field : {int16_t{2}, int16_t{-1}}) {
    EXPECT_EQ(MemoRead(table_, field, 1, buffer, sizeof buffer), MEMO_ERR_NOT_MEMO);
    EXPECT_EQ(MemoWrite(table_, field, 1, "x", 1), MEMO_ERR_NOT_MEMO);
  }
  const std::vector<unsigned char> memoBefore = ReadFileBytes(memoPath_);
  // Four records exist, so 0 and 5 are the nearest values outside the valid range.
  for (int32_t record : {0, -1, 5}) {
    EXPECT_EQ(MemoRead(table_, kNotes, record, buffer, sizeof buffer), DBF_ERR_FAILED) << record;
    EXPECT_EQ(MemoWrite(table_, kNotes, record, "x", 1), DBF_ERR_FAILED) << record;
  }
  EXPECT_EQ(MemoWrite(table_, kNotes, 1, "x", -1), DBF_ERR_FAILED);
  EXPECT_EQ(MemoWrite(table_, kNotes, 1, nullptr, 1), DBF_ERR_FAILED);
  EXPECT_EQ(ReadFileBytes(memoPath_), memoBefore);
}

// An empty table reports current record 1 although it has no records. Comparing the requested
// record with the current one is therefore not enough; the call must also check that the record
// exists, or it would store a text and a record in a table that counts none.
TEST(MemoEmptyTableTest, WriteToAnEmptyTableWritesNothing) {
  TempDir dir;
  const std::vector<DbfFieldDesc> field = testing_support::FieldList({{"NOTES", 'M', 10}});
  DbfTable* table = DbfCreate(dir.File("E.DBF").c_str(), 1, field.data(), nullptr);
  ASSERT_NE(table, nullptr);
  const std::vector<unsigned char> dbf = ReadFileBytes(dir.File("E.DBF"));
  const std::vector<unsigned char> memo = ReadFileBytes(dir.File("E.DBT"));
  ASSERT_EQ(table->currentRecord, 1);
  EXPECT_EQ(MemoWrite(table, 0, 1, "text", 4), DBF_ERR_FAILED);
  char buffer[8];
  EXPECT_EQ(MemoRead(table, 0, 1, buffer, sizeof buffer), DBF_ERR_FAILED);
  DbfClose(table);
  EXPECT_EQ(ReadFileBytes(dir.File("E.DBF")), dbf);
  EXPECT_EQ(ReadFileBytes(dir.File("E.DBT")), memo);
}

// A text in use lies below nextFreeBlock, here 2, so the field value 2 is the nearest one refused.
// The last value does not fit in 32 bits and must be refused too, not wrapped round to a block in
// use.
TEST_F(MemoTest, BlockAtOrPastNextFreeChangesNothing) {
  ASSERT_EQ(Write(1, "text"), 4);  // nextFreeBlock 2
  ASSERT_EQ(DbfGo(table_, 1), 1);
  for (const char* field : {"         2", "       999", "2147483647", "9999999999"}) {
    std::memcpy(table_->fieldPointers[kNotes], field, 10);
    // Writing the damaged field first makes the later comparison meaningful: the table file on
    // disk already holds it.
    ASSERT_EQ(DbfWriteRec(table_, 1), 0);
    const std::vector<unsigned char> memo = ReadFileBytes(memoPath_);
    const std::vector<unsigned char> dbf = ReadFileBytes(path_);
    EXPECT_EQ(Write(1, "new"), MEMO_ERR_BAD_BLOCK) << field;
    EXPECT_EQ(ReadFileBytes(memoPath_), memo) << field;
    EXPECT_EQ(ReadFileBytes(path_), dbf) << field;
  }
}

// With no usable next free block there is no place to append to, so the write must fail before it
// touches either file. The table itself still opens; the bad header is reported by the write.
TEST_F(MemoTest, UnusableNextFreeBlockWritesNothing) {
  DbfClose(table_);
  const std::vector<unsigned char> shortMemo = {1, 0};  // bytes 0-3 cannot be read
  std::vector<unsigned char> hugeMemo = ReadFileBytes(memoPath_);
  tblkit::PutI32(hugeMemo.data(), 0x7FFFFFFF);  // blocks past any 32-bit offset
  for (const std::vector<unsigned char>& memo : {shortMemo, hugeMemo}) {
    WriteFileBytes(memoPath_, memo);
    table_ = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
    ASSERT_NE(table_, nullptr);
    const std::vector<unsigned char> dbf = ReadFileBytes(path_);
    EXPECT_EQ(Write(1, "text"), MEMO_ERR_READ);
    DbfClose(table_);
    EXPECT_EQ(ReadFileBytes(memoPath_), memo);
    EXPECT_EQ(ReadFileBytes(path_), dbf);
  }
  // The loop has closed the last handle, so the pointer must not stay behind.
  table_ = nullptr;
}

// A nextFreeBlock past the file's blocks was damaged: appending there, or
// rewriting a text the field places there, would leave a hole in the file.
TEST_F(MemoTest, NextFreePastTheFileEndWritesNothing) {
  ASSERT_EQ(Write(1, "keep me"), 7);  // block 1, nextFreeBlock 2
  const std::vector<unsigned char> good = ReadFileBytes(memoPath_);
  // Rounds up to count the partly filled last block: 512 + 7 + 2 = 521 bytes, and (521 + 511) /
  // 512 = 2. A nextFreeBlock of 2 is thus the highest that leaves no gap.
  const int32_t blocksHeld = static_cast<int32_t>((good.size() + 511) / 512);
  ASSERT_EQ(blocksHeld, 2);
  for (const int32_t next : {3, 1000, 4000000}) {
    std::vector<unsigned char> memo = good;
    tblkit::PutI32(memo.data(), next);
    WriteFileBytes(memoPath_, memo);
    const std::vector<unsigned char> dbf = ReadFileBytes(path_);
    EXPECT_EQ(Write(2, "appended"), MEMO_ERR_READ) << next;
    ASSERT_EQ(DbfGo(table_, 3), 3);
    // The field is changed in the buffer and not written. Record 3 is current, so MemoWrite uses
    // it, while the table file stays equal to the image taken above.
    std::memcpy(table_->fieldPointers[kNotes], "         2", 10);  // the last block before `next`
    EXPECT_EQ(Write(3, "in place"), MEMO_ERR_READ) << next;
    EXPECT_EQ(ReadFileBytes(memoPath_), memo) << next;
    EXPECT_EQ(ReadFileBytes(path_), dbf) << next;
  }
  // The first block after the end stays the place of the next append.
  WriteFileBytes(memoPath_, good);
  EXPECT_EQ(Write(2, "appended"), 8);
  EXPECT_EQ(BlockOf(2), 2);
  EXPECT_EQ(Read(1), "keep me");
}

// With nextFree 0, the field's -1 passes the test of lying below it, so the header value itself
// must be rejected. Otherwise the number could lead to a write at a wrong place, such as over
// record 1's text.
TEST_F(MemoTest, NextFreeBelowOneWritesNothingEvenForANegativeField) {
  ASSERT_EQ(Write(1, "keep me"), 7);  // block 1
  ASSERT_EQ(DbfGo(table_, 2), 2);
  std::memcpy(table_->fieldPointers[kNotes], "        -1", 10);  // below every nextFreeBlock
  ASSERT_EQ(DbfWriteRec(table_, 2), 0);
  // -5: the field's -1 is not below it, refused as any such field.
  const std::pair<int32_t, int16_t> cases[] = {{0, MEMO_ERR_READ}, {-5, MEMO_ERR_BAD_BLOCK}};
  for (const auto& [next, status] : cases) {
    std::vector<unsigned char> memo = ReadFileBytes(memoPath_);
    tblkit::PutI32(memo.data(), next);
    WriteFileBytes(memoPath_, memo);
    const std::vector<unsigned char> dbf = ReadFileBytes(path_);
    EXPECT_EQ(Write(2, "over block 1"), status) << next;
    EXPECT_EQ(ReadFileBytes(memoPath_), memo) << next;
    EXPECT_EQ(ReadFileBytes(path_), dbf) << next;
  }
  // Reading goes by the field alone: the text comes back although the header now holds -5.
  EXPECT_EQ(Read(1), "keep me");
}

// A text without a terminator ends where the file ends, and a block past the end reads as empty;
// neither counts as an error for MemoRead. A rewrite is stricter, because it needs the old text's
// end to know how many blocks it may use.
TEST_F(MemoTest, TruncatedMemoFileEndsReadsCleanly) {
  ASSERT_EQ(Write(1, Text(700)), 700);  // blocks 1-2
  ASSERT_EQ(Write(2, "second"), 6);     // block 3
  DbfClose(table_);
  // Cut inside the first text: no terminator, and block 3 is gone.
  std::vector<unsigned char> memo = ReadFileBytes(memoPath_);
  // Leaves 1112 bytes, which is three blocks when rounded up, while the header still says 4.
  memo.resize(512 + 600);
  WriteFileBytes(memoPath_, memo);
  table_ = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(table_, nullptr);
  std::vector<char> buffer(2000, 'Z');
  EXPECT_EQ(MemoRead(table_, kNotes, 1, buffer.data(), 2000), 600);
  EXPECT_EQ(std::string(buffer.data(), 600), Text(600));
  // The rest of the buffer is cleared, not just the byte after the text, so no 'Z' may remain.
  EXPECT_EQ(std::vector<char>(buffer.begin() + 600, buffer.end()), std::vector<char>(1400, '\0'));
  std::fill(buffer.begin(), buffer.end(), 'Z');
  EXPECT_EQ(MemoRead(table_, kNotes, 2, buffer.data(), 2000), 0);
  EXPECT_EQ(buffer[0], '\0');
  // The text of record 1 has no end, so its rewrite would be appended at
  // nextFreeBlock 4, a block past the file's end: refused, nothing written.
  EXPECT_EQ(tblkit::MemoTextLength(table_, 1), -1);
  EXPECT_EQ(Write(1, "short"), MEMO_ERR_READ);
  EXPECT_EQ(ReadFileBytes(memoPath_), memo);
  EXPECT_EQ(BlockOf(1), 1);
}

// A memo length is an int16_t, so the scan for a terminator stops at 32767 bytes and reports that
// instead of running on through a damaged file.
TEST_F(MemoTest, TextLengthScanIsBounded) {
  DbfClose(table_);
  std::vector<unsigned char> memo(512 + 40000, 'q');  // no terminator for 40,000 bytes
  tblkit::PutI32(memo.data(), 80);
  memo.push_back(0x1A);
  WriteFileBytes(memoPath_, memo);
  table_ = DbfOpen(path_.c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(table_, nullptr);
  EXPECT_EQ(tblkit::MemoTextLength(table_, 1), 32767);
  // The one terminator lies 40000 bytes after the start of block 1. Block 79 starts 78 * 512 =
  // 39936 bytes after it, which leaves 64 bytes of text.
  EXPECT_EQ(tblkit::MemoTextLength(table_, 79), 40000 - 78 * 512);
  // Block 200 lies past the end of the file, so there is no text to measure.
  EXPECT_EQ(tblkit::MemoTextLength(table_, 200), -1);
  // A field naming block 1 reads the buffer's worth.
  ASSERT_EQ(DbfGo(table_, 1), 1);
  std::memcpy(table_->fieldPointers[kNotes], "         1", 10);
  ASSERT_EQ(DbfWriteRec(table_, 1), 0);
  std::vector<char> buffer(100);
  EXPECT_EQ(MemoRead(table_, kNotes, 1, buffer.data(), 100), 100);
  EXPECT_EQ(buffer[99], '\0');
}

// A fault strikes the nth call of its kind and then is spent, so the calls after it work normally.
// Seek and read failures have separate codes.
TEST_F(MemoTest, MemoFileThatCannotBePositionedOrReadIsReported) {
  ASSERT_EQ(Write(1, "text"), 4);
  char buffer[16];
  // DbfGo seeks and reads the table file first.
  tblkit::ArmFault(tblkit::FaultOp::kSeek, 2, tblkit::kOsGeneralFailure);
  EXPECT_EQ(MemoRead(table_, kNotes, 1, buffer, sizeof buffer), MEMO_ERR_SEEK);
  tblkit::ArmFault(tblkit::FaultOp::kRead, 2, tblkit::kOsReadFault);
  EXPECT_EQ(MemoRead(table_, kNotes, 1, buffer, sizeof buffer), MEMO_ERR_READ);
  // Record 1 is already current and is not reread, so the first read of this write is the memo
  // file's.
  tblkit::ArmFault(tblkit::FaultOp::kRead, 1, tblkit::kOsReadFault);
  EXPECT_EQ(MemoWrite(table_, kNotes, 1, "abc", 3), MEMO_ERR_READ);
  EXPECT_EQ(Read(1), "text");
}

// Each write of an append fails in turn: the call reports it, and the
// record still names its old text, which reads back whole.
TEST_F(MemoTest, FailedWritesOfAnAppendLoseNothing) {
  // Two texts are needed: were record 1's the last one, it would grow in place and the append path
  // would not run.
  ASSERT_EQ(Write(1, "old text"), 8);
  ASSERT_EQ(Write(2, "last"), 4);  // so record 1's rewrite is an append
  for (int nth = 1; nth <= 3; ++nth) {
    SCOPED_TRACE(nth);
    const std::vector<unsigned char> dbf = ReadFileBytes(path_);
    const std::string field = Field(1);
    tblkit::ArmFault(tblkit::FaultOp::kWrite, nth, tblkit::kOsWriteFault);
    // 900 + 2 bytes do not fit in the single old block, and the text is not the last, so the
    // rewrite must be appended.
    EXPECT_EQ(Write(1, Text(900)), DBF_ERR_FAILED);
    tblkit::DisarmFaults();
    // Checks the buffer without Field, which would reread the record and hide a new block number
    // left in memory. Such a leftover would reach the file with the next record write.
    EXPECT_EQ(std::string(table_->fieldPointers[kNotes], 10), field);
    EXPECT_EQ(ReadFileBytes(path_), dbf);
    EXPECT_EQ(Read(1), "old text");
    EXPECT_EQ(Read(2), "last");
  }
  // Later appends do not land on a text whose allocation failed midway.
  ASSERT_EQ(Write(3, "third"), 5);
  ASSERT_EQ(Write(1, Text(900)), 900);
  EXPECT_EQ(Read(1), Text(900));
  EXPECT_EQ(Read(3), "third");
}

// Growing in place overwrites the old text, so there is no second copy to fall back on. The first
// write fails here, and the old text must still be intact at that point. 1500 + 2 bytes need three
// blocks, which makes this a growth.
TEST_F(MemoTest, FailedGrowthInTheLastBlockLosesNothing) {
  ASSERT_EQ(Write(1, "short"), 5);
  const std::vector<unsigned char> memo = ReadFileBytes(memoPath_);
  tblkit::ArmFault(tblkit::FaultOp::kWrite, 1, tblkit::kOsWriteFault);
  EXPECT_EQ(Write(1, Text(1500)), DBF_ERR_FAILED);
  EXPECT_EQ(ReadFileBytes(memoPath_), memo);
  EXPECT_EQ(Read(1), "short");
}

// ---- Memo files written by other tools -----------------------------------

struct InteropMemo {
  int32_t record;
  std::string text;
};

// Opens copies in the temporary directory read-only and compares each listed record. Texts must be
// shorter than 4096 bytes, so that they fit with their NUL and the check of the byte after the
// text stays inside the buffer.
void ExpectMemos(const TempDir& dir, const char* dbf, const char* dbt, int16_t field,
                 const std::vector<InteropMemo>& memos) {
  CopyFile(std::string(TBLKIT_INTEROP_DIR) + "/" + dbf, dir.File(dbf));
  CopyFile(std::string(TBLKIT_INTEROP_DIR) + "/" + dbt, dir.File(dbt));
  int16_t status = 0;
  DbfTable* table = DbfOpen(dir.File(dbf).c_str(), DBF_OPEN_READONLY, &status);
  ASSERT_NE(table, nullptr) << dbf << " " << status;
  for (const InteropMemo& m : memos) {
    std::vector<char> buffer(4096, 'Z');
    const int16_t n = MemoRead(table, field, m.record, buffer.data(), 4096);
    EXPECT_EQ(n, static_cast<int16_t>(m.text.size())) << dbf << " record " << m.record;
    // A negative status is reported by the check above; converting it to size_t would build a
    // string of enormous length.
    if (n >= 0) {
      EXPECT_EQ(std::string(buffer.data(), static_cast<size_t>(n)), m.text) << dbf << " record " << m.record;
    }
    EXPECT_EQ(buffer[m.text.size()], '\0');
  }
  DbfClose(table);
}

// The long text spans two blocks (714 + 2 bytes) and contains CR LF pairs, which must come back
// unchanged. Deleted records keep readable memos.
TEST(MemoInteropTest, ReadsEveryMemoOfTheTablesOtherToolsWrote) {
  TempDir dir;
  std::string longMemo;
  for (int i = 1; i <= 14; ++i) {
    char line[64];
    std::snprintf(line, sizeof line, "Line %02d of the long memo, written by python3-dbf.\r\n", i);
    longMemo += line;
  }
  ASSERT_EQ(longMemo.size(), 714u);
  ExpectMemos(dir, "PEOPLE.DBF", "PEOPLE.DBT", 4,
              {{1, longMemo}, {2, ""}, {3, "deleted record memo"}, {4, "short memo"}, {5, "x"}, {6, ""}});
  ExpectMemos(dir, "perl.dbf", "perl.dbt", 3, {{1, std::string(700, 'p')}, {2, ""}, {3, "deleted record memo"}});
}

// Covers both ways of writing into a foreign file: growing the last text in block 6 and appending
// at block 7.
TEST(MemoInteropTest, WritesIntoAMemoFileWithoutBannerOrPadding) {
  TempDir dir;
  CopyFile(std::string(TBLKIT_INTEROP_DIR) + "/PEOPLE.DBF", dir.File("PEOPLE.DBF"));
  CopyFile(std::string(TBLKIT_INTEROP_DIR) + "/PEOPLE.DBT", dir.File("PEOPLE.DBT"));
  DbfTable* table = DbfOpen(dir.File("PEOPLE.DBF").c_str(), DBF_OPEN_SHARED, nullptr);
  ASSERT_NE(table, nullptr);
  // Record 6 holds the empty text in the last block: rewritten in place.
  ASSERT_EQ(MemoWrite(table, 4, 6, "now filled", 10), 10);
  // Record 2 has none: appended at block 7, after the unpadded end.
  ASSERT_EQ(MemoWrite(table, 4, 2, "new for baker", 13), 13);
  char buffer[64];
  EXPECT_EQ(MemoRead(table, 4, 6, buffer, sizeof buffer), 10);
  EXPECT_STREQ(buffer, "now filled");
  EXPECT_EQ(MemoRead(table, 4, 2, buffer, sizeof buffer), 13);
  EXPECT_STREQ(buffer, "new for baker");
  EXPECT_EQ(std::string(table->fieldPointers[4], 10), "         7");
  EXPECT_EQ(MemoRead(table, 4, 5, buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "x");
  DbfClose(table);
  const std::vector<unsigned char> memo = ReadFileBytes(dir.File("PEOPLE.DBT"));
  EXPECT_EQ(tblkit::GetI32(memo.data()), 8);
  // Blocks 0 to 6, then 13 text bytes and two terminators. The append starts on the block
  // boundary, although the file had ended inside block 6.
  EXPECT_EQ(memo.size(), 7u * 512 + 15);
}

}  // namespace
