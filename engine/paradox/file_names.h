// The names of a table family's files, made and parsed in one place, and the path helpers.
//
// A table `T` is the file `T.DB` (any case). Its family, found ignoring case:
//   T.PX            primary index            T.MB           blobs
//   T.Xnn / T.Ynn   single-field secondary index, nn = the field's 1-based position in hex
//   T.XGn / T.YGn   composite or named secondary index, n = 0..F
//   T.VAL           validity checks          T.TV, T.FAM    other programs' view settings
//   T.JNL           this engine's rollback journal
//   T.SWP           this engine's swap manifest (rewrites, creation, dropping)
// and `name.new`, the temporary name under which a member is written before it is swapped in.
//
// Names on disk are bytes as the file system holds them; the engine's text is Windows-1250.
// Disk names are UTF-8 on this platform: `ProgramName` and `DiskName` convert between the two,
// and a name that is not valid UTF-8 is taken as Windows-1250 bytes (copies from Windows).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tablorix::paradox {

enum class Member {
  kTable,         // .DB
  kPrimaryIndex,  // .PX
  kBlobs,         // .MB
  kIndexData,     // .Xnn / .XGn
  kIndexTree,     // .Ynn / .YGn
  kChecks,        // .VAL
  kView,          // .TV
  kFamilyLink,    // .FAM
  kJournal,       // .JNL
  kSwap,          // .SWP
};

struct MemberName {
  Member kind = Member::kTable;
  bool composite = false;  // .XGn / .YGn
  int number = 0;          // nn of .Xnn/.Ynn, n of .XGn/.YGn
  bool temporary = false;  // "member.new"
};

// `file_name` (no directory) as a member of the family of `base`; nothing when it is not one.
// The base is compared ignoring case (see SameFileName), the extension ignoring ASCII case.
std::optional<MemberName> ParseMember(std::string_view base, std::string_view file_name);
// The extension of a member in upper case, without the dot: "DB", "X0A", "YG2", "JNL" ...
std::string MemberExtension(const MemberName& m);
// The index-data extension of a single-field index on field `position` (0-based) or of the
// composite index number `n`.
std::string SingleIndexExtension(int position);
std::string CompositeIndexExtension(int n);
// The tree file of an index-data file ("T.X02" -> "T.Y02", "t.xg1" -> "t.yg1").
std::string IndexTreeName(const std::string& x_name);

std::string JournalName(const std::string& base);
std::string SwapName(const std::string& base);
// The temporary name of a member being rewritten, and back.
std::string TemporaryName(const std::string& name);
bool IsTemporaryName(std::string_view name);

// The names of the family's members present in `dir` (temporaries not included), sorted.
// Symbolic links are listed too, dangling ones included: callers decide what to do with them.
std::vector<std::string> FamilyFiles(const std::string& dir, const std::string& base);
// The family's temporaries ("T.DB.new" ...) present in `dir`.
std::vector<std::string> FamilyTemporaries(const std::string& dir, const std::string& base);

// The name of a companion `ext` of the table file `db_name` in `dir`: the existing file's own
// spelling when there is one, else base + "." + ext in the case of the table file's extension
// ("orders.db" -> "orders.px").
std::string CompanionName(const std::string& dir, const std::string& base,
                          const std::string& db_name, std::string ext);
std::string CompanionName(const std::string& dir, const std::string& base,
                          const std::string& db_name, Member kind);

// The path of the companion `kind` of the table file `table_path` (found ignoring case); empty
// when there is none.
std::string FindCompanion(const std::string& table_path, Member kind);
// The table a directory entry is the table file of ("Vevok.db" -> "Vevok"); nothing for other
// files.
std::optional<std::string> TableOfFile(std::string_view file_name);

// Table names as users write them: "VEVOK", "vevok.db".
std::string TableBase(const std::string& table);      // without ".db"
std::string TableFileName(const std::string& table);  // with ".DB" unless it has ".db"
// A table name that stays a plain name in its directory: not empty, no '/', no NUL, not "." or
// "..".
bool IsPlainTableName(std::string_view table);

// Path helpers. DirOf("a/b.db") = "a", DirOf("b.db") = "."; NameOf gives "b.db"; BaseOf strips
// the last extension of a file name ("b.db" -> "b").
std::string JoinPath(const std::string& dir, const std::string& name);
std::string DirOf(const std::string& path);
std::string NameOf(const std::string& path);
std::string BaseOf(const std::string& file_name);

// File names on disk and in the engine's text.
bool IsValidUtf8(std::string_view bytes);
// A disk name (or path) as Windows-1250 text: UTF-8 converted (a character Windows-1250 lacks
// becomes '?'), other bytes taken as they are.
std::string ProgramName(std::string_view disk_name);
// True when ProgramName loses nothing of `disk_name`.
bool ProgramNameIsExact(std::string_view disk_name);
// The UTF-8 disk name of Windows-1250 text.
std::string DiskName(std::string_view program_name);
// Two file names that name the same file for the engine: equal ignoring the case of letters
// (Windows-1250 letters included), whether spelled in UTF-8 or in Windows-1250 bytes.
bool SameFileName(std::string_view a, std::string_view b);
// A path for a message: its disk bytes as Windows-1250 text.
inline std::string PathText(std::string_view path) { return ProgramName(path); }

}  // namespace tablorix::paradox
