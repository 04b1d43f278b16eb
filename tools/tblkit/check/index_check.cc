#include "check/index_check.h"

#include <optional>
#include <vector>

#include "base/progress.h"
#include "base/raw_file.h"
#include "base/scratch_file.h"
#include "base/tool_error.h"
#include "files/ndx_file.h"
#include "library/status_text.h"

namespace tool {
namespace {

struct LeafEntry {
  std::string key;
  int32_t record;
  int32_t page;
};

struct KeyRange {
  std::string low, high;
};

// Walks the tree from the root, depth first in key order, with a stack of
// its own rather than recursion: an index grown by rising keys may be
// thousands of levels deep.  Each page is visited at most once (a second
// visit is a fault), so the walk is bounded by the file's size in pages,
// whatever the header or the pages claim.
class TreeWalk {
 public:
  TreeWalk(const RawFile& file, const NdxHeaderInfo& header, int32_t records, FaultLog* log)
      : file_(file),
        header_(header),
        records_(records),
        log_(log),
        visited_(static_cast<size_t>(file.size() / NDX_PAGE_SIZE + 1), false) {}

  void Run() {
    if (header_.rootPage < 1 || header_.rootPage >= header_.pageCount) {
      Fault("the root page " + std::to_string(header_.rootPage) +
            " is not a page of the index (1 to " + std::to_string(header_.pageCount - 1) + ")");
    }
    Enter(header_.rootPage, 1);
    while (!stack_.empty()) {
      Frame& frame = stack_.back();
      if (frame.next < frame.info.entries.size()) {
        StepInto(frame);
      } else if (!frame.continuationTaken && frame.info.continuation != 0) {
        frame.continuationTaken = true;
        frame.awaiting = Awaiting::kContinuation;
        Enter(frame.info.continuation, frame.level + 1);
      } else {
        std::optional<KeyRange> range = std::move(frame.range);
        stack_.pop_back();
        Return(range);
      }
    }
  }

  std::vector<LeafEntry> leaves;
  int depth = 0;

 private:
  enum class Awaiting { kNothing, kEntry, kContinuation };

  // An interior page being walked: its entries, the next to descend into,
  // and the range of keys below the entries done so far.
  struct Frame {
    int32_t page = 0;
    int level = 0;
    NdxPageInfo info;
    size_t next = 0;
    bool continuationTaken = false;
    Awaiting awaiting = Awaiting::kNothing;
    std::optional<KeyRange> range;
  };

  void Fault(const std::string& what) {
    if (log_ != nullptr) log_->Add(what);
  }

  // Reads `page`; a leaf is taken at once and its range handed to the page
  // above, an interior page is pushed.
  void Enter(int32_t page, int level) {
    const std::string name = "page " + std::to_string(page);
    if (page > 0 && static_cast<size_t>(page) < visited_.size()) {
      if (visited_[static_cast<size_t>(page)]) {
        Fault(name + " is reached twice: the tree leads round in a circle or shares a page");
        return Return(std::nullopt);
      }
      visited_[static_cast<size_t>(page)] = true;
    }
    std::string why;
    std::optional<NdxPageInfo> info = ReadNdxPage(file_, header_, page, why);
    if (!info) {
      Fault(why);
      return Return(std::nullopt);
    }
    if (info->entries.size() > header_.keysPerPage) {
      Fault(name + " holds " + std::to_string(info->entries.size()) + " entries, more than the " +
            std::to_string(header_.keysPerPage) + " a page may hold");
    }
    const bool leaf =
        info->entries.empty() ? info->continuation == 0 : info->entries.front().child == 0;
    if (leaf) return Return(VisitLeaf(page, *info, level));
    Frame frame;
    frame.page = page;
    frame.level = level;
    frame.info = std::move(*info);
    stack_.push_back(std::move(frame));
  }

  // Descends into the next interior entry of `frame`, or reports it.
  void StepInto(Frame& frame) {
    const NdxEntryInfo& entry = frame.info.entries[frame.next];
    if (entry.child < 1 || entry.record >= 1) {
      Fault("page " + std::to_string(frame.page) + ", entry " + std::to_string(frame.next + 1) +
            ": not an interior entry (child " + std::to_string(entry.child) + ", record " +
            std::to_string(entry.record) + ") in an interior page");
      ++frame.next;
      return;
    }
    frame.awaiting = Awaiting::kEntry;
    Enter(entry.child, frame.level + 1);
  }

