// Field codecs both ways: known bytes from real files and from an independent writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/paradox/codec.h"
#include "engine/paradox/crypt.h"
#include "engine/paradox/format.h"
#include "engine/session.h"
#include "engine/value.h"

using namespace tablorix;
using namespace tablorix::paradox;

namespace {

// Turns hex text into bytes, two digits per byte, skipping spaces so long constants can be
// grouped. For example, "e0 12" gives {0xE0, 0x12}. std::stoi throws on a pair that is not hex.
std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(uint8_t(std::stoi(s.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// One row of the table below: a field type code, the size given when the field was defined, the
// value, and the exact bytes that value takes in a record.
struct Case {
  uint8_t type;
  uint8_t size;
  Value value;
  std::string bytes;  // hex
};

// Hex text for n zero bytes. Z(14) is 28 '0' characters, which Hex turns into 14 zero bytes.
std::string Z(int n) { return std::string(size_t(n) * 2, '0'); }

// The test below checks each row both ways: the bytes must decode to the value, and the value must
// encode to exactly these bytes. The BCD rows show that the stored length does not follow the
// size: size 2 and size 0 both take 17 bytes, e.g. "c2" + Z(14) + "0123" is 1 + 14 + 2.
const Case kCases[] = {
    {kShort, 2, Value::Int(1), "8001"},
    {kShort, 2, Value::Int(-1), "7fff"},
    {kShort, 2, Value::Int(2017), "87e1"},
    {kShort, 2, Value::Int(-16295), "4059"},
    {kShort, 2, Value::Int(0), "8000"},
    {kShort, 2, Value::Int(32767), "ffff"},
    {kShort, 2, Value::Null(), "0000"},
    {kLong, 4, Value::Int(256), "80000100"},
    {kLong, 4, Value::Int(-256), "7fffff00"},
    {kLong, 4, Value::Int(-2), "7ffffffe"},
    {kLong, 4, Value::Int(-2147483647), "00000001"},
    {kAutoInc, 4, Value::Int(1), "80000001"},
    {kNumber, 8, Value::Double(100.5), "c059200000000000"},
    {kNumber, 8, Value::Double(-40), "3fbbffffffffffff"},
    {kNumber, 8, Value::Double(0.0), "8000000000000000"},
    {kNumber, 8, Value::Double(-1.0), "400fffffffffffff"},
    {kNumber, 8, Value::Null(), "0000000000000000"},
    {kCurrency, 8, Value::Double(12.34), "c028ae147ae147ae"},
    {kCurrency, 8, Value::Double(-12.34), "3fd751eb851eb851"},
    {kLogical, 1, Value::Bool(false), "80"},
    {kLogical, 1, Value::Bool(true), "81"},
    {kLogical, 1, Value::Null(), "00"},
    {kDate, 4, Value::Date(DayNumberFromCivil(2018, 1, 1)), "800b3db7"},
    {kDate, 4, Value::Date(DayNumberFromCivil(1996, 5, 4)), "800b1ecf"},
    {kDate, 4, Value::Date(DayNumberFromCivil(2024, 2, 29)), "800b4681"},
    {kDate, 4, Value::Date(DayNumberFromCivil(1, 1, 1)), "80000001"},
    {kDate, 4, Value::Date(-366), "7ffffe92"},
    {kDate, 4, Value::Null(), "00000000"},
    {kTime, 4, Value::Time(36000000), "82255100"},
    {kTime, 4, Value::Time(3601000), "8036f268"},
    {kTime, 4, Value::Time((13 * 3600 + 14 * 60 + 15) * 1000 + 16), "82d72868"},
    {kTime, 4, Value::Time(0), "80000000"},
    {kTimestamp, 8, Value::DateTime(63716202001000.0), "c2ccf98acb193400"},
    {kTimestamp, 8, Value::DateTime(-1.0), "400fffffffffffff"},
    {kTimestamp, 8, Value::Null(), "0000000000000000"},
    {kBcd, 2, Value::Double(1.23), "c2" + Z(14) + "0123"},
    {kBcd, 2, Value::Double(-1.23), "42" + std::string(28, 'f') + "fedc"},
    {kBcd, 0, Value::Double(1), "c0" + Z(15) + "01"},
    {kBcd, 0, Value::Double(-1), "40" + std::string(30, 'f') + "fe"},
    {kBcd, 2, Value::Double(123.45), "c2" + Z(13) + "012345"},
    {kBcd, 2, Value::Double(0), "c2" + Z(16)},
    {kBcd, 0, Value::Null(), Z(17)},
    {kAlpha, 5, Value::Text("abc"), "6162630000"},
    {kAlpha, 3, Value::Text("xyz"), "78797a"},
    {kAlpha, 3, Value::Null(), "000000"},
    {kBytes, 4, Value::Bytes(std::string("\x01\x00\x02\x00", 4)), "01000200"},
    {kBytes, 2, Value::Null(), "0000"},
};

TEST(Codec, DecodesAndEncodesKnownBytes) {
  for (const Case& c : kCases) {
    // Names the field type and the hex in any failure, since one test runs every row.
    SCOPED_TRACE(std::string(FieldCodeName(c.type)) + " " + c.bytes);
    std::vector<uint8_t> bytes = Hex(c.bytes);
    // Checks the table row itself first, so a row of the wrong length fails here rather than
    // letting DecodeField read past the vector or EncodeField write past it.
    ASSERT_EQ(int(bytes.size()), FieldLength(c.type, c.size));
    Value decoded = DecodeField(c.type, c.size, bytes.data());
    // Doubles are compared within a few units in the last place rather than bit for bit. Every
    // other kind uses Value equality, which also covers null.
    if (c.value.kind() == Value::Kind::kDouble)
      EXPECT_DOUBLE_EQ(decoded.as_double(), c.value.as_double());
    else
      EXPECT_EQ(decoded, c.value);
    // The target starts filled with 0xAA, so any byte EncodeField leaves unwritten shows up as a
    // mismatch. For example, the two padding zeros of "abc" in a five-byte alpha field must
    // actually be written.
    std::vector<uint8_t> encoded(bytes.size(), 0xAA);
    EncodeField(c.type, c.size, c.value, encoded.data());
    EXPECT_EQ(encoded, bytes);
  }
}

TEST(Codec, BcdFromDoubleConversionsStopAtJunkNibbles) {
  // Written by another engine from the double 0.123: junk nibbles after ~19 digits.
  auto b = Hex("e0 12 29 99 99 99 99 99 99 98 0b 00 e0 00 00 bf 4a");
  // DecodeBcdText gives the stored digits as text, and only its first 21 characters are compared.
  std::string text;
  ASSERT_TRUE(DecodeBcdText(b.data(), 32, &text));
  EXPECT_EQ(text.substr(0, 21), "0.1229999999999999980");
  double v;
  // DecodeBcd gives a double, which only has to lie within 1e-12 of 0.123.
  ASSERT_TRUE(DecodeBcd(b.data(), 32, &v));
  EXPECT_NEAR(v, 0.123, 1e-12);
  // Bit 6 clear is null even when other bits are set.
  auto null_variant = Hex("06" + Z(16));
  EXPECT_TRUE(DecodeField(kBcd, 6, null_variant.data()).is_null());
}

TEST(Codec, RefusesValuesTheFieldCannotHold) {
  // 32 bytes is more than any field below takes, so the buffer is never the limit; each call must
  // throw EngineError for its value alone.
  uint8_t buf[32];
  EXPECT_THROW(EncodeField(kShort, 2, Value::Int(-32768), buf), EngineError);  // would be null
  EXPECT_THROW(EncodeField(kShort, 2, Value::Int(40000), buf), EngineError);
  EXPECT_THROW(EncodeField(kLong, 4, Value::Double(1.5), buf), EngineError);
  EXPECT_THROW(EncodeField(kAlpha, 3, Value::Text("abcd"), buf), EngineError);
  EXPECT_THROW(EncodeField(kBcd, 30, Value::Double(12345.0), buf), EngineError);
  // Time values count milliseconds from midnight, as the 13:14:15.016 row of kCases shows.
  // 86400000 is a full 24 hours, one past the last millisecond of a day.
  EXPECT_THROW(EncodeField(kTime, 4, Value::Time(86400000), buf), EngineError);
  // A date field takes only a Date value; text is not parsed at this level.
  EXPECT_THROW(EncodeField(kDate, 4, Value::Text("2020-01-01"), buf), EngineError);
}

// Encodes the values in increasing order and requires each encoding to sort strictly after the one
// before it as unsigned bytes, which is how std::vector<uint8_t> compares. The list crosses from
// large negatives through zero to the smallest positives.
TEST(Codec, StoredNumbersCompareInNumericOrder) {
  const double values[] = {-1e300, -40, -1, -0.5, 0, 1e-300, 0.5, 1, 100.5, 1e300};
  std::vector<std::vector<uint8_t>> enc;
  for (double v : values) {
    std::vector<uint8_t> b(8);
    EncodeDouble(v, b.data());
    enc.push_back(b);
  }
  // Puts the value whose encoding sorted out of place into the failure message.
  for (size_t i = 1; i < enc.size(); ++i) EXPECT_LT(enc[i - 1], enc[i]) << values[i];
}

TEST(Calendar, DayNumbersRoundTrip) {
  // Round trips cover negative day numbers, zero and a large positive one.
  for (int32_t d : {-800000, -366, 0, 1, 2, 59, 60, 736695, 738945, 3652059}) {
    CivilDate c = CivilFromDayNumber(d);
    EXPECT_EQ(DayNumberFromCivil(c.year, c.month, c.day), d);
  }
  // Day 1 is 1 January of year 1. Day 736695 is 2018-01-01, the same day the first kDate row of
  // kCases encodes.
  CivilDate c = CivilFromDayNumber(1);
  EXPECT_EQ(c.year, 1);
  EXPECT_EQ(c.month, 1);
  EXPECT_EQ(c.day, 1);
  EXPECT_EQ(DayNumberFromCivil(2018, 1, 1), 736695);
}

// ISO 8601 dates before year 1 keep four digits after the sign; the engine reads them back.
TEST(Calendar, IsoTextOfEarlyDates) {
  struct Case {
    int y, m, d;
    const char* text;
  } cases[] = {{-1, 12, 31, "-0001-12-31"},
               {0, 1, 1, "0000-01-01"},
               {1, 1, 1, "0001-01-01"},
               {-123, 3, 4, "-0123-03-04"},
               {2018, 1, 1, "2018-01-01"}};
  for (const Case& c : cases) {
    std::string text;
    AppendIsoDate(DayNumberFromCivil(c.y, c.m, c.d), &text);
    EXPECT_EQ(text, c.text);
  }
  std::string stamp;
  // A timestamp is its day number times kMsPerDay plus the milliseconds of the day. Adding 3600000
  // ms gives one hour, so the result is T01:00:00 on the last day of year -1.
  AppendIsoDateTime(double(DayNumberFromCivil(-1, 12, 31)) * double(kMsPerDay) + 3600000, &stamp);
  EXPECT_EQ(stamp, "-0001-12-31T01:00:00");
}

// Numbers in general format: plain digits up to 15 places, an exponent beyond; never fewer
// digits than give the same double back.
TEST(GeneralNumber, PlainUpToFifteenDigitsExactAlways) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {{300000, "300000"},
               {12000000, "12000000"},
               {-12.5, "-12.5"},
               {0, "0"},
               {-0.0, "0"},
               {0.1, "0.1"},
               {0.00001, "0.00001"},
               {0.0000015, "1.5E-6"},
               {123456789012345, "123456789012345"},
               {1e15, "1E15"},
               {1e20, "1E20"},
               {-2.5e-300, "-2.5E-300"},
               {0.1 + 0.2, "0.30000000000000004"},
               {1.0 / 3, "0.3333333333333333"},
               {873498.25, "873498.25"},
               {1.7976931348623157e308, "1.7976931348623157E308"}};
  for (const Case& c : cases) {
    EXPECT_EQ(GeneralNumber(c.v), c.text) << c.text;
    // Also requires the expected text to parse back to the same double, so a case cannot pass with
    // a rounded value. For -0.0, the text "0" parses to +0.0, which compares equal to -0.0.
    EXPECT_EQ(std::strtod(c.text, nullptr), c.v) << c.text;
  }
  // The second argument is the decimal mark, and it replaces the point in exponent form as well.
  EXPECT_EQ(GeneralNumber(1234.5, ','), "1234,5");
  EXPECT_EQ(GeneralNumber(1.2e-7, ','), "1,2E-7");
  // FormatValue shows a double in the same general format.
  EXPECT_EQ(FormatValue(Value::Double(300000)), "300000");
}

TEST(Crypt, ChunkTransformIsInvertible) {
  uint8_t block[2048], copy[2048];
  // i * 7 + 3 wraps modulo 256 in the cast, giving a varied but repeatable block.
  for (int i = 0; i < 2048; ++i) block[i] = uint8_t(i * 7 + 3);
  std::memcpy(copy, block, sizeof block);
  EncryptBlock(block, sizeof block, 0x0A25E09A, 5);
  // Encryption must change the block; otherwise the round trip below would pass without testing
  // anything.
  EXPECT_NE(0, std::memcmp(block, copy, sizeof block));
  // DecryptBlock with the same two last arguments must undo EncryptBlock over all 2048 bytes.
  DecryptBlock(block, sizeof block, 0x0A25E09A, 5);
  EXPECT_EQ(0, std::memcmp(block, copy, sizeof block));
}

}  // namespace
