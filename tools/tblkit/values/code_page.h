// Which code page a table's text is in.  The choice, in order: the
// --encoding option, a .cpg file beside the table (one line naming the
// encoding, as shapefile tools write it), the code-page mark other dBASE
// tools keep in header byte 29, else none: bytes are taken as stored.
#ifndef TBLKIT_CODE_PAGE_H
#define TBLKIT_CODE_PAGE_H

#include <cstdint>
#include <string>

namespace tool {

struct CodePageChoice {
  std::string encoding;  // an iconv name ("CP1252", "UTF-8"); empty: bytes as stored
  std::string source;    // where it came from, for `info` ("--encoding", "PEOPLE.cpg", ...)
};

// The encoding a code-page mark names ("CP850" for 0x02), or "" for an
// unknown mark or 0.
std::string CodePageOfMark(uint8_t mark);

// The .cpg file beside the table (any letter case of the extension), or ""
// when there is none.
std::string CpgFilePath(const std::string& tablePath);

// An encoding name as users, Python and .cpg files write it ("1252", "ANSI
// 1252", "cp-1252", "utf_8", "latin-1", "iso8859_15") in the form iconv knows
// ("CP1252", "UTF-8", "LATIN1", "ISO8859-15").
std::string NormalizeEncodingName(const std::string& name);

// Chooses the code page by the rules above.  `option` is the --encoding
// value ("" when not given), `mark` header byte 29.  Throws ToolError for an
// encoding iconv does not know, naming where it came from.
CodePageChoice ChooseCodePage(const std::string& tablePath, const std::string& option,
                              uint8_t mark);

}  // namespace tool

#endif  // TBLKIT_CODE_PAGE_H
