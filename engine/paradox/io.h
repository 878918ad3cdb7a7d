// Writes to the files of a table family. Every write, flush and rename goes through here, so a
// test can make the Nth of them fail and prove that the table survives a failure at any step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tablorix::paradox {

// Opens a file for writing; throws EngineError naming it. Never through a symbolic link. With
// `create` the file must not exist yet (not even as a dangling link): new files of the family are
// always created exclusively.
int OpenForWrite(const std::string& path, bool create);
// Opens an existing regular file for reading, never through a symbolic link and without waiting
// on a FIFO; throws EngineError naming it.
int OpenForReadNoFollow(const std::string& path);
void CloseFd(int fd);
void WriteAt(int fd, uint64_t offset, const void* data, size_t n, const std::string& path);
void ReadFdAt(int fd, uint64_t offset, void* data, size_t n, const std::string& path);
void SyncFd(int fd, const std::string& path);
void TruncateFd(int fd, uint64_t size, const std::string& path);
uint64_t FdSize(int fd, const std::string& path);
void RenameFile(const std::string& from, const std::string& to);
// Removes a file; a file that is not there is no error.
void RemoveFile(const std::string& path);
void SyncDirectory(const std::string& dir);
bool FileExists(const std::string& path);
// True when there is a directory entry of that name, whatever it is (a dangling link too).
bool EntryExists(const std::string& path);
// Renames `path` to the first free name of `path` + `suffix`, `path` + `suffix` + ".2" ...
// without replacing anything; returns the new name (without directory). Throws EngineError.
std::string RenameAside(const std::string& path, const std::string& suffix);

// Fault injection for tests: the `n`th write, flush or rename from now on (1-based) fails with
// an EngineError, and so does every one after it, as if the process had died there.
void InjectFaultAt(long n);
void ClearFaults();
bool FaultFired();
// Flushes to disk (of files and directories) made by this process so far.
long FlushCount();

}  // namespace tablorix::paradox
