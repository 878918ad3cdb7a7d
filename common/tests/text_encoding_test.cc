// Which encoding a text file is in, and the conversions between such files and the program's
// Windows-1250 text: nothing lost without being named.
#include "common/core/text_encoding.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/core/Seged.h"
#include "engine/paradox/table_store.h"

namespace tablorix::common {
namespace {

// "Árvíztűrő Győr" in either encoding.
const std::string kUtf8 = "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 Gy\xC5\x91r";
const std::string kWin = "\xC1rv\xEDzt\xFBr\xF5 Gy\xF5r";

TEST(TextEncoding, DetectsTheEncodingOfAFile) {
  using E = TextEncoding;
  struct Case {
    const char* what;
    std::string bytes;
    E want;
  } cases[] = {
      {"UTF-8 letters", "SELECT '" + kUtf8 + "';\r\n", E::kUtf8},
      {"a BOM", std::string(kUtf8Bom) + "SELECT 1;", E::kUtf8Bom},
      {"a BOM before ASCII", std::string(kUtf8Bom) + "x", E::kUtf8Bom},
      {"Windows-1250 letters", "SELECT '" + kWin + "';\r\n", E::kWin1250},
      {"UTF-8, then one Windows-1250 letter", kUtf8 + "\xF5", E::kWin1250},
      {"a sequence cut at the end", "abc\xC5", E::kWin1250},
      {"an overlong form", "a\xC0\xAF", E::kWin1250},
      {"a surrogate", "a\xED\xA0\x80", E::kWin1250},
      // "Ă©" in Windows-1250 is the valid UTF-8 of "é"; so is any lone pair like it.
      {"letters that happen to be UTF-8", "\xC3\xA9", E::kUtf8},
      {"ASCII only", "SELECT 1;\r\n", E::kWin1250},
      {"nothing", "", E::kWin1250},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DetectEncoding(c.bytes), c.want) << c.what;
    // The same decision when the file arrives in pieces cut anywhere.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      EncodingDetector d;
      d.Feed(std::string_view(c.bytes).substr(0, cut));
      d.Feed(std::string_view(c.bytes).substr(cut));
      if (cut < 3 && c.want == E::kUtf8Bom) continue;  // a BOM is looked for in the first piece
      EXPECT_EQ(d.Result(), c.want) << c.what << " cut at " << cut;
    }
  }
  EXPECT_EQ(DetectEncoding("plain", TextEncoding::kUtf8), TextEncoding::kUtf8);
}

TEST(TextEncoding, ConvertsBothWaysAndNamesWhatItCannotCarry) {
  // Every character of the code page goes through UTF-8 and back unchanged.
  std::string all;
  for (int b = 1; b < 256; ++b)
    if (b != 0x81 && b != 0x83 && b != 0x88 && b != 0x90 && b != 0x98) all.push_back(char(b));
  std::string back;
  EXPECT_TRUE(Utf8ToProgram(ProgramToUtf8(all), &back));
  EXPECT_EQ(back, all);

  // Cyrillic and an invalid byte: each named with its line, the rest kept.
  std::string out;
  std::vector<LostChar> lost;
  EXPECT_FALSE(Utf8ToProgram(kUtf8 + "\n\xD0\x96x\n\xFFy", &out, &lost));
  EXPECT_EQ(out, kWin + "\n?x\n?y");
  ASSERT_EQ(lost.size(), 2u);
  EXPECT_EQ(DescribeLostChar(lost[0]), "\xD0\x96 (U+0416)");
  EXPECT_EQ(lost[0].line, 2);
  EXPECT_EQ(DescribeLostChar(lost[1]), "byte 0xFF");
  EXPECT_EQ(lost[1].line, 3);

  const ProgramText from_bom = DecodeToProgram(std::string(kUtf8Bom) + kUtf8);
  EXPECT_EQ(from_bom.text, kWin);
  EXPECT_EQ(from_bom.encoding, TextEncoding::kUtf8Bom);
  EXPECT_EQ(DecodeToProgram(kWin).text, kWin);
  EXPECT_EQ(EncodeFromProgram(kWin, TextEncoding::kUtf8Bom), std::string(kUtf8Bom) + kUtf8);
  EXPECT_EQ(EncodeFromProgram(kWin, TextEncoding::kWin1250), kWin);

  std::string bytes;
  EXPECT_TRUE(EncodeFromUtf8(kUtf8, TextEncoding::kWin1250, &bytes));
  EXPECT_EQ(bytes, kWin);
  lost.clear();
  EXPECT_FALSE(EncodeFromUtf8("\xE2\x82\xAC \xE2\x84\xA2 \xE2\x98\x83", TextEncoding::kWin1250,
                              &bytes, &lost));
  ASSERT_EQ(lost.size(), 1u);  // € and ™ are in the code page, the snowman is not
  EXPECT_EQ(lost[0].code, U'\u2603');

  EXPECT_EQ(PathToProgram("/tmp/" + kUtf8 + " adatb\xC3\xA1zis"), "/tmp/" + kWin + " adatb\xE1zis");
  EXPECT_EQ(PathToProgram("/tmp/" + kWin), "/tmp/" + kWin);  // a name that is no UTF-8
  for (auto e : {TextEncoding::kWin1250, TextEncoding::kUtf8, TextEncoding::kUtf8Bom})
    EXPECT_EQ(ParseEncodingName(EncodingName(e)), e);
  EXPECT_EQ(ParseEncodingName("UTF8"), TextEncoding::kUtf8);
  EXPECT_EQ(ParseEncodingName("latin1"), std::nullopt);
}

TEST(TextEncoding, ReadsRegularFilesOnly) {
  char tmpl[] = "/tmp/tablorix-enc-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  const std::string file = dir + "/" + kUtf8 + ".sql";
  std::ofstream(file, std::ios::binary) << kUtf8;
  EXPECT_EQ(ReadFileBytes(file), kUtf8);
  auto message = [](const std::string& path) {
    try {
      ReadFileBytes(path);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("read");
  };
  // Paths in messages are the program's text, so they show their letters.
  EXPECT_EQ(message(dir), "Not a file but a directory: \"" + PathToProgram(dir) + "\"");
  EXPECT_EQ(message("/dev/zero"), "Not a regular file: \"/dev/zero\"");
  EXPECT_EQ(message(dir + "/nincs"),
            "Cannot open file \"" + dir + "/nincs\". No such file or directory");
  std::filesystem::remove_all(dir);
}

// The engine's case-insensitive indexes, its filters and the shared routines upper-case alike.
TEST(TextEncoding, OneCaseTable) {
  for (int b = 0; b < 256; ++b) {
    uint8_t byte = uint8_t(b);
    paradox::TableStore::UpperWin1250(&byte, 1);
    EXPECT_EQ(char(byte), UpperChar(char(b))) << "byte " << b;
  }
  EXPECT_EQ(UpperChar('\xBA'), '\xAA');  // ş Ş
}

}  // namespace
}  // namespace tablorix::common
