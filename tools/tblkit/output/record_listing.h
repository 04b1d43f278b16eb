// Writing chosen records of a table, as `list` and `seek` do: the options
// they share, and the writer that turns the current record into a row.
#ifndef TBLKIT_RECORD_LISTING_H
#define TBLKIT_RECORD_LISTING_H

#include <memory>
#include <string>
#include <vector>

#include "base/text_codec.h"
#include "library/table.h"
#include "output/record_writer.h"

namespace CLI {
class App;
}

namespace tool {

struct ListingOptions {
  bool deleted = false;
  std::string fields;
  bool csv = false;
  bool json = false;
  std::string encoding;
};

// Registers --deleted, --fields, --csv, --json and --encoding.
void AddListingOptions(CLI::App& command, ListingOptions& options);

class RecordListing {
 public:
  // Writes the header; `decode` converts the table's text.
  RecordListing(Table& table, const ListingOptions& options, const Decoder& decode);
  // Writes the table's current record, record number `record`, unless it
  // is marked deleted and those are not asked for.  Returns whether it was
  // written.
  bool Write(int32_t record);
  void Finish() { writer_->End(); }

 private:
  Table& table_;
  const ListingOptions& options_;
  const Decoder& decode_;
  bool aligned_;
  std::vector<const FieldInfo*> fields_;
  std::unique_ptr<RecordWriter> writer_;
  std::vector<Cell> cells_;
};

}  // namespace tool

#endif  // TBLKIT_RECORD_LISTING_H
