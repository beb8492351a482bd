#pragma once

#include <string>

/// Whole-file reads and crash-safe whole-file writes.
namespace FileIo {

enum class ReadResult { Ok, Missing, Failed };

/// Reads the whole file into `bytes`. Missing: there is no such file (bytes empty).
ReadResult ReadAll(const std::string& path, std::string& bytes);

/// Replaces the file at `path` with `bytes`, or leaves it exactly as it was.
///
/// The bytes go to a new file in the same folder, which is flushed to the disk and then
/// renamed over the target, so a crash or a full disk never leaves a half-written file.
/// A symbolic link is followed and the file it names is replaced; an existing file keeps its
/// permission bits. Fails (returns false) when the folder is missing or not writable, when the
/// existing file is read-only or not a regular file, and on any write error.
bool WriteAtomically(const std::string& path, const std::string& bytes);

/// Creates `path` and its missing parents with the given mode. True when it exists afterwards.
bool MakeDirectories(const std::string& path, unsigned mode);

} // namespace FileIo
