#include "output/record_writer.h"

#include <nlohmann/json.hpp>

#include "base/text_codec.h"
#include "values/field_value.h"

namespace tool {
namespace {

void Put(std::FILE* out, const std::string& text) { std::fwrite(text.data(), 1, text.size(), out); }

// Aligned output shows a line per record: control characters inside values
// (the line ends of memo texts) are shown as escapes.
std::string Visible(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string PlainText(const Cell& cell) {
  switch (cell.kind) {
    case Cell::Kind::kNull: return std::string();
    case Cell::Kind::kBool: return cell.truth ? "T" : "F";
    default: return cell.text;
  }
}

class AlignedWriter : public RecordWriter {
 public:
  explicit AlignedWriter(std::FILE* out) : out_(out) {}

  void Begin(const std::vector<Column>& columns) override {
    columns_ = columns;
    for (Column& column : columns_) column.width = std::max(column.width, Utf8Length(column.name));
    std::vector<std::string> names, rules;
    for (const Column& column : columns_) {
      names.push_back(column.name);
      rules.push_back(std::string(column.width, '-'));
    }
    Line(names, false);
    Line(rules, false);
  }

  void Row(const std::vector<Cell>& cells) override {
    std::vector<std::string> texts;
    for (const Cell& cell : cells) texts.push_back(Visible(PlainText(cell)));
    Line(texts, true);
  }

 private:
  void Line(const std::vector<std::string>& texts, bool align) {
    std::string line;
    for (size_t i = 0; i < texts.size(); ++i) {
      const Column& column = columns_[i];
      const size_t length = Utf8Length(texts[i]);
      const std::string pad(length < column.width ? column.width - length : 0, ' ');
      const bool last = i + 1 == texts.size();
      if (i > 0) line += "  ";
      if (align && column.alignRight) {
        line += pad + texts[i];
      } else {
        line += texts[i];
        if (!last) line += pad;
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Put(out_, line + "\n");
  }

  std::FILE* out_;
  std::vector<Column> columns_;
};

class CsvWriter : public RecordWriter {
 public:
  explicit CsvWriter(std::FILE* out) : out_(out) {}

  void Begin(const std::vector<Column>& columns) override {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) line += (i > 0 ? "," : "") + CsvField(columns[i].name);
    Put(out_, line + "\r\n");
  }

  // One line a record, built in a buffer that lives as long as the writer.
  void Row(const std::vector<Cell>& cells) override {
    line_.clear();
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line_ += ',';
      const Cell& cell = cells[i];
      if (cell.kind == Cell::Kind::kBool) {
        line_ += cell.truth ? 'T' : 'F';
      } else if (cell.kind != Cell::Kind::kNull) {
        AppendCsvField(line_, cell.text);
      }
    }
    line_ += "\r\n";
    Put(out_, line_);
  }

 private:
  std::FILE* out_;
  std::string line_;
};

class JsonWriter : public RecordWriter {
 public:
  explicit JsonWriter(std::FILE* out) : out_(out) {}

  void Begin(const std::vector<Column>& columns) override {
    keys_.clear();
    for (const Column& column : columns) keys_.push_back(nlohmann::json(column.name).dump());
  }

  // Assembled by hand so that numbers keep the digits the table stores
  // ("1234.50"), which a JSON library's double would not.
  void Row(const std::vector<Cell>& cells) override {
    std::string line = "{";
    for (size_t i = 0; i < cells.size(); ++i) {
      if (i > 0) line += ",";
      line += keys_[i] + ":" + JsonValue(cells[i]);
    }
    Put(out_, line + "}\n");
  }

 private:
  static std::string JsonValue(const Cell& cell) {
    switch (cell.kind) {
      case Cell::Kind::kNull: return "null";
      case Cell::Kind::kBool: return cell.truth ? "true" : "false";
      case Cell::Kind::kNumber:
        if (const std::optional<std::string> number = JsonNumberText(cell.text)) return *number;
        [[fallthrough]];
      default:
        return nlohmann::json(cell.text).dump();
    }
  }

  std::FILE* out_;
  std::vector<std::string> keys_;
};

}  // namespace

void AppendCsvField(std::string& out, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

std::string CsvField(const std::string& text) {
  std::string field;
  AppendCsvField(field, text);
  return field;
}

std::unique_ptr<RecordWriter> MakeAlignedWriter(std::FILE* out) { return std::make_unique<AlignedWriter>(out); }
std::unique_ptr<RecordWriter> MakeCsvWriter(std::FILE* out) { return std::make_unique<CsvWriter>(out); }
std::unique_ptr<RecordWriter> MakeJsonWriter(std::FILE* out) { return std::make_unique<JsonWriter>(out); }

}  // namespace tool
