// What a table holds, read back through the library: every record image and
// every memo text.  Tests of failing disks, crashes and shared use compare
// such states before and after.
#ifndef TBLKIT_TESTS_SUPPORT_TABLE_STATE_H
#define TBLKIT_TESTS_SUPPORT_TABLE_STATE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct RecordState {
  std::string image;               // the whole record, deletion byte first; "" when it cannot be read whole
  std::string content;             // the image with its memo fields' block numbers blanked
  std::vector<std::string> memos;  // one text per memo field, or "<status n>"
  // Two states of a record are the same when they hold the same values and
  // memo texts, wherever in the memo file the texts lie.
  bool operator==(const RecordState& o) const { return content == o.content && memos == o.memos; }
};

struct TableState {
  int16_t openStatus = 0;  // DbfOpen's status; nothing else is filled when it is not 0
  std::vector<RecordState> records;
};

// Opens the table read-only, reads every record and memo, closes it.
TableState ReadTableState(const std::string& path);

// The key a record image has in an index, for the checks below.
using KeyOfRecord = std::function<std::string(const std::string& image)>;

// Checks the index file against the table: attached to the table and
// rebuilt with NdxReindex, its tree must be sound and hold each record
// exactly once under its key.  Returns "" or what is wrong.
std::string RebuiltIndexMismatch(const std::string& tablePath, const std::string& indexPath,
                                 const KeyOfRecord& keyOf);

// The same check after NdxCreate made the index file again from `expression`.
std::string CreatedIndexMismatch(const std::string& tablePath, const std::string& indexPath,
                                 const std::string& expression, const KeyOfRecord& keyOf);

// The same check of the index file as it stands, without a rebuild; it must
// also have every leaf at the same depth, as key maintenance keeps an index
// that was created on an empty table or built balanced.
std::string IndexMismatch(const std::string& tablePath, const std::string& indexPath,
                          const KeyOfRecord& keyOf);

// Whether the index file is a sound tree, whatever keys it holds, and with
// `evenDepth` one with every leaf at the same depth (as key maintenance
// keeps an index created on an empty table; the chain that a build of one
// sorted chunk writes has leaves at several depths): "" or what is wrong.  Pages past the header's page count are free space (an
// insert that wrote new pages but not the header leaves them) and are not
// read.
std::string IndexTreeError(const std::string& indexPath, bool evenDepth = true);

// The number of file descriptors this process has open.
int OpenDescriptorCount();

}  // namespace testing_support

#endif  // TBLKIT_TESTS_SUPPORT_TABLE_STATE_H
