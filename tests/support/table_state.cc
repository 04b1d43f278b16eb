#include "support/table_state.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "index/ndx_walk.h"
#include "support/temp_dir.h"
#include "tblkit32.h"

namespace testing_support {

TableState ReadTableState(const std::string& path) {
  TableState state;
  DbfTable* t = DbfOpen(path.c_str(), DBF_OPEN_READONLY, &state.openStatus);
  if (t == nullptr) return state;
  std::vector<char> image(static_cast<size_t>(t->recordLength));
  // 32767 is the largest length the int16_t parameter of MemoRead can carry.
  std::vector<char> memo(32767);
  for (int32_t r = 1; r <= DbfReccount(t); ++r) {
    RecordState record;
    // A record that cannot be read keeps its place with an empty image, so position i still stands
    // for record i + 1.
    if (DbfReadRec(t, r, image.data()) == 0) record.image.assign(image.data(), image.size());
    record.content = record.image;
    for (int16_t f = 0; f < t->fieldCount; ++f) {
      if (t->fields[f].type != 'M') continue;
      if (!record.content.empty()) {
        // The field's distance from the start of the table's own record buffer is also its offset
        // in the image. Blanking keeps the width, so later fields do not shift.
        const size_t at = static_cast<size_t>(t->fieldPointers[f] - t->recordBuffer);
        record.content.replace(at, static_cast<size_t>(t->fields[f].width), static_cast<size_t>(t->fields[f].width), ' ');
      }
      const int16_t n = MemoRead(t, f, r, memo.data(), static_cast<int16_t>(memo.size()));
      // A negative result is kept as text, for example "<status -3>", so two states with the same
      // failure still compare equal.
      record.memos.push_back(n < 0 ? "<status " + std::to_string(n) + ">" : std::string(memo.data(), n));
    }
    state.records.push_back(std::move(record));
  }
  DbfClose(t);
  return state;
}

namespace {

// An index that key maintenance grew from an empty or balanced one has every
// leaf at the same depth.
std::string UnevenDepth(const ndx_test::NdxWalk& walk) {
  if (walk.leafDepths.size() <= 1) return "";
  return "leaves at depths " + std::to_string(*walk.leafDepths.begin()) + " to " +
         std::to_string(*walk.leafDepths.rbegin());
}

std::string WalkMismatch(const std::string& tablePath, const std::string& indexPath, const KeyOfRecord& keyOf,
                         bool evenDepth) {
  const ndx_test::NdxWalk walk = ndx_test::WalkNdx(ReadFileBytes(indexPath), false);
  if (!walk.error.empty()) return "index: " + walk.error;
  if (evenDepth && !UnevenDepth(walk).empty()) return "index: " + UnevenDepth(walk);
  const TableState table = ReadTableState(tablePath);
  if (table.openStatus != 0) return "table does not open: " + std::to_string(table.openStatus);
  std::vector<std::pair<std::string, int32_t>> want, got;
  for (size_t i = 0; i < table.records.size(); ++i) {
    want.emplace_back(keyOf(table.records[i].image), static_cast<int32_t>(i + 1));
  }
  for (const ndx_test::LeafEntry& e : walk.leaves) got.emplace_back(e.key, e.record);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  if (want != got) {
    return "index holds " + std::to_string(got.size()) + " entries, not the table's " +
           std::to_string(want.size()) + " keys";
  }
  return "";
}

}  // namespace

std::string IndexMismatch(const std::string& tablePath, const std::string& indexPath, const KeyOfRecord& keyOf) {
  return WalkMismatch(tablePath, indexPath, keyOf, true);
}

std::string RebuiltIndexMismatch(const std::string& tablePath, const std::string& indexPath,
                                 const KeyOfRecord& keyOf) {
  int16_t status = 0;
  DbfTable* t = DbfOpen(tablePath.c_str(), DBF_OPEN_SHARED, &status);
  if (t == nullptr) return "table does not open: " + std::to_string(status);
  const int16_t slot = NdxOpen(t, indexPath.c_str());
  if (slot < 0) {
    DbfClose(t);
    return "index does not open: " + std::to_string(slot);
  }
  const int16_t rebuilt = NdxReindex(t, slot);
  DbfClose(t);
  if (rebuilt != 0) return "rebuild failed: " + std::to_string(rebuilt);
  return WalkMismatch(tablePath, indexPath, keyOf, false);
}

std::string CreatedIndexMismatch(const std::string& tablePath, const std::string& indexPath,
                                 const std::string& expression, const KeyOfRecord& keyOf) {
  int16_t status = 0;
  DbfTable* t = DbfOpen(tablePath.c_str(), DBF_OPEN_SHARED, &status);
  if (t == nullptr) return "table does not open: " + std::to_string(status);
  const int16_t made = NdxCreate(t, indexPath.c_str(), expression.c_str());
  DbfClose(t);
  if (made < 0) return "NdxCreate failed: " + std::to_string(made);
  return WalkMismatch(tablePath, indexPath, keyOf, false);
}

std::string IndexTreeError(const std::string& indexPath, bool evenDepth) {
  std::vector<unsigned char> bytes = ReadFileBytes(indexPath);
  if (bytes.size() >= 8) {
    const int64_t counted = static_cast<int64_t>(ndx_test::I32(bytes.data() + 4)) * 512;
    if (counted >= 1024 && counted < static_cast<int64_t>(bytes.size())) bytes.resize(static_cast<size_t>(counted));
  }
  const ndx_test::NdxWalk walk = ndx_test::WalkNdx(bytes, false);
  if (!walk.error.empty() || !evenDepth) return walk.error;
  return UnevenDepth(walk);
}

int OpenDescriptorCount() {
  int n = 0;
  // The total includes the descriptor the iteration itself holds, so compare two counts rather
  // than reading one alone.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace testing_support
