#include "file_identity.h"

#include <tuple>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

bool operator<(const FileIdentity& a, const FileIdentity& b) {
    return std::tie(a.volume, a.high, a.low) < std::tie(b.volume, b.high, b.low);
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return std::tie(a.volume, a.high, a.low) == std::tie(b.volume, b.high, b.low);
}

#ifdef _WIN32
// No access asked for, and every sharing mode allowed: the queries must
// neither need rights to the file's contents nor disturb a program that has
// it open. Backup semantics let a folder be opened as well.
static HANDLE open_for_query(const std::filesystem::path& path, DWORD flags) {
    return CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

static bool read_identity(HANDLE file, FileIdentity& identity) {
    FILE_ID_INFO id;
    if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
        std::uint64_t half[2] = {};
        static_assert(sizeof half == sizeof id.FileId.Identifier, "a file ID is 128 bits");
        // The identifier's bytes, least significant first.
        for (int i = 0; i < 16; ++i)
            half[i / 8] |= static_cast<std::uint64_t>(id.FileId.Identifier[i]) << (8 * (i % 8));
        identity.volume = id.VolumeSerialNumber;
        identity.low = half[0];
        identity.high = half[1];
    } else {
        // Before Windows 8, and on file systems that do not answer it.
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(file, &info))
            return false;
        identity.volume = info.dwVolumeSerialNumber;
        identity.high = 0;
        identity.low = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    return identity.volume != 0 && (identity.high != 0 || identity.low != 0);
}

bool query_file_identity(const std::filesystem::path& path, FileIdentity& identity) {
    const HANDLE file = open_for_query(path, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const bool read = read_identity(file, identity);
    const bool closed = CloseHandle(file) != 0;
    return read && closed;
}

bool plain_regular_file(const std::filesystem::path& path) {
    // The name itself, not what a link at its end leads to.
    const HANDLE file = open_for_query(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    FILE_ATTRIBUTE_TAG_INFO info;
    // A disk file: not a pipe or a device reached through "\\.\".
    const bool regular =
        GetFileType(file) == FILE_TYPE_DISK &&
        GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof info) &&
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        !((info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
          info.ReparseTag == IO_REPARSE_TAG_SYMLINK);
    const bool closed = CloseHandle(file) != 0;
    return regular && closed;
}

// Whether the path names a disk file or folder (links followed) whose
// folder attribute is `folder`.
static bool names_disk_entry(const std::filesystem::path& path, bool folder) {
    const HANDLE file = open_for_query(path, 0);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool named = GetFileType(file) == FILE_TYPE_DISK &&
                       GetFileInformationByHandle(file, &info) &&
                       ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder;
    const bool closed = CloseHandle(file) != 0;
    return named && closed;
}

bool names_regular_file(const std::filesystem::path& path) {
    return names_disk_entry(path, false);
}

bool names_folder(const std::filesystem::path& path) {
    return names_disk_entry(path, true);
}
#else
bool query_file_identity(const std::filesystem::path& path, FileIdentity& identity) {
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    identity.volume = static_cast<std::uint64_t>(status.st_dev);
    identity.high = 0;
    identity.low = static_cast<std::uint64_t>(status.st_ino);
    return true;
}

bool plain_regular_file(const std::filesystem::path& path) {
    // lstat sees a link at the end of the name as a link, not a file.
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool names_regular_file(const std::filesystem::path& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool names_folder(const std::filesystem::path& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
#endif
