// Encoding detection and the conversions between UTF-8 files and the program's Windows-1250 text.
// The code page's letters come from the engine's table, so there is one map of Windows-1250.
#include "common/core/text_encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "common/core/Seged.h"
#include "engine/paradox/codepage.h"
#include "engine/types.h"

namespace tablorix::common {
namespace {

// to_unicode maps each byte to its code point, or to 0xFFFD for a byte with no character;
// from_unicode goes the other way and holds only bytes that have a character.
struct Win1250Table {
  std::array<char32_t, 256> to_unicode{};
  std::unordered_map<char32_t, char> from_unicode;
};

// Decodes one UTF-8 sequence at `p`; its length, or 0 when the bytes there are no valid
// sequence (also when it is cut short by `end`).
size_t DecodeUtf8(const unsigned char* p, const unsigned char* end, char32_t* code) {
  // p must be below end, because the first byte is read unchecked.
  const unsigned char c = p[0];
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  size_t n;
  char32_t u, min;
  // Lead bytes 0xC0 and 0xC1 are left out, since they could only start overlong two-byte forms;
  // 0xF5 and above would go beyond U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2, u = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3, u = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4, u = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (size_t(end - p) < n) return 0;
  for (size_t k = 1; k < n; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is not below min 0x80, so the code
    // is 0xE9 and the length 2.
    u = (u << 6) | (p[k] & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 decodes to 0, below 0x800), surrogates and code points past
  // U+10FFFF.
  if (u < min || u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF)) return 0;
  *code = u;
  return n;
}

// Whether `bytes` could be the start of a valid sequence that a later piece completes.
bool MayBeUnfinished(std::string_view bytes) {
  // bytes must not be empty; both callers pass a non-empty carry or rest.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char c = p[0];
  const size_t want = c >= 0xC2 && c <= 0xDF   ? 2
                      : c >= 0xE0 && c <= 0xEF ? 3
                      : c >= 0xF0 && c <= 0xF4 ? 4
                                               : 0;
  // E2 82 wants 3 bytes, has 2 and continues correctly, so a later piece may finish it; E2 41 can
  // never become valid.
  if (want == 0 || bytes.size() >= want) return false;
  for (size_t k = 1; k < bytes.size(); ++k)
    if ((p[k] & 0xC0) != 0x80) return false;
  return true;
}

const Win1250Table& Table() {
  // Built once, on first use, from the engine's own conversion, so both directions agree with the
  // engine.
  static const Win1250Table table = [] {
    Win1250Table t;
    for (int b = 0; b < 256; ++b) {
      const char byte = char(b);
      const std::string utf8 = paradox::Win1250ToUtf8(std::string_view(&byte, 1));
      const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
      char32_t u = 0;
      // A byte whose conversion is not exactly one valid sequence counts as having no character.
      if (utf8.empty() || DecodeUtf8(p, p + utf8.size(), &u) != utf8.size()) u = 0xFFFD;
      // Unassigned bytes come back as the substitute: they have no character.
      if (b != paradox::kSubstitute && u == char32_t(paradox::kSubstitute)) u = 0xFFFD;
      t.to_unicode[size_t(b)] = u;
      // Bytes marked 0xFFFD are left out of from_unicode, so Utf8ToProgram never produces them.
      if (u != 0xFFFD) t.from_unicode.emplace(u, byte);
    }
    return t;
  }();
  return table;
}

bool IsBom(std::string_view bytes) { return bytes.substr(0, 3) == kUtf8Bom; }

}  // namespace

const char* EncodingName(TextEncoding encoding) {
  // Any value other than the two UTF-8 ones falls through to the Windows-1250 name.
  switch (encoding) {
    case TextEncoding::kUtf8:
      return "utf-8";
    case TextEncoding::kUtf8Bom:
      return "utf-8-bom";
    case TextEncoding::kWin1250:
      break;
  }
  return "windows-1250";
}

std::optional<TextEncoding> ParseEncodingName(std::string_view name) {
  // Compared in lower case, so "UTF8" and "CP1250" are accepted as well.
  const std::string n = LowerCase(name);
  if (n == "windows-1250" || n == "win1250" || n == "cp1250") return TextEncoding::kWin1250;
  if (n == "utf-8" || n == "utf8") return TextEncoding::kUtf8;
  if (n == "utf-8-bom" || n == "utf8-bom") return TextEncoding::kUtf8Bom;
  return std::nullopt;
}

bool IsUtf8(TextEncoding encoding) { return encoding != TextEncoding::kWin1250; }

void EncodingDetector::Feed(std::string_view bytes) {
  if (!started_ && !bytes.empty()) {
    // A BOM split over the first pieces is not looked for: pieces are large.
    started_ = true;
    // The three BOM bytes are dropped; only what follows them is checked as UTF-8.
    if (IsBom(bytes)) {
      bom_ = true;
      bytes.remove_prefix(3);
    }
  }
  // Once a piece has shown the text to be invalid, later pieces are ignored.
  if (invalid_ || bytes.empty()) return;
  // A sequence the last piece left unfinished takes its bytes from the start of this one.
  while (!carry_.empty() && !bytes.empty()) {
    // Adds bytes one at a time until the carried sequence decodes or can no longer become valid;
    // if the piece runs out first, the carry waits for the next piece. With carry E2 82 and a next
    // piece starting AC, the three bytes decode and multi_byte_ is set.
    carry_.push_back(bytes.front());
    bytes.remove_prefix(1);
    const auto* c = reinterpret_cast<const unsigned char*>(carry_.data());
    char32_t u;
    if (DecodeUtf8(c, c + carry_.size(), &u) == carry_.size()) {
      multi_byte_ = true;
      carry_.clear();
    } else if (!MayBeUnfinished(carry_)) {
      invalid_ = true;
      return;
    }
  }
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    // Runs of ASCII eight bytes at a time.
    while (end - p >= 8) {
      uint64_t w;
      // memcpy avoids an unaligned load; a high bit set in any of the eight bytes stops this fast
      // path, and the byte loop below takes over.
      std::memcpy(&w, p, 8);
      if (w & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p == end) break;
    if (*p < 0x80) {
      ++p;
      continue;
    }
    char32_t u;
    const size_t n = DecodeUtf8(p, end, &u);
    if (n == 0) {
      const std::string_view rest(reinterpret_cast<const char*>(p), size_t(end - p));
      // A sequence is at most four bytes long, so a failed decode with four or more bytes left is
      // truly invalid. A shorter valid start at the very end is kept for the next piece.
      if (rest.size() < 4 && MayBeUnfinished(rest)) {
        carry_.assign(rest);
      } else {
        invalid_ = true;
      }
      return;
    }
    multi_byte_ = true;
    p += n;
  }
}

TextEncoding EncodingDetector::Result(TextEncoding ascii) const {
  // A BOM decides the result even when invalid bytes follow it.
  if (bom_) return TextEncoding::kUtf8Bom;
  // A sequence that is still unfinished after the last piece counts as invalid.
  if (invalid_ || !carry_.empty()) return TextEncoding::kWin1250;
  return multi_byte_ ? TextEncoding::kUtf8 : ascii;
}

TextEncoding DetectEncoding(std::string_view bytes, TextEncoding ascii) {
  EncodingDetector d;
  d.Feed(bytes);
  return d.Result(ascii);
}

// Empty input is valid.
bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    char32_t u;
    const size_t n = DecodeUtf8(p, end, &u);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::string DescribeLostChar(const LostChar& c) {
  char code[32];
  if (c.invalid) {
    // For an invalid byte, code holds the byte itself.
    std::snprintf(code, sizeof code, "byte 0x%02X", unsigned(c.code));
    return code;
  }
  // %04X pads to four digits and widens as needed: 0x1F600 prints as U+1F600.
  std::snprintf(code, sizeof code, "U+%04X", unsigned(c.code));
  // The character itself is shown only for code points from 0x20 up whose bytes are known.
  return (c.code >= 0x20 && !c.utf8.empty() ? c.utf8 + " " : std::string()) + "(" + code + ")";
}

bool Utf8ToProgram(std::string_view utf8, std::string* out, std::vector<LostChar>* lost) {
  const Win1250Table& t = Table();
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const auto* end = p + utf8.size();
  // Each input sequence gives one output byte, so utf8.size() more bytes always suffice; out is
  // appended to, not cleared.
  out->reserve(out->size() + utf8.size());
  bool complete = true;
  int line = 1;
  while (p < end) {
    if (*p < 0x80) {
      // Lines are counted at each '\n', so every lost character carries its line.
      if (*p == '\n') ++line;
      out->push_back(char(*p++));
      continue;
    }
    char32_t u;
    const size_t n = DecodeUtf8(p, end, &u);
    if (n == 0) {
      complete = false;
      // Each invalid byte becomes one kSubstitute and the scan moves on by one byte, so C3
      // followed by 'A' gives kSubstitute, then 'A'.
      if (lost) lost->push_back({char32_t(*p), true, line, {}});
      out->push_back(paradox::kSubstitute);
      ++p;
      continue;
    }
    p += n;
    auto it = t.from_unicode.find(u);
    if (it != t.from_unicode.end()) {
      out->push_back(it->second);
      continue;
    }
    complete = false;
    if (lost)
      lost->push_back({u, false, line, std::string(reinterpret_cast<const char*>(p - n), n)});
    out->push_back(paradox::kSubstitute);
  }
  return complete;
}

void ProgramToUtf8(std::string_view win1250, std::string* out) {
  paradox::Win1250ToUtf8(win1250, out);
}

std::string ProgramToUtf8(std::string_view win1250) { return paradox::Win1250ToUtf8(win1250); }

ProgramText DecodeToProgram(std::string_view bytes, TextEncoding ascii) {
  ProgramText r;
  r.encoding = DetectEncoding(bytes, ascii);
  // Windows-1250, which all-ASCII input also gets under the default ascii, is copied unchanged.
  if (r.encoding == TextEncoding::kWin1250) {
    r.text.assign(bytes);
    return r;
  }
  if (r.encoding == TextEncoding::kUtf8Bom) bytes.remove_prefix(3);
  // The returned flag is not needed here, because r.lost already lists what was lost.
  Utf8ToProgram(bytes, &r.text, &r.lost);
  return r;
}

std::string EncodeFromProgram(std::string_view win1250, TextEncoding encoding) {
  if (encoding == TextEncoding::kWin1250) return std::string(win1250);
  // The BOM comes first, then the converted text.
  std::string out = encoding == TextEncoding::kUtf8Bom ? kUtf8Bom : "";
  ProgramToUtf8(win1250, &out);
  return out;
}

bool EncodeFromUtf8(std::string_view utf8, TextEncoding encoding, std::string* out,
                    std::vector<LostChar>* lost) {
  // out is cleared first; for both UTF-8 targets the text is copied as it stands, without
  // validation, and true is returned.
  out->clear();
  if (encoding == TextEncoding::kWin1250) return Utf8ToProgram(utf8, out, lost);
  if (encoding == TextEncoding::kUtf8Bom) *out = kUtf8Bom;
  out->append(utf8);
  return true;
}

std::string PathToProgram(std::string_view path) {
  // Bytes that are not valid UTF-8 are returned as they are, to be read as Windows-1250; valid
  // paths go through Utf8ToProgram, which puts substitutes for letters the code page lacks.
  if (!IsValidUtf8(path)) return std::string(path);
  std::string out;
  Utf8ToProgram(path, &out);
  return out;
}

std::string ReadFileBytes(const std::string& path) {
  // Every error becomes an EngineError whose message names the path; err 0 adds no system text.
  auto fail = [&](const char* what, int err) -> EngineError {
    std::string m = std::string(what) + " \"" + PathToProgram(path) + "\"";
    if (err) m += ". " + PathToProgram(std::strerror(err));
    return EngineError(m);
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw fail("Cannot open file", errno);
  // Closes the descriptor on every exit, thrown errors included.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (fstat(fd, &st) != 0) throw fail("Cannot read file", errno);
  // fstat on the open descriptor checks the same file that is then read.
  if (S_ISDIR(st.st_mode)) throw fail("Not a file but a directory:", 0);
  if (!S_ISREG(st.st_mode)) throw fail("Not a regular file:", 0);
  std::string bytes;
  // The size from fstat is only a first guess; the loop reads until read returns 0.
  bytes.resize(size_t(st.st_size));
  size_t done = 0;
  for (;;) {
    // If st_size was 100 but the file now holds 150 bytes, 100 are read, the buffer grows to
    // 65636, 50 more are read, and then a 0 ends the loop. A size of 0 grows the buffer at once.
    if (done == bytes.size()) bytes.resize(done + 65536);  // the file grew meanwhile
    const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw fail("Cannot read file", errno);
    if (n == 0) break;
    done += size_t(n);
  }
  // Trims the unused tail, which also covers a file that shrank.
  bytes.resize(done);
  return bytes;
}

}  // namespace tablorix::common