  // The range of the subtree just walked, handed to the page above it.
  void Return(const std::optional<KeyRange>& sub) {
    if (stack_.empty()) return;
    Frame& frame = stack_.back();
    if (frame.awaiting == Awaiting::kEntry) {
      const size_t i = frame.next++;
      const NdxEntryInfo& entry = frame.info.entries[i];
      // The last keyed entry of a page without continuation may lead to
      // greater keys, added at the end after its key was set.
      const bool open = i + 1 == frame.info.entries.size() && frame.info.continuation == 0;
      if (sub && !open && CompareNdxKeys(header_, sub->high, entry.key) > 0) {
        Fault("page " + std::to_string(frame.page) + ", entry " + std::to_string(i + 1) + ": key " +
              NdxKeyText(header_, entry.key, false) + " is below the key " +
              NdxKeyText(header_, sub->high, false) + " in its subtree (page " +
              std::to_string(entry.child) + "): searches miss it");
      }
    }
    frame.awaiting = Awaiting::kNothing;
    if (!sub) return;
    if (!frame.range) {
      frame.range = *sub;
      return;
    }
    if (CompareNdxKeys(header_, sub->low, frame.range->low) < 0) frame.range->low = sub->low;
    if (CompareNdxKeys(header_, sub->high, frame.range->high) > 0) frame.range->high = sub->high;
  }

  std::optional<KeyRange> VisitLeaf(int32_t page, const NdxPageInfo& info, int level) {
    depth = std::max(depth, level);
    const std::string name = "page " + std::to_string(page);
    if (info.continuation != 0) {
      Fault(name + ": a leaf with a continuation (" + std::to_string(info.continuation) + ")");
    }
    std::optional<KeyRange> range;
    for (size_t i = 0; i < info.entries.size(); ++i) {
      const NdxEntryInfo& entry = info.entries[i];
      const std::string where = name + ", entry " + std::to_string(i + 1);
      if (entry.child != 0 || entry.record < 1) {
        Fault(where + ": not a leaf entry (child " + std::to_string(entry.child) + ", record " +
              std::to_string(entry.record) + ") in a leaf");
        continue;
      }
      if (entry.record > records_) {
        Fault(where + ": record " + std::to_string(entry.record) + " is beyond the table's " +
              std::to_string(records_) + " records");
      }
      leaves.push_back({entry.key, entry.record, page});
      if (!range) range = KeyRange{entry.key, entry.key};
      range->high = entry.key;
    }
    return range;
  }

