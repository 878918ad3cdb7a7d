// Calendar arithmetic for day numbers (proleptic Gregorian, 0001-01-01 = day 1).
#include "engine/value.h"

#include <charconv>
#include <cmath>

#include "engine/types.h"

namespace tablorix {

namespace {
// Days since 1970-01-01 of a civil date; the usual era-based computation.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // Jan and Feb are counted as months 11 and 12 of the year before, so the leap day falls at the
  // end of the shifted year; the bool subtracts 1 when m <= 2.
  y -= m <= 2;
  // Floor division by 400 for negative years: subtracting 399 makes truncation round down, so y =
  // -1 gives era -1, not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // Day of the year counted from March 1; (153 * mp + 2) / 5 adds up the repeating 31,30,31,30,31
  // month lengths, so March 1 gives 0 and January 1 (mp 10) gives 306.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the day count from 0000-03-01, the start of era 0, to 1970-01-01.
  return era * 146097 + int64_t(doe) - 719468;
}
// DaysFromCivil(1, 1, 1) returns this value.
constexpr int64_t kDay1From1970 = -719162;  // 0001-01-01
}  // namespace

int32_t DayNumberFromCivil(int year, int month, int day) {
  // Shifts the 1970-based count so that 0001-01-01 gives 0 - 0 + 1 = 1.
  return int32_t(DaysFromCivil(year, unsigned(month), unsigned(day)) - kDay1From1970 + 1);
}

CivilDate CivilFromDayNumber(int32_t day_number) {
  // z counts days since 0000-03-01. For day 1, z = 306, so doe = 306, yoe = 0, doy = 306, mp = 10,
  // d = 1 and m = 1, and the year becomes 0 + 1, which is 0001-01-01.
  int64_t z = int64_t(day_number) - 1 + kDay1From1970 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Removes the leap days at the 4-, 100- and 400-year marks before dividing, so yoe stays in
  // 0..399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return CivilDate{int(y + (m <= 2)), int(m), int(d)};
}

// Only the last two digits are written, zero-padded: 7 gives "07" and 123 gives "23".
static void Append2(int v, std::string* out) {
  out->push_back(char('0' + v / 10 % 10));
  out->push_back(char('0' + v % 10));
}

void AppendIsoDate(int32_t day, std::string* out) {
  CivilDate c = CivilFromDayNumber(day);
  // Years above 9999 are written with all their digits and no padding.
  if (c.year > 9999) {
    out->append(std::to_string(c.year));
  } else {
    // ISO 8601: a year before 1 keeps four digits after its sign (-0001 is 2 BC).
    int y = c.year;
    if (y < 0) {
      out->push_back('-');
      y = -y;
    }
    // This is reached only for years below -9999: -12345 gives "-1" + "23" + "45".
    if (y > 9999) out->append(std::to_string(y / 10000));
    Append2(y / 100 % 100, out);
    Append2(y % 100, out);
  }
  out->push_back('-');
  Append2(c.month, out);
  out->push_back('-');
  Append2(c.day, out);
}

void AppendIsoTime(int64_t ms, std::string* out) {
  Append2(int(ms / 3600000), out);
  out->push_back(':');
  Append2(int(ms / 60000 % 60), out);
  out->push_back(':');
  Append2(int(ms / 1000 % 60), out);
  // The milliseconds are written as three digits: 5 ms gives ".005".
  if (ms % 1000) {
    out->push_back('.');
    out->push_back(char('0' + ms % 1000 / 100));
    Append2(int(ms % 100), out);
  }
}

void AppendIsoDateTime(double t, std::string* out) {
  int64_t total = int64_t(std::floor(t));
  // Floor division sends negative times to the day before. A total of -1 gives day -1 and 86399999
  // ms, which prints as 23:59:59.999.
  int64_t day = total >= 0 ? total / kMsPerDay : -((-total + kMsPerDay - 1) / kMsPerDay);
  AppendIsoDate(int32_t(day), out);
  out->push_back('T');
  AppendIsoTime(total - day * kMsPerDay, out);
}

