// The row forms of the command line's CSV and JSON lines.
#include "exchange/core/row_writer.h"

#include <charconv>
#include <cmath>

#include "engine/paradox/codepage.h"

namespace tablorix::exchange {

// Quotes a field holding a comma, a double quote or a line break, or one with a space at either
// end (only ' ', not tab), and doubles the inner quotes: say "hi" becomes "say ""hi""".
void AppendCsvField(std::string_view utf8, std::string* out) {
  const bool quote = utf8.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
  if (!quote) {
    out->append(utf8);
    return;
  }
  out->push_back('"');
  for (char c : utf8) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

void AppendJsonString(std::string_view utf8, std::string* out) {
  out->push_back('"');
  for (char ch : utf8) {
    const unsigned char c = uint8_t(ch);
    switch (c) {
      case '"':
        out->append("\\\"");
        break;
      case '\\':
        out->append("\\\\");
        break;
      case '\n':
        out->append("\\n");
        break;
      case '\r':
        out->append("\\r");
        break;
      case '\t':
        out->append("\\t");
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out->append(buf);
        } else {
          out->push_back(char(c));
        }
    }
  }
  out->push_back('"');
}

std::string JsonString(std::string_view utf8) {
  std::string out;
  AppendJsonString(utf8, &out);
  return out;
}

// Three bytes give four characters, and a short tail is padded with '=': "Man" gives TWFu, "Ma"
// gives TWE=, "M" gives TQ==.
void AppendBase64(std::string_view in, std::string* out) {
  static constexpr char kBase64[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  size_t i = 0;
  for (; i + 3 <= in.size(); i += 3) {
    const uint32_t v = (uint8_t(in[i]) << 16) | (uint8_t(in[i + 1]) << 8) | uint8_t(in[i + 2]);
    out->push_back(kBase64[v >> 18]);
    out->push_back(kBase64[(v >> 12) & 63]);
    out->push_back(kBase64[(v >> 6) & 63]);
    out->push_back(kBase64[v & 63]);
  }
  if (i < in.size()) {
    uint32_t v = uint8_t(in[i]) << 16;
    if (i + 1 < in.size()) v |= uint8_t(in[i + 1]) << 8;
    out->push_back(kBase64[v >> 18]);
    out->push_back(kBase64[(v >> 12) & 63]);
    out->push_back(i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=');
    out->push_back('=');
  }
}

void AppendRowNumber(double v, DumpFormat format, std::string* out) {
  // JSON has no NaN or infinity, so those become null; every other number goes through
  // AppendGeneralNumber with '.' as the decimal separator.
  if (format == DumpFormat::kJsonl && !std::isfinite(v)) {
    out->append("null");
    return;
  }
  AppendGeneralNumber(v, '.', out);
}

void AppendRowValue(const Value& v, TFieldType type, DumpFormat format, std::string* out) {
  const bool json = format == DumpFormat::kJsonl;
  auto text = [&](std::string_view win1250) {
    // Texts are held in Windows-1250 and converted to UTF-8 before they are escaped or quoted.
    std::string utf8 = paradox::Win1250ToUtf8(win1250);
    if (json)
      AppendJsonString(utf8, out);
    else
      AppendCsvField(utf8, out);
  };
  // Dates and times are written as ISO text, in quotes for JSON and bare for CSV.
  auto iso = [&](auto append) {
    if (json) out->push_back('"');
    append();
    if (json) out->push_back('"');
  };
  switch (v.kind()) {
    case Value::Kind::kNull:
      // A null is null in JSON and an empty field in CSV.
      if (json) out->append("null");
      return;
    case Value::Kind::kInt:
      // An integer in a logical field is written as true for any nonzero value.
      if (type == TFieldType::ftBoolean) {
        out->append(v.as_int() != 0 ? "true" : "false");
        return;
      }
      out->append(std::to_string(v.as_int()));
      return;
    case Value::Kind::kDouble:
      AppendRowNumber(v.as_double(), format, out);
      return;
    case Value::Kind::kBool:
      out->append(v.as_bool() ? "true" : "false");
      return;
    case Value::Kind::kText:
      text(v.as_string());
      return;
    case Value::Kind::kDate:
      iso([&] { AppendIsoDate(int32_t(v.as_int()), out); });
      return;
    case Value::Kind::kTime:
      iso([&] { AppendIsoTime(v.as_int(), out); });
      return;
    case Value::Kind::kDateTime:
      iso([&] { AppendIsoDateTime(v.as_double(), out); });
      return;
    case Value::Kind::kBytes:
      // Bytes become base64, bare in CSV and wrapped as {"base64":"..."} in JSON.
      if (json) out->append("{\"base64\":\"");
      AppendBase64(v.as_string(), out);
      if (json) out->append("\"}");
      return;
  }
}

bool WriteText(std::FILE* out, std::string_view utf8, common::TextEncoding encoding) {
  std::string converted;
  // Rows are built in UTF-8 and only a Windows-1250 target converts them; the result reports
  // whether every byte reached the stream.
  if (encoding == common::TextEncoding::kWin1250) {
    common::Utf8ToProgram(utf8, &converted);
    utf8 = converted;
  }
  return std::fwrite(utf8.data(), 1, utf8.size(), out) == utf8.size();
}

RowWriter::RowWriter(DumpFormat format, const std::vector<std::string>& names, std::FILE* out,
                     bool csv_header, common::TextEncoding encoding)
    : format_(format), encoding_(encoding), out_(out) {
  // 128 KiB is reserved, twice the 64 KiB flush threshold, so the buffer rarely grows.
  buf_.reserve(1 << 17);
  // The byte-order mark starts the buffer and goes out with the first flush.
  if (encoding_ == common::TextEncoding::kUtf8Bom) buf_ = common::kUtf8Bom;
  for (const std::string& name : names) {
    std::string k;
    // Keys are prepared once: "name": for JSON lines, and a CSV field for the header.
    if (format_ == DumpFormat::kJsonl) {
      AppendJsonString(name, &k);
      k.push_back(':');
    } else {
      AppendCsvField(name, &k);
    }
    keys_.push_back(std::move(k));
  }
  // The header is written only for CSV with csv_header; JSON puts the keys in each object instead.
  if (format_ == DumpFormat::kCsv && csv_header) {
    for (size_t i = 0; i < keys_.size(); ++i) {
      if (i) buf_.push_back(',');
      buf_.append(keys_[i]);
    }
    buf_.append("\r\n");
  }
}

// The destructor flushes what is left and ignores the result; calling Flush first reports a failed
// write.
RowWriter::~RowWriter() { Flush(); }

void RowWriter::Row(const std::vector<Value>& row, const std::vector<TFieldType>& types) {
  const bool json = format_ == DumpFormat::kJsonl;
  if (json) buf_.push_back('{');
  for (size_t i = 0; i < row.size(); ++i) {
    if (i) buf_.push_back(',');
    // Values beyond the names get no key, and values beyond the types are written as ftUnknown.
    if (json && i < keys_.size()) buf_.append(keys_[i]);
    AppendRowValue(row[i], i < types.size() ? types[i] : TFieldType::ftUnknown, format_, &buf_);
  }
  buf_.append(json ? "}\n" : "\r\n");
  // Flushing only after a whole row keeps each write made of complete rows.
  if (buf_.size() > (1 << 16)) Flush();
}

bool RowWriter::Flush() {
  const bool ok = WriteText(out_, buf_, encoding_);
  // The buffer is cleared even when the write failed, so a failed chunk is not written again.
  buf_.clear();
  return ok;
}

}  // namespace tablorix::exchange