  const RawFile& file_;
  const NdxHeaderInfo& header_;
  int32_t records_;
  FaultLog* log_;
  std::vector<bool> visited_;
  std::vector<Frame> stack_;
};

// The header as this library takes it: entries lie keyLength + 8 bytes
// apart whatever the header's entry size says (other tools round it up),
// and the header's keys a page times the wider of the two must fit a page.
void CheckHeader(const RawFile& file, const NdxHeaderInfo& header, FaultLog& log) {
  constexpr uint32_t kUsable = NDX_PAGE_SIZE - 8;
  const uint32_t stride = header.keyLength + 8u;
  if (header.keyLength == 0 || header.keyLength > 100) {
    log.Add("the header gives a key length of " + std::to_string(header.keyLength) + " (1 to 100)");
  }
  const uint32_t widest = std::max(stride, header.entrySize);
  if (header.entrySize < stride || header.keysPerPage < 1 ||
      uint64_t{header.keysPerPage} * widest > kUsable) {
    log.Add("the header's " + std::to_string(header.keysPerPage) + " keys a page of " +
            std::to_string(header.entrySize) + " bytes each do not fit a page with keys of " +
            std::to_string(header.keyLength) + " bytes");
  }
  if (header.keyType > 1 || (header.keyType == NDX_KEY_NUMERIC && header.keyLength != 8)) {
    log.Add("the header gives key type " + std::to_string(header.keyType) + " with keys of " +
            std::to_string(header.keyLength) + " bytes (numeric keys are 8 bytes)");
  }
  if (int64_t{header.pageCount} * NDX_PAGE_SIZE != file.size()) {
    log.Add("the header counts " + std::to_string(header.pageCount) + " pages, the file holds " +
            std::to_string(file.size() / NDX_PAGE_SIZE) +
            (file.size() % NDX_PAGE_SIZE != 0 ? " and a part" : ""));
  }
}

// The key each record has now, from a fresh build of the expression; an
// empty result when the expression does not give keys (a fault then).
std::optional<std::vector<std::string>> CurrentKeys(Table& table, const NdxHeaderInfo& header,
                                                    FaultLog& log, NdxHeaderInfo& fresh,
                                                    int& freshDepth) {
  ScratchFile scratch("tblkit-check");
  int16_t slot;
  {
    CallProgress progress("keys", table.RecordCount(),
                          int64_t{table.RecordCount()} * table.get()->recordLength);
    slot = NdxCreate(table.get(), scratch.path().c_str(), header.expression.c_str());
  }
  if (slot == NDX_ERR_EXPRESSION || slot == NDX_ERR_KEY_TYPE) {
    log.Add("the key expression \"" + header.ExpressionText() +
            "\" gives no key for this table: " + StatusText(LibCall::kIndexBuild, slot));
    return std::nullopt;
  }
  if (slot < 0) {
    throw FileError(table.path(), "a fresh index to compare with cannot be built: " +
                                      StatusText(LibCall::kIndexBuild, slot));
  }
  NdxClose(table.get(), slot);
  const RawFile file(scratch.path());
  fresh = ReadNdxHeader(file);
  TreeWalk walk(file, fresh, table.RecordCount(), nullptr);
  walk.Run();
  freshDepth = walk.depth;
  std::vector<std::string> keys(static_cast<size_t>(table.RecordCount()) + 1);
  for (const LeafEntry& entry : walk.leaves) {
    if (entry.record >= 1 && entry.record <= table.RecordCount())
      keys[static_cast<size_t>(entry.record)] = entry.key;
  }
  return keys;
}

void CheckOrder(const NdxHeaderInfo& header, const std::vector<LeafEntry>& leaves, FaultLog& log) {
  for (size_t i = 1; i < leaves.size(); ++i) {
    if (CompareNdxKeys(header, leaves[i - 1].key, leaves[i].key) > 0) {
      log.Add("page " + std::to_string(leaves[i].page) +
              ": keys out of order: " + NdxKeyText(header, leaves[i - 1].key, false) + " (record " +
              std::to_string(leaves[i - 1].record) + ") comes before " +
              NdxKeyText(header, leaves[i].key, false) + " (record " +
              std::to_string(leaves[i].record) + ")");
    }
  }
}

void CheckEntries(const NdxHeaderInfo& header, const std::vector<LeafEntry>& leaves,
                  int32_t records, const std::vector<std::string>* keys, const NdxHeaderInfo* fresh,
                  FaultLog& log) {
  std::vector<int32_t> seen(static_cast<size_t>(std::max(records, 0)) + 1, 0);
  const bool sameShape =
      fresh != nullptr && fresh->keyLength == header.keyLength && fresh->keyType == header.keyType;
  if (fresh != nullptr && !sameShape) {
    const auto kind = [](const NdxHeaderInfo& h) {
      return std::string(h.numeric() ? "numeric" : "character") + " keys of " +
             std::to_string(h.keyLength) + " bytes";
    };
    log.Add("the index holds " + kind(header) + ", the key expression gives " + kind(*fresh) +
            " (dates as day numbers): searches and updates do not fit it");
  }
  for (const LeafEntry& entry : leaves) {
    if (entry.record < 1 || entry.record > records) continue;
    if (++seen[static_cast<size_t>(entry.record)] == 2) {
      log.Add("record " + std::to_string(entry.record) +
              " has more than one entry (again on page " + std::to_string(entry.page) + ")");
    }
    if (!sameShape || keys == nullptr) continue;
    const std::string& now = (*keys)[static_cast<size_t>(entry.record)];
    if (CompareNdxKeys(header, entry.key, now) != 0 || (!header.numeric() && entry.key != now)) {
      log.Add("record " + std::to_string(entry.record) + ": the entry on page " +
              std::to_string(entry.page) + " holds the key " +
              NdxKeyText(header, entry.key, false) + ", the record gives " +
              NdxKeyText(header, now, false) + " now");
    }
  }
  for (int32_t record = 1; record <= records; ++record) {
    if (seen[static_cast<size_t>(record)] == 0)
      log.Add("record " + std::to_string(record) + " has no entry");
  }
}

// Key maintenance of older versions gave a tree a new level for every few
// hundred rising keys; such a tree is sound, only slow to search.
void NoteDepth(int depth, int rebuiltDepth, const std::string& table, const std::string& path,
               FaultLog& log) {
  if (rebuiltDepth < 1 || depth <= 2 * rebuiltDepth) return;
  log.Note("the tree is " + std::to_string(depth) + " levels deep, where one built anew is " +
           std::to_string(rebuiltDepth) +
           ": every search reads a page a level; \"tblkit index rebuild " + table + " " + path +
           "\" makes it shallow");
}

}  // namespace

IndexSummary CheckIndex(Table& table, const std::string& path, FaultLog& log) {
  const RawFile file(path);
  const NdxHeaderInfo header = ReadNdxHeader(file);
  IndexSummary summary;
  summary.expression = header.expression;
  summary.expressionText = header.ExpressionText();
  summary.pages = header.pageCount;
  CheckHeader(file, header, log);

  NdxHeaderInfo fresh;
  int freshDepth = 0;
  const std::optional<std::vector<std::string>> keys =
      CurrentKeys(table, header, log, fresh, freshDepth);
  summary.rebuildable = keys.has_value();

  TreeWalk walk(file, header, table.RecordCount(), &log);
  walk.Run();
  summary.entries = static_cast<int64_t>(walk.leaves.size());
  summary.depth = walk.depth;
  NoteDepth(walk.depth, keys ? freshDepth : 0, table.path(), path, log);
  CheckOrder(header, walk.leaves, log);
  CheckEntries(header, walk.leaves, table.RecordCount(), keys ? &*keys : nullptr,
               keys ? &fresh : nullptr, log);
  return summary;
}

}  // namespace tool
