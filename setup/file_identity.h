#pragma once
// What the tool asks of the file a path names, in the system's own terms:
// the device and inode number on POSIX; on Windows the volume serial number
// and file ID, and the handle's own file attributes, since msvcrt's stat
// refuses every name holding a '?' (a "\\?\" path) and misreads a share's
// root.
#include <cstdint>
#include <filesystem>

struct FileIdentity {
    std::uint64_t volume = 0;
    // 128 bits on Windows, where ReFS file IDs need all of them; the inode
    // number in `low` on POSIX.
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

bool operator<(const FileIdentity& a, const FileIdentity& b);
bool operator==(const FileIdentity& a, const FileIdentity& b);

// The identity of the file a path names, links followed. False when no file
// answers (none there, a folder on the way that may not be searched) and
// where the system gives no identity that tells files apart: a zero volume
// serial number or file ID, as some network redirectors and Wine's view of
// a tmpfs report for every file.
bool query_file_identity(const std::filesystem::path& path, FileIdentity& identity);

// True when the path names an existing regular file and is not itself a
// symbolic link (folders on the way may be). Any failure is a no.
bool plain_regular_file(const std::filesystem::path& path);

// True when the path names an existing regular file, links followed.
bool names_regular_file(const std::filesystem::path& path);

// True when the path names an existing folder, links followed.
bool names_folder(const std::filesystem::path& path);
