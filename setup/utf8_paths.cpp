#include "utf8_paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

// Strict both ways: a byte sequence that is no UTF-8, or a lone surrogate,
// gives nothing rather than a name with a replacement character in it, which
// would be another file's name.
static std::wstring wide_from_utf8(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(text.size());
    const int units =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (units <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, &wide[0], units) !=
        units)
        return {};
    return wide;
}

static std::string utf8_from_wide(const std::wstring& wide) {
    if (wide.empty() || wide.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(wide.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, nullptr,
                                          0, nullptr, nullptr);
    if (bytes <= 0)
        return {};
    std::string text(static_cast<std::size_t>(bytes), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), size, &text[0], bytes,
                            nullptr, nullptr) != bytes)
        return {};
    return text;
}

// Runs a call that fills a wide buffer and answers the units it wrote, or,
// for a buffer too small, the units it needs with the terminator (zero is
// its failure), until the answer fits: what it answers may grow meanwhile.
template <typename Fill>
static DWORD fill_wide(std::wstring& text, Fill fill) {
    text.assign(MAX_PATH, L'\0');
    for (;;) {
        const DWORD size = fill(&text[0], static_cast<DWORD>(text.size()));
        if (size < text.size()) {
            text.resize(size);
            return size;
        }
        text.assign(size, L'\0');
    }
}

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(wide_from_utf8(text));
}

std::string utf8_from_path(const std::filesystem::path& path) {
    return utf8_from_wide(path.native());
}

bool names_absolute(const std::filesystem::path& path) {
    return windows_names_absolute(path.native());
}

bool make_absolute(const std::filesystem::path& path, std::filesystem::path& absolute) {
    // std::filesystem::absolute would put the current drive before a share's
    // name, naming no file.
    if (names_absolute(path)) {
        absolute = path;
        return true;
    }
    const std::wstring& relative = path.native();
    if (relative.empty())
        return false;
    std::wstring full;
    const DWORD size = fill_wide(full, [&](wchar_t* buffer, DWORD units) {
        return GetFullPathNameW(relative.c_str(), units, buffer, nullptr);
    });
    if (size == 0)
        return false;
    absolute = std::filesystem::path(full);
    return true;
}

std::FILE* fopen_utf8(const char* path, const char* mode) {
    const std::wstring wide = wide_from_utf8(path);
    if (wide.empty()) {
        errno = ENOENT;  // no UTF-8 text names no file
        return nullptr;
    }
    return _wfopen(wide.c_str(), wide_from_utf8(mode).c_str());
}

bool utf8_environment(const char* name, std::string& value) {
    // The process's own wide block. msvcrt's wide environment is built from
    // the ANSI one in a program with a narrow main, where a letter outside
    // the code page is already lost.
    const std::wstring wide_name = wide_from_utf8(name);
    std::wstring wide;
    const DWORD size = fill_wide(wide, [&](wchar_t* buffer, DWORD units) {
        SetLastError(ERROR_SUCCESS);
        return GetEnvironmentVariableW(wide_name.c_str(), buffer, units);
    });
    // Zero is both "not set" and an empty value; only the error tells.
    if (size == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return false;
    value = utf8_from_wide(wide);
    return true;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    // A word with no UTF-8 form becomes empty: it then matches no option and
    // names no file, as it could name none.
    for (int i = 0; i < count; ++i)
        arguments.push_back(utf8_from_wide(words[i]));
    LocalFree(words);
    return arguments;
}

#else

std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(text);
}

std::string utf8_from_path(const std::filesystem::path& path) {
    return path.native();
}

bool names_absolute(const std::filesystem::path& path) {
    return path.is_absolute();
}

bool make_absolute(const std::filesystem::path& path, std::filesystem::path& absolute) {
    std::error_code error;
    std::filesystem::path made = std::filesystem::absolute(path, error);
    if (error)
        return false;
    absolute = std::move(made);
    return true;
}

std::FILE* fopen_utf8(const char* path, const char* mode) {
    return std::fopen(path, mode);
}

bool utf8_environment(const char* name, std::string& value) {
    const char* found = std::getenv(name);
    if (found == nullptr)
        return false;
    value = found;
    return true;
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

#endif

static bool separator(wchar_t unit) {
    return unit == L'\\' || unit == L'/';
}

bool windows_names_absolute(const std::wstring& text) {
    if (text.size() >= 2 && separator(text[0]) && separator(text[1]))
        return true;
    return text.size() >= 3 && text[1] == L':' && separator(text[2]) &&
           ((text[0] >= L'A' && text[0] <= L'Z') || (text[0] >= L'a' && text[0] <= L'z'));
}
