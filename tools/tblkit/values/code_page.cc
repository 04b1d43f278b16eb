#include "values/code_page.h"

#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>

#include "base/raw_file.h"
#include "base/tool_error.h"

namespace tool {
namespace {

struct MarkEntry {
  uint8_t mark;
  const char* encoding;
};

// The marks other dBASE tools write for the common DOS and Windows code
// pages; several marks name one code page (they once told languages apart).
constexpr MarkEntry kMarks[] = {
    {0x01, "CP437"},  {0x02, "CP850"},  {0x03, "CP1252"}, {0x04, "MACINTOSH"}, {0x08, "CP865"},
    {0x09, "CP437"},  {0x0A, "CP850"},  {0x0B, "CP437"},  {0x0D, "CP437"},     {0x0E, "CP850"},
    {0x0F, "CP437"},  {0x10, "CP850"},  {0x11, "CP437"},  {0x12, "CP850"},     {0x13, "CP932"},
    {0x14, "CP850"},  {0x15, "CP437"},  {0x16, "CP850"},  {0x17, "CP865"},     {0x18, "CP437"},
    {0x19, "CP437"},  {0x1A, "CP850"},  {0x1B, "CP437"},  {0x1C, "CP863"},     {0x1D, "CP850"},
    {0x1F, "CP852"},  {0x22, "CP852"},  {0x23, "CP852"},  {0x24, "CP860"},     {0x25, "CP850"},
    {0x26, "CP866"},  {0x37, "CP850"},  {0x40, "CP852"},  {0x4D, "CP936"},     {0x4E, "CP949"},
    {0x4F, "CP950"},  {0x50, "CP874"},  {0x57, "CP1252"}, {0x58, "CP1252"},    {0x59, "CP1252"},
    {0x64, "CP852"},  {0x65, "CP866"},  {0x66, "CP865"},  {0x67, "CP861"},     {0x6A, "CP737"},
    {0x6B, "CP857"},  {0x6C, "CP863"},  {0x78, "CP950"},  {0x79, "CP949"},     {0x7A, "CP936"},
    {0x7B, "CP932"},  {0x7C, "CP874"},  {0x7D, "CP1255"}, {0x7E, "CP1256"},    {0x86, "CP737"},
    {0x87, "CP852"},  {0x88, "CP857"},  {0xC8, "CP1250"}, {0xC9, "CP1251"},    {0xCA, "CP1254"},
    {0xCB, "CP1253"}, {0xCC, "CP1257"},
};

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

bool IconvKnows(const std::string& encoding) {
  const iconv_t cd = iconv_open("UTF-8", encoding.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_close(cd);
  return true;
}

std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

}  // namespace

std::string CodePageOfMark(uint8_t mark) {
  for (const MarkEntry& entry : kMarks) {
    if (entry.mark == mark) return entry.encoding;
  }
  return std::string();
}

std::string CpgFilePath(const std::string& tablePath) {
  const std::string directory = DirectoryOf(tablePath);
  const std::string base = BaseNameOf(tablePath);
  for (const char* extension : {".cpg", ".CPG", ".Cpg"}) {
    const std::string path = directory + base + extension;
    if (FileExists(path)) return path;
  }
  return std::string();
}

std::string NormalizeEncodingName(const std::string& name) {
  std::string upper = Trim(name);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  // Python, .cpg files and people put dashes, underscores, blanks and dots
  // where iconv has none or others: "latin-1", "cp_1252", "utf_8", "ANSI 1252".
  std::string compact;
  for (char c : upper) {
    if (c != '-' && c != '_' && c != ' ' && c != '.') compact += c;
  }
  const auto digitsFrom = [&](size_t at) {
    return compact.size() > at &&
           std::all_of(compact.begin() + static_cast<long>(at), compact.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
  };
  for (const char* prefix : {"ANSI", "OEM", "CP", "WINDOWS", "IBM", ""}) {
    const size_t length = std::char_traits<char>::length(prefix);
    if (compact.compare(0, length, prefix) == 0 && digitsFrom(length)) {
      return "CP" + compact.substr(length);
    }
  }
  if (compact == "UTF8" || compact == "UTF8SIG") return "UTF-8";
  if (compact == "MACROMAN") return "MACINTOSH";
  std::string dashed = upper;
  std::replace_if(
      dashed.begin(), dashed.end(), [](char c) { return c == '_' || c == ' '; }, '-');
  for (const std::string& candidate : {upper, dashed, compact}) {
    if (!candidate.empty() && IconvKnows(candidate)) return candidate;
  }
  return upper;
}

CodePageChoice ChooseCodePage(const std::string& tablePath, const std::string& option,
                              uint8_t mark) {
  CodePageChoice choice;
  if (!option.empty()) {
    choice = {NormalizeEncodingName(option), "--encoding"};
    if (choice.encoding == "RAW") return {std::string(), "--encoding raw"};
  } else if (const std::string cpg = CpgFilePath(tablePath); !cpg.empty()) {
    choice = {NormalizeEncodingName(FirstLineOf(cpg)), cpg};
    if (choice.encoding.empty()) throw FileError(cpg, "names no encoding");
  } else if (const std::string marked = CodePageOfMark(mark); !marked.empty()) {
    char source[40];
    std::snprintf(source, sizeof source, "code-page mark 0x%02X", mark);
    choice = {marked, source};
  } else {
    return choice;
  }
  if (!IconvKnows(choice.encoding)) {
    throw ToolError(choice.source + ": unknown encoding \"" + choice.encoding + "\"");
  }
  return choice;
}

}  // namespace tool
