#include "base/text_codec.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "base/tool_error.h"

namespace tool {
namespace {

const iconv_t kNoConversion = reinterpret_cast<iconv_t>(-1);

iconv_t OpenIconv(const char* to, const std::string& from) {
  const iconv_t cd = iconv_open(to, from.c_str());
  if (cd == kNoConversion) throw ToolError("unknown encoding \"" + from + "\"");
  return cd;
}

void AppendEscaped(std::string& out, unsigned char byte, std::vector<size_t>& escapes) {
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
  escapes.push_back(out.size());
  out += escaped;
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Whether `text` holds an escape \xNN at `at`.
bool EscapeAt(std::string_view text, size_t at) {
  return at + 4 <= text.size() && text[at] == '\\' && text[at + 1] == 'x' &&
         IsUpperHex(text[at + 2]) && IsUpperHex(text[at + 3]);
}

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'A' + 10; }

// Writes the stored backslashes an escape could be taken for as \x5C; the
// escapes the decoder wrote start at `escapes`, in order.
std::string ProtectBackslashes(std::string out, const std::vector<size_t>& escapes) {
  if (out.find('\\') == std::string::npos) return out;
  std::string protectedText;
  protectedText.reserve(out.size() + 8);
  size_t next = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    if (next < escapes.size() && escapes[next] == i) {
      protectedText.append(out, i, 4);
      i += 3;
      ++next;
    } else if (EscapeAt(out, i)) {
      protectedText += "\\x5C";
    } else {
      protectedText += out[i];
    }
  }
  return protectedText;
}

std::string DescribeCharacter(std::string_view text) {
  const size_t length = Utf8SequenceLength(text);
  if (length == 0) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "the byte 0x%02X, which is not UTF-8",
                  static_cast<unsigned char>(text[0]));
    return buffer;
  }
  uint32_t code = static_cast<unsigned char>(text[0]) & (length == 1 ? 0x7F : 0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i)
    code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "U+%04X", code);
  return "\"" + std::string(text.substr(0, length)) + "\" (" + buffer + ")";
}

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// True when iconv gives every ASCII byte back as itself, each byte alone from
// the initial state: a byte that starts a shift sequence (ESC, UTF-7's "+")
// gives nothing and rules the shortcut out, as EBCDIC and UTF-16 do.
bool KeepsAscii(iconv_t cd) {
  for (int byte = 0; byte < 0x80; ++byte) {
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 1, outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    char* flushPtr = outPtr;
    iconv(cd, nullptr, nullptr, &flushPtr, &outLeft);
    if (result == static_cast<size_t>(-1) || flushPtr != out + 1 || out[0] != in[0]) return false;
  }
  return true;
}

// Valid UTF-8 as it is, every other byte as \xNN (their offsets in
// `escapes`).
std::string KeepValidUtf8(std::string_view bytes, std::vector<size_t>& escapes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  while (!bytes.empty()) {
    const size_t length = Utf8SequenceLength(bytes);
    if (length == 0) {
      AppendEscaped(out, static_cast<unsigned char>(bytes[0]), escapes);
      bytes.remove_prefix(1);
    } else {
      out.append(bytes.substr(0, length));
      bytes.remove_prefix(length);
    }
  }
  return out;
}

}  // namespace

size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  size_t length;
  uint32_t minimum;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, minimum = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, minimum = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  uint32_t code = first & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

size_t Utf8Length(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

std::string EscapeInvalidUtf8(std::string_view bytes) {
  std::vector<size_t> escapes;
  return KeepValidUtf8(bytes, escapes);
}

Decoder::Decoder(const std::string& encoding)
    : cd_(encoding.empty() ? kNoConversion : OpenIconv("UTF-8", encoding)),
      asciiKept_(cd_ != kNoConversion && KeepsAscii(cd_)) {}

Decoder::~Decoder() {
  if (cd_ != kNoConversion) iconv_close(cd_);
}

std::string Decoder::operator()(std::string_view bytes) const {
  if ((cd_ == kNoConversion || asciiKept_) && IsAscii(bytes)) {
    return ProtectBackslashes(std::string(bytes), {});
  }
  std::vector<size_t> escapes;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  if (cd_ == kNoConversion) return ProtectBackslashes(KeepValidUtf8(bytes, escapes), escapes);
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char buffer[1024];
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = iconv(cd_, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (undefined here) or EINVAL (a multibyte sequence cut short).
    AppendEscaped(out, static_cast<unsigned char>(*in), escapes);
    ++in;
    --inLeft;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }
  return ProtectBackslashes(std::move(out), escapes);
}

Encoder::Encoder(const std::string& encoding)
    : encoding_(encoding),
      cd_(encoding.empty() ? kNoConversion : OpenIconv(encoding.c_str(), "UTF-8")),
      asciiKept_(cd_ != kNoConversion && KeepsAscii(cd_)) {}

Encoder::~Encoder() {
  if (cd_ != kNoConversion) iconv_close(cd_);
}

std::string Encoder::operator()(std::string_view text) const {
  if (cd_ == kNoConversion || (asciiKept_ && IsAscii(text))) return std::string(text);
  std::string out;
  out.reserve(text.size());
  iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  char buffer[1024];
  // The final call with no input writes any shift sequence a stateful
  // encoding still owes.
  for (bool flushed = false; !flushed;) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t result = inLeft > 0 ? iconv(cd_, &in, &inLeft, &outPtr, &outLeft)
                                     : iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    out.append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      const std::string_view rest(in, inLeft);
      if (Utf8SequenceLength(rest) == 0) throw EncodeError(DescribeCharacter(rest));
      throw EncodeError(DescribeCharacter(rest) + " cannot be stored in " + encoding_);
    }
    if (result != static_cast<size_t>(-1) && inLeft == 0 && outPtr == buffer) flushed = true;
  }
  return out;
}

std::string Encoder::WithEscapes(std::string_view text, bool& escaped) const {
  std::string out;
  size_t begin = 0;
  for (size_t i = text.find('\\'); i != std::string_view::npos; i = text.find('\\', i + 1)) {
    if (!EscapeAt(text, i)) continue;
    out += (*this)(text.substr(begin, i - begin));
    out += static_cast<char>(HexValue(text[i + 2]) * 16 + HexValue(text[i + 3]));
    escaped = true;
    begin = i + 4;
    i += 3;
  }
  out += (*this)(text.substr(begin));
  return out;
}

}  // namespace tool
