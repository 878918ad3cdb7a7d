// Text files as users have them: UTF-8 (with or without a byte-order mark) or Windows-1250, the
// program's own text. One place decides which a file is in and converts between them, and says
// which characters a conversion cannot carry instead of writing "?" for them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tablorix::common {

enum class TextEncoding { kWin1250, kUtf8, kUtf8Bom };

inline constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";

// "windows-1250", "utf-8", "utf-8-bom": the names the command line takes and the settings
// file stores.
const char* EncodingName(TextEncoding encoding);
// Those names, and win1250 / cp1250 / utf8 / utf8-bom, letter case ignored; nullopt for others.
std::optional<TextEncoding> ParseEncodingName(std::string_view name);
bool IsUtf8(TextEncoding encoding);

// The encoding of a file's bytes: UTF-8 with a BOM when they start with one; UTF-8 when they
// hold multi-byte sequences and all of them are valid; otherwise Windows-1250. Bytes that are
// all ASCII read the same either way and give `ascii`.
TextEncoding DetectEncoding(std::string_view bytes, TextEncoding ascii = TextEncoding::kWin1250);

// The same decision over a file read in pieces: Feed each piece in order, then Result.
class EncodingDetector {
 public:
  void Feed(std::string_view bytes);
  TextEncoding Result(TextEncoding ascii = TextEncoding::kWin1250) const;

 private:
  bool started_ = false;
  bool bom_ = false;
  bool invalid_ = false;
  bool multi_byte_ = false;
  std::string carry_;  // an unfinished sequence at the end of the last piece
};

// Whether `bytes` are valid UTF-8 throughout (no overlong forms, no surrogates).
bool IsValidUtf8(std::string_view bytes);

// A character a conversion could not carry: its code point (or, for bytes that are no valid
// UTF-8, the byte itself with `invalid` set) and its line, counted from 1.
struct LostChar {
  char32_t code = 0;
  bool invalid = false;
  int line = 1;
  std::string utf8;  // the character as it stood in the UTF-8 text
};
// "Ж (U+0416)", or "byte 0xC3" for an invalid byte; in UTF-8.
std::string DescribeLostChar(const LostChar& c);

// UTF-8 text into Windows-1250. Characters the code page lacks, and bytes that are no valid
// UTF-8, become "?" in `out` and are listed in `lost` (when given). True when nothing was lost.
bool Utf8ToProgram(std::string_view utf8, std::string* out, std::vector<LostChar>* lost = nullptr);
// Windows-1250 into UTF-8 (the code page's five unassigned bytes become "?").
std::string ProgramToUtf8(std::string_view win1250);
void ProgramToUtf8(std::string_view win1250, std::string* out);

// A file's bytes as the program's text: the encoding they are in (DetectEncoding), a BOM left
// out, UTF-8 converted to Windows-1250 with what it could not carry in `lost`.
struct ProgramText {
  std::string text;
  TextEncoding encoding = TextEncoding::kWin1250;
  std::vector<LostChar> lost;
};
ProgramText DecodeToProgram(std::string_view bytes, TextEncoding ascii = TextEncoding::kWin1250);

// The program's text as bytes of a file in `encoding` (a BOM first for kUtf8Bom).
std::string EncodeFromProgram(std::string_view win1250, TextEncoding encoding);

// UTF-8 text (an editor's) as bytes of a file in `encoding`. For Windows-1250 the characters it
// lacks are listed in `lost` (when given) and written as "?"; true when nothing was lost.
bool EncodeFromUtf8(std::string_view utf8, TextEncoding encoding, std::string* out,
                    std::vector<LostChar>* lost = nullptr);

// A path of the file system (UTF-8) as the program's text, for messages: letters Windows-1250
// lacks become "?", bytes that are no UTF-8 are taken as Windows-1250.
std::string PathToProgram(std::string_view path);

// The whole file, or throws std::runtime_error with a message (Windows-1250) naming it. Only
// regular files are read: a directory, a device or a pipe is refused by name.
std::string ReadFileBytes(const std::string& path);

}  // namespace tablorix::common
