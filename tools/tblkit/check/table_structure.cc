#include "check/table_structure.h"

#include <cstdio>

#include "base/text_codec.h"
#include "base/tool_error.h"
#include "values/field_value.h"

namespace tool {

std::vector<std::string> StructureFaults(const RawFile& file, const TableHeader& header,
                                         size_t fields, int widths) {
  std::vector<std::string> faults;
  if (widths != header.recordLength) {
    faults.push_back("the header gives records of " + std::to_string(header.recordLength) +
                     " bytes, the fields add up to " + std::to_string(widths));
  }
  const int64_t terminator = 32 + 32 * static_cast<int64_t>(fields);
  const std::vector<unsigned char> end = file.Read(terminator, 1);
  if (end.empty() || end[0] != 0x0D) {
    faults.push_back("the field descriptors are not ended by 0x0D at byte " +
                     std::to_string(terminator));
  }
  if (header.RecordsHeld(file.size()) > 0) {
    const std::vector<unsigned char> first = file.Read(header.headerLength, 1);
    if (!first.empty() && first[0] != ' ' && first[0] != '*') {
      const std::string byte(1, static_cast<char>(first[0]));
      faults.push_back(
          "the first record does not start with a deletion byte (blank or *) at byte " +
          std::to_string(header.headerLength) + ", the header length, but with " +
          QuotedBytes(byte) + ": the records start elsewhere");
    }
  }
  return faults;
}

std::vector<std::string> StructureFaults(const Table& table) {
  const RawFile file(table.path());
  const TableHeader header = ReadTableHeader(file);
  int widths = 1;
  for (const FieldInfo& field : table.fields()) widths += field.width;
  return StructureFaults(file, header, table.fields().size(), widths);
}

std::string RecordSpan::Shortfall() const {
  return "the header counts " + std::to_string(counted) + " records, the file holds " +
         std::to_string(held) + " whole records";
}

RecordSpan RecordsToRead(const Table& table) {
  const RawFile file(table.path());
  TableHeader header = ReadTableHeader(file);
  header.recordCount = table.RecordCount();  // as the library read it
  return {header.recordCount, header.RecordsHeld(file.size())};
}

void RefuseDamagedStructure(const Table& table, bool force) {
  const std::vector<std::string> faults = StructureFaults(table);
  if (faults.empty()) return;
  if (!force) {
    throw FileError(table.path(),
                    faults.front() +
                        "; the table is damaged and its values would be read "
                        "wrong (tblkit check shows what is wrong; --force reads it anyway)");
  }
  for (const std::string& fault : faults) {
    std::fprintf(stderr, "tblkit: %s: %s (read anyway, as --force asks)\n", table.path().c_str(),
                 EscapeInvalidUtf8(fault).c_str());
  }
}

}  // namespace tool
