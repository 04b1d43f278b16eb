// Writing chosen records of a table, as `list` and `seek` do: the options
// they share, and the writer that turns the current record into a row.
#ifndef TBLKIT_RECORD_LISTING_H
#define TBLKIT_RECORD_LISTING_H

#include <memory>
#include <string>
#include <vector>

#include "base/text_codec.h"
#include "check/table_structure.h"
#include "library/table.h"
#include "output/record_writer.h"

namespace CLI {
class App;
}

namespace tool {

struct ListingOptions {
  bool deleted = false;
  bool recno = false;
  bool force = false;
  std::string fields;
  bool csv = false;
  bool json = false;
  std::string encoding;
};

// Registers --deleted, --recno, --fields, --csv, --json, --encoding and
// --force.
void AddListingOptions(CLI::App& command, ListingOptions& options);

class RecordListing {
 public:
  // Refuses a table whose structure is damaged (unless --force), then
  // writes the header; `decode` converts the table's text.
  RecordListing(Table& table, const ListingOptions& options, const Decoder& decode);
  // Writes the table's current record, record number `record`, unless it
  // is marked deleted and those are not asked for, or the file ends before
  // it.  Returns whether it was written.
  bool Write(int32_t record);
  // The last record that can be read: the header's count, or the last whole
  // one in a file that ends before it.
  int32_t LastRecord() const { return span_.held; }
  // Ends the output.  Returns false, having said so on standard error, when
  // the header counts records the file does not hold.
  bool Finish();

 private:
  Table& table_;
  const ListingOptions& options_;
  const Decoder& decode_;
  bool aligned_;
  std::vector<const FieldInfo*> fields_;
  std::unique_ptr<RecordWriter> writer_;
  std::vector<Cell> cells_;
  RecordSpan span_;
};

}  // namespace tool

#endif  // TBLKIT_RECORD_LISTING_H
