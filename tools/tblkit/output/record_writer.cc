#include "output/record_writer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/text_codec.h"
#include "values/field_value.h"

namespace tool {
namespace {

// U+2026, the horizontal ellipsis, ends a cell that was cut.
constexpr const char* kCutMark = "\xE2\x80\xA6";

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
    case Cell::Kind::kNull:
      return std::string();
    case Cell::Kind::kBool:
      return cell.truth ? "T" : "F";
    default:
      return cell.text;
  }
}

// The first text of at most `width` characters: the text itself, or its
// start and a mark that says it was cut.
std::string Fitted(const std::string& text, size_t width) {
  if (Utf8Length(text) <= width) return text;
  std::string cut;
  size_t characters = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t length = std::max<size_t>(Utf8SequenceLength(std::string_view(text).substr(i)), 1);
    if (characters + 1 >= width) break;
    cut.append(text, i, length);
    i += length;
    ++characters;
  }
  return cut + kCutMark;
}

// Columns as wide as what they hold: the rows are kept until enough are seen
// to measure them (all of a small table), then written, and the rows after
// them cut to those widths.  No cell is wider than kWidestCell characters,
// and on a terminal the line fits its width where the columns allow.
class AlignedWriter : public RecordWriter {
 public:
  AlignedWriter(std::FILE* out, size_t terminalWidth) : out_(out), terminalWidth_(terminalWidth) {}

  void Begin(const std::vector<Column>& columns) override { columns_ = columns; }

  void Row(const std::vector<Cell>& cells) override {
    std::vector<std::string> texts;
    texts.reserve(cells.size());
    for (const Cell& cell : cells) texts.push_back(Visible(Kept(PlainText(cell))));
    if (measured_) return Line(texts, true);
    pending_.push_back(std::move(texts));
    if (pending_.size() >= kMeasuredRows) Flush();
  }

  void End() override {
    if (!measured_) Flush();
  }

 private:
  static constexpr size_t kMeasuredRows = 1000;
  static constexpr size_t kWidestCell = 80;
  static constexpr size_t kNarrowestCut = 6;  // a column shrunk for the terminal

  // Enough of a text to show it cut: rows wait whole until the columns are
  // measured, and a memo text may be long.
  static std::string Kept(std::string text) {
    constexpr size_t kKeptBytes = 4 * (kWidestCell + 1);  // a UTF-8 character has 4 bytes at most
    if (text.size() <= kKeptBytes) return text;
    size_t end = kKeptBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
    return text;
  }

  void Flush() {
    Measure();
    measured_ = true;
    std::vector<std::string> names, rules;
    for (size_t i = 0; i < columns_.size(); ++i) {
      names.push_back(columns_[i].name);
      rules.push_back(std::string(widths_[i], '-'));
    }
    Line(names, false);
    Line(rules, false);
    for (const std::vector<std::string>& texts : pending_) Line(texts, true);
    pending_.clear();
  }

  void Measure() {
    widths_.assign(columns_.size(), 1);
    for (size_t i = 0; i < columns_.size(); ++i) {
      widths_[i] = std::max<size_t>(1, std::min(Utf8Length(columns_[i].name), kWidestCell));
    }
    for (const std::vector<std::string>& texts : pending_) {
      for (size_t i = 0; i < texts.size() && i < widths_.size(); ++i) {
        widths_[i] = std::max(widths_[i], std::min(Utf8Length(texts[i]), kWidestCell));
      }
    }
    if (terminalWidth_ == 0 || columns_.empty()) return;
    // Numbers are never cut: only text columns give way to the terminal.
    const auto total = [&] {
      size_t sum = 2 * (widths_.size() - 1);
      for (size_t width : widths_) sum += width;
      return sum;
    };
    while (total() > terminalWidth_) {
      size_t widest = widths_.size();
      for (size_t i = 0; i < widths_.size(); ++i) {
        if (columns_[i].alignRight || widths_[i] <= kNarrowestCut) continue;
        if (widest == widths_.size() || widths_[i] > widths_[widest]) widest = i;
      }
      if (widest == widths_.size()) break;
      --widths_[widest];
    }
  }

  void Line(const std::vector<std::string>& texts, bool align) {
    std::string line;
    for (size_t i = 0; i < texts.size() && i < widths_.size(); ++i) {
      const Column& column = columns_[i];
      const std::string text = Fitted(texts[i], widths_[i]);
      const size_t length = Utf8Length(text);
      const std::string pad(length < widths_[i] ? widths_[i] - length : 0, ' ');
      if (i > 0) line += "  ";
      if (align && column.alignRight) {
        line += pad + text;
      } else {
        line += text + pad;
      }
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    Put(out_, line + "\n");
  }

  std::FILE* out_;
  size_t terminalWidth_;
  std::vector<Column> columns_;
  std::vector<size_t> widths_;
  std::vector<std::vector<std::string>> pending_;
  bool measured_ = false;
};

// The width of the terminal `out` writes to, or 0 when it is none.
size_t TerminalWidth(std::FILE* out) {
  const int fd = fileno(out);
  if (fd < 0 || isatty(fd) == 0) return 0;
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

class CsvWriter : public RecordWriter {
 public:
  explicit CsvWriter(std::FILE* out) : out_(out) {}

  void Begin(const std::vector<Column>& columns) override {
    std::string line;
    for (size_t i = 0; i < columns.size(); ++i) {
      line += (i > 0 ? "," : "") + CsvField(columns[i].name);
    }
    Put(out_, Whole(line) + "\r\n");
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
    if (line_.empty()) line_ = "\"\"";
    line_ += "\r\n";
    Put(out_, line_);
  }

 private:
  // An empty line would be dropped by CSV readers: a row of no cells, or of
  // one empty cell, is written as one quoted empty cell.
  static std::string Whole(const std::string& line) { return line.empty() ? "\"\"" : line; }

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
      case Cell::Kind::kNull:
        return "null";
      case Cell::Kind::kBool:
        return cell.truth ? "true" : "false";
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
  // One pass over the text (find_first_of would search the four characters
  // once for each of its characters).
  const bool quoted = std::any_of(text.begin(), text.end(), [](char c) {
    return c == ',' || c == '"' || c == '\r' || c == '\n';
  });
  if (!quoted) {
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

std::unique_ptr<RecordWriter> MakeAlignedWriter(std::FILE* out) {
  return std::make_unique<AlignedWriter>(out, TerminalWidth(out));
}
std::unique_ptr<RecordWriter> MakeCsvWriter(std::FILE* out) {
  return std::make_unique<CsvWriter>(out);
}
std::unique_ptr<RecordWriter> MakeJsonWriter(std::FILE* out) {
  return std::make_unique<JsonWriter>(out);
}

}  // namespace tool
