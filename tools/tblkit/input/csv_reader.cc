#include "input/csv_reader.h"

#include <csv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "base/tool_error.h"

namespace tool {
namespace {

struct ParseState {
  const std::function<void(const CsvRow&)>* onRow = nullptr;
  int64_t line = 1;  // the line being fed
  CsvRow row;
  bool rowStarted = false;
  std::exception_ptr failure;
};

void OnField(void* data, size_t length, void* context) {
  auto* state = static_cast<ParseState*>(context);
  const char* text = static_cast<const char*>(data);
  std::string field = data == nullptr ? std::string() : std::string(text, length);
  if (!state->rowStarted) {
    // The row began as many lines back as its first field holds line ends.
    state->row.line = state->line - std::count(field.begin(), field.end(), '\n');
    state->rowStarted = true;
  }
  state->row.fields.push_back(std::move(field));
}

void OnRowEnd(int, void* context) {
  auto* state = static_cast<ParseState*>(context);
  if (state->failure) return;
  try {
    (*state->onRow)(state->row);
  } catch (...) {
    state->failure = std::current_exception();
  }
  state->row.fields.clear();
  state->rowStarted = false;
}

int NeverSpace(unsigned char) { return 0; }

}  // namespace

void ReadCsv(const std::string& path, const std::string& name, const std::function<void(const CsvRow&)>& onRow) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw FileError(name, std::string("cannot be read: ") + std::strerror(errno));
  csv_parser parser;
  if (csv_init(&parser, CSV_STRICT | CSV_STRICT_FINI) != 0) throw ToolError("not enough memory");
  std::unique_ptr<csv_parser, void (*)(csv_parser*)> owner(&parser, csv_free);
  csv_set_space_func(&parser, NeverSpace);

  ParseState state;
  state.onRow = &onRow;
  const auto fail = [&](const std::string& what) {
    throw FileError(name, "line " + std::to_string(state.line) + ": " + what);
  };
  char* line = nullptr;
  size_t capacity = 0;
  std::unique_ptr<char*, void (*)(char**)> lineOwner(&line, [](char** p) { std::free(*p); });
  bool first = true;
  for (ssize_t length; (length = getline(&line, &capacity, file.get())) > 0;) {
    const char* text = line;
    size_t size = static_cast<size_t>(length);
    if (first && size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) text += 3, size -= 3;
    first = false;
    if (csv_parse(&parser, text, size, OnField, OnRowEnd, &state) != size) {
      fail(std::string("not well-formed CSV (") + csv_strerror(csv_error(&parser)) + ")");
    }
    if (state.failure) std::rethrow_exception(state.failure);
    if (text[size - 1] == '\n') ++state.line;
  }
  if (std::ferror(file.get())) throw FileError(name, std::string("cannot be read: ") + std::strerror(errno));
  if (csv_fini(&parser, OnField, OnRowEnd, &state) != 0) {
    fail("a quoted field is not closed");
  }
  if (state.failure) std::rethrow_exception(state.failure);
}

}  // namespace tool
