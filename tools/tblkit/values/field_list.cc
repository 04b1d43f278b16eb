#include "values/field_list.h"

#include <cctype>
#include <cstring>
#include <set>

#include "base/tool_error.h"

namespace tool {
namespace {

constexpr int kMaxRecordLength = 32767;
constexpr int kMaxWidth = 255;  // one byte of the field descriptor
constexpr int kMaxFields = (32767 - 33) / 32;

class Scanner {
 public:
  explicit Scanner(const std::string& text) : text_(text) {}

  void SkipSpace() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }
  bool AtEnd() {
    SkipSpace();
    return at_ >= text_.size();
  }
  bool Take(char c) {
    SkipSpace();
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  std::string Word() {
    SkipSpace();
    const size_t begin = at_;
    while (at_ < text_.size() &&
           (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
      ++at_;
    return text_.substr(begin, at_ - begin);
  }
  // A number of at most 5 digits, or -1.
  int Number() {
    const std::string word = Word();
    if (word.empty() || word.size() > 5 ||
        word.find_first_not_of("0123456789") != std::string::npos)
      return -1;
    return std::stoi(word);
  }
  std::string Rest() const { return text_.substr(at_); }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

[[noreturn]] void Refuse(const std::string& item, const std::string& why) {
  throw UsageError("field list: " + item + ": " + why);
}

void CheckName(const std::string& name) {
  if (name.empty()) Refuse("\"" + name + "\"", "a field name is missing");
  if (name.size() > 10) Refuse(name, "a field name has at most 10 characters");
  if (!std::isalpha(static_cast<unsigned char>(name[0])))
    Refuse(name, "a field name starts with a letter");
}

DbfFieldDesc ParseItem(Scanner& scan, std::set<std::string>& names) {
  std::string name = scan.Word();
  CheckName(name);
  // Stored in upper case, as tables made the dBASE way hold them (the
  // library finds a name in any case, so two names that differ only in
  // case would be one name to it anyway).
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!names.insert(name).second) Refuse(name, "the name is given twice");
  const std::string type = scan.Word();
  if (type.size() != 1) Refuse(name, "a type letter (C, N, F, D, L or M) must follow the name");
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(type[0])));
  int width = -1, decimals = 0;
  if (scan.Take('(')) {
    width = scan.Number();
    if (width < 0) Refuse(name, "the width must be a number");
    if (scan.Take(',')) {
      decimals = scan.Number();
      if (decimals < 0) Refuse(name, "the decimals must be a number");
    }
    if (!scan.Take(')')) Refuse(name, "\")\" expected after the width");
  }
  const std::string label = name + " " + letter;
  switch (letter) {
    case 'C':
      if (width < 1 || width > kMaxWidth) {
        Refuse(label, "a character field needs a width from 1 to 255, as C(20)");
      }
      if (decimals != 0) Refuse(label, "a character field has no decimals");
      break;
    case 'N':
    case 'F':
      if (width < 1 || width > kMaxWidth) {
        Refuse(label, "a numeric field needs a width from 1 to 255, as N(10,2) or F(19,11)");
      }
      if (decimals > 0 && decimals > width - 2) {
        Refuse(label, "the decimals must leave room for a digit and the point (at most width - 2)");
      }
      break;
    case 'D':
    case 'L':
    case 'M': {
      const int fixed = letter == 'D' ? 8 : letter == 'L' ? 1 : 10;
      if (width == -1) width = fixed;
      if (width != fixed || decimals != 0) {
        Refuse(label, "a " +
                          std::string(letter == 'D'   ? "date"
                                      : letter == 'L' ? "logical"
                                                      : "memo") +
                          " field is " + std::to_string(fixed) + " wide");
      }
      break;
    }
    default:
      Refuse(label, "unknown type (C, N, F, D, L or M)");
  }
  DbfFieldDesc desc;
  std::memset(&desc, 0, sizeof desc);
  std::memcpy(desc.name, name.data(), name.size());
  desc.type = letter;
  desc.width = static_cast<int16_t>(width);
  desc.decimals = static_cast<int16_t>(decimals);
  return desc;
}

}  // namespace

std::vector<DbfFieldDesc> ParseFieldList(const std::string& text) {
  Scanner scan(text);
  std::vector<DbfFieldDesc> fields;
  std::set<std::string> names;
  int recordLength = 1;
  while (!scan.AtEnd()) {
    const DbfFieldDesc field = ParseItem(scan, names);
    for (const char c : std::string(field.name)) {
      if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_')
        Refuse(field.name, "a name has letters, digits and _");
    }
    recordLength += field.width;
    fields.push_back(field);
    if (!scan.AtEnd() && !scan.Take(',') && !scan.Take(';')) {
      Refuse(field.name, "\",\" expected before \"" + scan.Rest() + "\"");
    }
  }
  if (fields.empty()) throw UsageError("field list: no fields given");
  if (static_cast<int>(fields.size()) > kMaxFields)
    throw UsageError("field list: more than " + std::to_string(kMaxFields) + " fields");
  if (recordLength > kMaxRecordLength) {
    throw UsageError("field list: the record would be " + std::to_string(recordLength) +
                     " bytes, more than " + std::to_string(kMaxRecordLength));
  }
  return fields;
}

}  // namespace tool