void AppendGeneralNumber(double v, char decimal, std::string* out) {
  if (std::isnan(v)) {
    out->append("NAN");
    return;
  }
  if (std::isinf(v)) {
    out->append(v < 0 ? "-INF" : "INF");
    return;
  }
  if (v == 0) {
    out->push_back('0');
    return;
  }
  // The shortest digits that read back as the same double: 15 or fewer whenever 15 can hold the
  // number, since at most one 15-digit decimal lies within half a unit of the last place.
  char buf[40];
  // With no precision given, scientific to_chars yields the shortest digits that round-trip:
  // 12345678.0 becomes "1.2345678e+07", so the digits are "12345678" and the exponent is 7.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  const std::string_view sci(buf, size_t(r.ptr - buf));  // "-1.2345e+07"
  const size_t e_at = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e_at))
    if (c >= '0' && c <= '9') digits.push_back(c);
  int exponent = 0;
  // from_chars does not accept a leading '+', so it is skipped; a '-' is kept for negative
  // exponents.
  std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(),
                  exponent);
  if (v < 0) out->push_back('-');
  const int n = int(digits.size());
  // 1e15 gives "1E15", while 1e14 is still written in plain form.
  if (exponent < -5 || exponent > 14) {
    out->push_back(digits[0]);
    if (n > 1) {
      out->push_back(decimal);
      out->append(digits, 1);
    }
    out->push_back('E');
    out->append(std::to_string(exponent));
  } else if (exponent < 0) {
    out->push_back('0');
    out->push_back(decimal);
    out->append(size_t(-exponent - 1), '0');
    out->append(digits);
  } else if (n <= exponent + 1) {
    out->append(digits);
    out->append(size_t(exponent + 1 - n), '0');
  } else {
    out->append(digits, 0, size_t(exponent + 1));
    out->push_back(decimal);
    out->append(digits, size_t(exponent + 1));
  }
}

std::string GeneralNumber(double v, char decimal) {
  std::string out;
  AppendGeneralNumber(v, decimal, &out);
  return out;
}

void AppendInFormat(double t, const std::string& format, std::string* out) {
  const int64_t total = int64_t(std::floor(t));
  const int64_t day = total >= 0 ? total / kMsPerDay : -((-total + kMsPerDay - 1) / kMsPerDay);
  const int64_t ms = total - day * kMsPerDay;
  const CivilDate c = CivilFromDayNumber(int32_t(day));
  // The format is read in runs of one repeated letter: "yyyy-MM-dd" is yyyy, -, MM, -, dd.
  for (size_t f = 0; f < format.size();) {
    const char letter = format[f];
    size_t run = 1;
    while (f + run < format.size() && format[f + run] == letter) ++run;
    int v = -1;
    switch (letter) {
      case 'y':
        // Keeps two-digit years in 0..99 for negative years too: year -1 gives 99.
        v = run <= 2 ? (c.year % 100 + 100) % 100 : c.year;
        break;
      case 'M':
        v = c.month;
        break;
      case 'd':
        v = c.day;
        break;
      case 'H':
      case 'h':
        v = int(ms / 3600000);
        break;
      case 'm':
        v = int(ms / 60000 % 60);
        break;
      case 's':
        v = int(ms / 1000 % 60);
        break;
      default:
        out->append(format, f, run);
        f += run;
        continue;
    }
    // Three or more y's pad the year to four digits when it lies in 0..9999; other years fall
    // through to the plain number.
    if (letter == 'y' && run > 2 && v >= 0 && v <= 9999) {
      Append2(v / 100, out);
      Append2(v % 100, out);
    } else if (run >= 2 && !(letter == 'y' && run > 2)) {
      Append2(v, out);
    } else {
      // A single letter writes the value without padding: d for the 5th gives "5".
      out->append(std::to_string(v));
    }
    f += run;
  }
}

const char* FieldTypeName(TFieldType type) {
  switch (type) {
    case TFieldType::ftUnknown:
      return "ftUnknown";
    case TFieldType::ftString:
      return "ftString";
    case TFieldType::ftSmallint:
      return "ftSmallint";
    case TFieldType::ftInteger:
      return "ftInteger";
    case TFieldType::ftWord:
      return "ftWord";
    case TFieldType::ftBoolean:
      return "ftBoolean";
    case TFieldType::ftFloat:
      return "ftFloat";
    case TFieldType::ftCurrency:
      return "ftCurrency";
    case TFieldType::ftBCD:
      return "ftBCD";
    case TFieldType::ftDate:
      return "ftDate";
    case TFieldType::ftTime:
      return "ftTime";
    case TFieldType::ftDateTime:
      return "ftDateTime";
    case TFieldType::ftBytes:
      return "ftBytes";
    case TFieldType::ftVarBytes:
      return "ftVarBytes";
    case TFieldType::ftAutoInc:
      return "ftAutoInc";
    case TFieldType::ftBlob:
      return "ftBlob";
    case TFieldType::ftMemo:
      return "ftMemo";
    case TFieldType::ftGraphic:
      return "ftGraphic";
    case TFieldType::ftFmtMemo:
      return "ftFmtMemo";
    case TFieldType::ftParadoxOle:
      return "ftParadoxOle";
    case TFieldType::ftTypedBinary:
      return "ftTypedBinary";
  }
  // Values outside the listed enumerators end up here.
  return "ftUnknown";
}

}  // namespace tablorix
