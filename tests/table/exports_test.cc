// The shared library exports only the library's own 56 names, and the boot
// program does not load the library.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

// Both tests compare against this one set: the symbols found in the built library, the
// declarations in the header and the entries of the linker script. A new export has to be added in
// all of those places and here, or one of the tests fails.
const std::set<std::string> kExports = {
    "MorvexVersion", "DbfOpen", "DbfUse", "DbfClose", "DbfCloseAll", "DbfHandle",
    "DbfGo", "DbfTop", "DbfBottom", "DbfSkip", "DbfRecno", "DbfReccount", "DbfReadRec",
    "FldCount", "FldNRef", "FldName", "FldType", "FldWidth", "FldDecimals", "FldPtr",
    "FldCopy", "FldValue", "FldTrue", "FldRef", "FldReplace",
    "DbfWriteRec", "DbfAppend", "DbfAllocRec", "DbfCreate", "DbfLock", "DbfUnlock",
    "DbfDelete", "DbfRecall", "DbfDeleted",
    "DbfLocate", "DbfCreateExtended", "DbfCreateFromExtended", "DbfPack",
    "MemoRead", "MemoWrite",
    "CvtDateToIndex", "CvtDateToChar", "CvtCharToDate", "CvtAsciiToDouble", "CvtDoubleToAscii",
    "NdxOpen", "DbfSetIndex", "NdxClose", "NdxCloseAll", "NdxKeyLen",
    "DbfSeek", "NdxTop", "NdxBottom", "NdxSkip", "NdxCreate", "NdxReindex",
};

// Standard output of a command, or "" when it cannot run.
std::string Output(const std::string& command) {
  // popen runs the command through the shell, which is why callers put quotes around file paths.
  // Standard error is not captured.
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string text;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // The exit status is dropped, so a command that starts and then fails shows up as empty or short
  // text; callers check the text before relying on it.
  pclose(pipe);
  return text;
}

TEST(ExportsTest, LibraryDefinesExactlyTheExportNames) {
  // A set drops duplicates, so a name typed twice in the list would show here as a count below 56.
  ASSERT_EQ(kExports.size(), 56u);
  const std::string listing = Output(std::string("nm -D --defined-only '") + TBLKIT_LIBRARY_FILE + "'");
  ASSERT_FALSE(listing.empty()) << "nm gave no output";
  std::set<std::string> defined;
  std::istringstream lines(listing);
  std::string line;
  while (std::getline(lines, line)) {
    // "address type name", the address absent for some symbol kinds.
    std::istringstream words(line);
    // Each word overwrites the last, so name ends as the final column however many columns come
    // before it. A blank line leaves it empty and is skipped.
    std::string word, name;
    while (words >> word) name = word;
    if (name.empty()) continue;
    // A versioned symbol is listed as name@@VERSION; the cut keeps the part before the first '@'.
    // Without an '@', find gives npos and the whole name stays.
    defined.insert(name.substr(0, name.find('@')));
  }
  // Two loops instead of one set comparison, so a failure names the very symbol that is extra or
  // missing.
  for (const std::string& name : defined) EXPECT_TRUE(kExports.count(name)) << "extra export " << name;
  for (const std::string& name : kExports) EXPECT_TRUE(defined.count(name)) << "missing export " << name;
}

// The path climbs two levels from the sample directory. A file that cannot be opened reads as an
// empty string.
std::string SourceFile(const std::string& relative) {
  std::ifstream in(std::string(TBLKIT_SAMPLE_DIR) + "/../../" + relative);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Collects capture group 1 of every match, so a pattern must put the wanted name in its first
// parentheses.
std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
  std::set<std::string> names;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[1]);
  }
  return names;
}

// The header declares, and the linker script exports, the same 56 names.
TEST(ExportsTest, HeaderAndLinkerScriptNameTheSameExports) {
  const std::string header = SourceFile("include/tblkit32.h");
  ASSERT_FALSE(header.empty());
  // The leading newline ties the match to the start of a line, which keeps out a #define of
  // TBLKIT_API. The class [^;(] also matches line breaks, so a declaration wrapped before its name
  // is still found; the captured word is the one before the first parenthesis.
  EXPECT_EQ(Matches(header, std::regex(R"(\nTBLKIT_API [^;(]*?\b(\w+)\s*\()")), kExports);
  std::string script = SourceFile("src/exports.map");
  // Names after "local:" are not exported, so the text is cut there before matching.
  script = script.substr(0, script.find("local:"));
  EXPECT_EQ(Matches(script, std::regex(R"(\b(\w+)\s*;)")), kExports);
}

TEST(ExportsTest, BootDoesNotLoadTheLibrary) {
  const std::string needed = Output(std::string("readelf -d '") + TBLKIT_BOOT_FILE + "'");
  // This must come first: with empty readelf output the next check would pass without having
  // looked at anything.
  ASSERT_NE(needed.find("NEEDED"), std::string::npos);
  EXPECT_EQ(needed.find("TBLKIT32"), std::string::npos) << needed;
}

}  // namespace
