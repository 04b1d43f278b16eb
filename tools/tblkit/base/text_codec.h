// Text between a table's code page and UTF-8, through iconv.
#ifndef TBLKIT_TEXT_CODEC_H
#define TBLKIT_TEXT_CODEC_H

#include <iconv.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace tool {

// Table bytes to UTF-8.  A byte the code page does not define (or, without a
// code page, a byte that is not part of valid UTF-8) comes out as the four
// characters \xNN (N an upper-case hex digit): shown, never dropped.  So
// that the text can be read back exactly (Encoder::WithEscapes), a stored
// backslash that such an escape could be taken for, one followed by x and
// two upper-case hex digits, comes out as \x5C.
class Decoder {
 public:
  explicit Decoder(const std::string& encoding);  // "" : bytes as stored
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;

  std::string operator()(std::string_view bytes) const;

 private:
  iconv_t cd_;
  // Every ASCII byte stands for itself in the code page (as in all the DOS
  // and Windows ones, not in EBCDIC or UTF-16): ASCII text needs no iconv.
  bool asciiKept_ = false;
};

// UTF-8 to table bytes.  Text the code page cannot hold (or that is not
// valid UTF-8) is refused with EncodeError, which says which character.
class EncodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Encoder {
 public:
  explicit Encoder(const std::string& encoding);  // "" : bytes as given
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  std::string operator()(std::string_view text) const;
  // The same, reading each \xNN (upper-case hex digits) as the byte NN, as
  // Decoder writes it; `escaped` is set when there was one.
  std::string WithEscapes(std::string_view text, bool& escaped) const;

 private:
  std::string encoding_;
  iconv_t cd_;
  bool asciiKept_ = false;  // as for Decoder
};

// Text with every byte that is not part of valid UTF-8 as \xNN, for
// messages that quote what a file holds.
std::string EscapeInvalidUtf8(std::string_view bytes);

// Bytes of valid UTF-8 at the start of `text` (1 to 4), or 0.
size_t Utf8SequenceLength(std::string_view text);
// Characters (code points) in UTF-8 text.
size_t Utf8Length(std::string_view text);

}  // namespace tool

#endif  // TBLKIT_TEXT_CODEC_H
