#include "input/csv_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/tool_error.h"

namespace tool {
namespace {

// The file as characters, with the line each is on.
class CsvInput {
 public:
  CsvInput(std::FILE* file, const std::string& name) : file_(file), name_(name) {}

  // The next character, or EOF.
  int Get() {
    const int c = std::getc(file_);
    if (c == EOF && std::ferror(file_)) {
      throw FileError(name_, std::string("cannot be read: ") + std::strerror(errno));
    }
    return c;
  }
  int Peek() {
    const int c = Get();
    if (c != EOF) std::ungetc(c, file_);
    return c;
  }
  // After a CR or LF that ends a line: a CR LF is one line end.
  void EndLine(int c) {
    if (c == '\r' && Peek() == '\n') Get();
    ++line_;
  }
  // Counts a line end inside a quoted field.
  void CountLineEnd(int c) {
    if (c == '\n' || (c == '\r' && Peek() != '\n')) ++line_;
  }
  int64_t line() const { return line_; }

 private:
  std::FILE* file_;
  const std::string& name_;
  int64_t line_ = 1;
};

class CsvParser {
 public:
  CsvParser(CsvInput& in, const std::string& name) : in_(in), name_(name) {}

  // Reads one row into `row`; false at the end of the file.
  bool Next(CsvRow& row) {
    row.fields.clear();
    int c = in_.Get();
    while (c == '\r' || c == '\n') {  // empty lines
      in_.EndLine(c);
      c = in_.Get();
    }
    if (c == EOF) return false;
    row.line = in_.line();
    for (;;) {
      std::string field;
      c = c == '"' ? Quoted(row, field) : Unquoted(c, field);
      row.fields.push_back(std::move(field));
      if (c == ',') {
        c = in_.Get();
        continue;
      }
      if (c != EOF) in_.EndLine(c);
      return true;
    }
  }

 private:
  // Reads an unquoted field that starts with `c`; returns what ends it: a
  // comma, a line end or EOF.
  int Unquoted(int c, std::string& field) {
    while (c != ',' && c != '\r' && c != '\n' && c != EOF) {
      field += static_cast<char>(c);
      c = in_.Get();
    }
    return c;
  }

  int Quoted(const CsvRow& row, std::string& field) {
    const int64_t start = in_.line();
    const size_t number = row.fields.size() + 1;
    for (;;) {
      const int c = in_.Get();
      if (c == EOF) {
        Fail(start, number,
             "a quoted field is not closed: its closing quote is missing (a quote inside a quoted "
             "field is written twice, \"\")");
      }
      if (c != '"') {
        in_.CountLineEnd(c);
        field += static_cast<char>(c);
        continue;
      }
      const int after = in_.Get();
      if (after == '"') {
        field += '"';
        continue;
      }
      if (after == ',' || after == '\r' || after == '\n' || after == EOF) return after;
      Fail(in_.line(), number,
           "text follows the closing quote of a quoted field (\"" + Shortened(field) + "\"" +
               static_cast<char>(after) +
               "...): quote the whole field and write each quote inside it twice (\"\")");
    }
  }

  static std::string Shortened(const std::string& text) {
    return text.size() <= 20 ? text : text.substr(0, 20) + "...";
  }

  [[noreturn]] void Fail(int64_t line, size_t field, const std::string& what) const {
    throw FileError(
        name_, "line " + std::to_string(line) + ", field " + std::to_string(field) + ": " + what);
  }

  CsvInput& in_;
  const std::string& name_;
};

}  // namespace

void ReadCsv(const std::string& path, const std::string& name,
             const std::function<void(const CsvRow&)>& onRow) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw FileError(name, std::string("cannot be read: ") + std::strerror(errno));
  CsvInput in(file.get(), name);
  // A UTF-8 byte-order mark: what some editors put at the start.
  unsigned char mark[3] = {};
  const size_t got = std::fread(mark, 1, 3, file.get());
  if ((got != 3 || std::memcmp(mark, "\xEF\xBB\xBF", 3) != 0) &&
      std::fseek(file.get(), 0, SEEK_SET) != 0) {
    throw FileError(name, std::string("cannot be read: ") + std::strerror(errno));
  }
  CsvParser parser(in, name);
  CsvRow row;
  while (parser.Next(row)) onRow(row);
}

}  // namespace tool
