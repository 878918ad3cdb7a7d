// The dump writer decodes straight from the record bytes into one output buffer: no per-value
// allocation, so exporting millions of rows stays fast and flat in memory.
#include "exchange/core/table_dump.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/core/text_encoding.h"
#include "engine/paradox/codec.h"
#include "engine/paradox/codepage.h"
#include "engine/paradox/format.h"
#include "engine/paradox/table_file.h"

namespace tablorix::exchange {
namespace {

using namespace tablorix::paradox;

// Writes the decimal form of `v` with std::to_chars into a stack buffer. Twenty-four bytes hold
// any int64_t (at most 20 characters with the sign), so the conversion never runs out of room and
// `r.ptr` always marks the end.
void AppendInt(int64_t v, std::string* out) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out->append(buf, r.ptr);
}

}  // namespace

// Decodes each record's bytes field by field straight into `buf`, walking the cursor from First to
// Eof, and returns how many records it wrote. `keys` is built from DbFieldDefs while the value
// loop walks `h.fields`, so the code relies on the two lists having the same order and length.
int64_t DumpTable(Cursor& cursor, DumpFormat format, std::FILE* out, bool csv_header) {
  const TableHeader& h = cursor.table_file().header();
  const auto& defs = cursor.DbFieldDefs();
  const bool json = format == DumpFormat::kJsonl;
  // Per field, the text that goes before each value. In JSON it is the quoted name plus a colon,
  // ready to prefix every value. In CSV it is the header field, used only when `csv_header` asks
  // for one.
  std::vector<std::string> keys;
  for (const auto& d : defs) {
    std::string k;
    std::string name = Win1250ToUtf8(d.name);
    if (json) {
      AppendJsonString(name, &k);
      k.push_back(':');
    } else {
      AppendCsvField(name, &k);
    }
    keys.push_back(k);
  }
  std::string buf;
  // 128 KiB are reserved while the buffer is flushed only past 64 KiB. A flush therefore leaves
  // room for the next rows without the buffer growing, unless a single row is very long.
  buf.reserve(1 << 17);
  if (!json && csv_header) {
    for (size_t i = 0; i < keys.size(); ++i) {
      if (i) buf.push_back(',');
      buf.append(keys[i]);
    }
    buf.append("\r\n");
  }
  std::string text, utf8, blob;
  // When the table's code page is the program's, alpha bytes are copied as they stand instead of
  // going through TextToProgram.
  const bool identity = cursor.code_page() == kProgramCodePage;
  int64_t rows = 0;
  for (cursor.First(); !cursor.Eof(); cursor.Next()) {
    const uint8_t* rec = cursor.RecordBytes();
    if (json) buf.push_back('{');
    for (size_t i = 0; i < h.fields.size(); ++i) {
      const FieldInfo& f = h.fields[i];
      const uint8_t* p = rec + f.offset;
      if (i) buf.push_back(',');
      if (json) buf.append(keys[i]);
      // The position where this field's value starts. A case that finds a null may already have
      // written something, such as JSON's opening quote, and the resize below cuts back to here.
      const size_t mark = buf.size();
      bool null = false;
      switch (f.type) {
        case kAlpha: {
          // An alpha field ends at its first NUL byte or fills its whole size. For a 10-byte field
          // holding "ab" then NULs, n is 2. A first byte of NUL gives n = 0, which is a null.
          const void* nul = std::memchr(p, 0, f.size);
          size_t n = nul ? size_t(static_cast<const uint8_t*>(nul) - p) : f.size;
          if (n == 0) {
            null = true;
            break;
          }
          text.clear();
          if (identity)
            text.assign(reinterpret_cast<const char*>(p), n);
          else
            cursor.TextToProgram(reinterpret_cast<const char*>(p), n, &text);
          // Pure-ASCII text has the same bytes in Windows-1250 and UTF-8, so the conversion is
          // skipped for it.
          bool ascii = true;
          for (char c : text) ascii &= uint8_t(c) < 0x80;
          utf8.clear();
          if (ascii)
            utf8 = text;
          else
            Win1250ToUtf8(text, &utf8);
          if (json)
            AppendJsonString(utf8, &buf);
          else
            AppendCsvField(utf8, &buf);
          break;
        }
        case kShort: {
          int16_t v;
          if (DecodeInt16(p, &v))
            AppendInt(v, &buf);
          else
            null = true;
          break;
        }
        case kLong:
        case kAutoInc: {
          int32_t v;
          if (DecodeInt32(p, &v))
            AppendInt(v, &buf);
          else
            null = true;
          break;
        }
        case kDate: {
          int32_t v;
          if (!DecodeInt32(p, &v)) {
            null = true;
            break;
          }
          // Dates, times and timestamps are quoted only in JSON, where ISO text must be a string;
          // CSV writes them bare.
          if (json) buf.push_back('"');
          AppendIsoDate(v, &buf);
          if (json) buf.push_back('"');
          break;
        }
        case kTime: {
          int32_t v;
          if (!DecodeInt32(p, &v)) {
            null = true;
            break;
          }
          if (json) buf.push_back('"');
          AppendIsoTime(v, &buf);
          if (json) buf.push_back('"');
          break;
        }
        case kTimestamp: {
          double v;
          if (!DecodeDouble(p, &v)) {
            null = true;
            break;
          }
          // A timestamp outside the representable range throws EngineError naming the file and the
          // field, and the dump stops there. Rows flushed before it are already in the stream;
          // what is still in `buf` is never written.
          if (!DateTimeInRange(v))
            throw EngineError(common::PathToProgram(cursor.table_file().path()) + ": field " +
                              defs[i].name + " holds an impossible timestamp");
          if (json) buf.push_back('"');
          AppendIsoDateTime(v, &buf);
          if (json) buf.push_back('"');
          break;
        }
        case kNumber:
        case kCurrency: {
          double v;
          if (DecodeDouble(p, &v))
            AppendRowNumber(v, format, &buf);
          else
            null = true;
          break;
        }
        case kBcd: {
          double v;
          if (DecodeBcd(p, f.size, &v))
            AppendRowNumber(v, format, &buf);
          else
            null = true;
          break;
        }
        case kLogical: {
          bool v;
          if (DecodeLogical(p, &v))
            buf.append(v ? "true" : "false");
          else
            null = true;
          break;
        }
        case kBytes:
        case kMemo:
        case kFmtMemo:
        case kBlob:
        case kOle:
        case kGraphic: {
          // Memo and formatted memo hold text, which goes through the cursor's code page to UTF-8.
          // The other four types are written as base64, wrapped in {"base64":"..."} in JSON.
          const bool is_text = f.type == kMemo || f.type == kFmtMemo;
          blob.clear();
          // kBytes values sit in the record and are decoded from it. Every other large-object type
          // is read through ReadBlob, where a false result counts as a null.
          if (f.type == kBytes) {
            Value v = DecodeField(f.type, f.size, p);
            if (v.is_null()) {
              null = true;
              break;
            }
            blob = v.as_string();
          } else if (!cursor.ReadBlob(int(i), &blob)) {
            null = true;
            break;
          }
          if (is_text) {
            text.clear();
            // Memo text always goes through TextToProgram; the `identity` shortcut used for alpha
            // fields is not applied here.
            cursor.TextToProgram(blob.data(), blob.size(), &text);
            utf8.clear();
            Win1250ToUtf8(text, &utf8);
            if (json)
              AppendJsonString(utf8, &buf);
            else
              AppendCsvField(utf8, &buf);
          } else {
            if (json) buf.append("{\"base64\":\"");
            AppendBase64(blob, &buf);
            if (json) buf.append("\"}");
          }
          break;
        }
        // A field type with no case here is written as null.
        default:
          null = true;
      }
      // A null leaves the CSV field empty between its commas, and writes null after the key in
      // JSON.
      if (null) {
        buf.resize(mark);
        if (json) buf.append("null");
      }
    }
    buf.append(json ? "}\n" : "\r\n");
    ++rows;
    // Past 64 KiB the buffer is written out and cleared. Memory stays at one buffer plus one row,
    // however many records the table has.
    if (buf.size() > (1 << 16)) {
      std::fwrite(buf.data(), 1, buf.size(), out);
      buf.clear();
    }
  }
  // The rest is written even when no record was read, so an empty table still yields its CSV
  // header line.
  std::fwrite(buf.data(), 1, buf.size(), out);
  return rows;
}

}  // namespace tablorix::exchange
