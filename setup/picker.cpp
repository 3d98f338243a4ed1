#include "picker.h"

#include "utf8_paths.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

// SDL reads the filter list until the callback has run, so it lives forever.
static const SDL_DialogFileFilter pkg_filters[] = {
    {"PS4 PKG files", "pkg"},
};

std::filesystem::path choose_start_folder() {
    std::string start_dir;
    std::string home;
    std::string candidate = "/";
    if (utf8_environment("ORBEX_SETUP_START_DIR", start_dir) && !start_dir.empty())
        candidate = start_dir;
    else if (utf8_environment("HOME", home) && !home.empty())
        candidate = home;

    // Once a variable is picked the other is not tried: a start folder that
    // names no folder means the root, not the player's home.
    const std::filesystem::path folder = path_from_utf8(candidate);
    std::filesystem::path absolute;
    if (!names_folder(folder) || !make_absolute(folder, absolute))
        return "/";
    return absolute;
}

std::string dialog_location(const std::filesystem::path& start_folder) {
    std::string text = utf8_from_path(start_folder);
    // Both zenity and the Windows dialog take a location without a trailing
    // separator for a file: they open its parent, with the folder's name
    // merely selected or typed in, where the player expects to be inside it.
#ifdef _WIN32
    if (text.empty() || (text.back() != '\\' && text.back() != '/'))
        text += '\\';
#else
    if (text.empty() || text.back() != '/')
        text += '/';
#endif
    return text;
}

void open_pkg_dialog(NativePicker& picker, SDL_Window* window,
                     const std::filesystem::path& start_folder, bool dlc_mode) {
    picker.default_location = dialog_location(start_folder);
    // SDL may answer before SDL_ShowOpenFileDialog returns.
    picker.open = true;
    SDL_ShowOpenFileDialog(picker_callback, &picker, window, pkg_filters, 1,
                           picker.default_location.c_str(), dlc_mode);
}

void SDLCALL picker_callback(void* userdata, const char* const* filelist, int) {
    NativePicker& picker = *static_cast<NativePicker*>(userdata);
    bool too_many = false;
#ifdef _WIN32
    // SDL passes no reason with a failure, only its error text, which it
    // keeps per thread and sets just before it calls us on the chooser's
    // thread: read here it is this failure's, read on the main thread it
    // would be whatever SDL last said there. CommDlgExtendedError would tell
    // the same on this thread, but comdlg32 is SDL's to load, not ours.
    too_many = !filelist && chooser_buffer_overflowed(SDL_GetError());
#endif
    std::lock_guard<std::mutex> lock(picker.mutex);
    picker.failed = filelist == nullptr;
    picker.too_many = too_many;
    picker.files.clear();
    if (filelist) {
        for (const char* const* name = filelist; *name; ++name)
            picker.files.emplace_back(*name);
    }
    picker.done = true;
}

bool chooser_buffer_overflowed(const char* error) {
    // SDL words the failure "Windows error, CommDlgExtendedError: N", N in
    // decimal; FNERR_BUFFERTOOSMALL of <cderr.h> is 0x3003.
    static const std::string report =
        "Windows error, CommDlgExtendedError: " + std::to_string(0x3003);
    return error && report == error;
}

// Letters outside ASCII are the ones whose UTF-8 is longer than their UTF-16,
// which is what trips SDL's Windows chooser.
static bool beyond_ascii(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char byte) { return static_cast<unsigned char>(byte) >= 0x80; });
}

bool cut_by_windows_chooser(const std::string& name) {
    // SDL converts each name of a several-files answer into 260 bytes and
    // misses the overflow: the name comes back cut, or cut with bytes after
    // it that were never part of it. A path the chooser can show at all is
    // under 260 UTF-16 units, so only a letter outside ASCII takes it past.
    if (!beyond_ascii(name))
        return false;
    // A cut inside a letter leaves no UTF-8, so no path at all.
    const std::filesystem::path path = path_from_utf8(name);
    std::error_code error;
    return path.empty() || !std::filesystem::exists(path, error);
}

#ifdef _WIN32
// SDL's Windows chooser, splitting an answer of several files, steps through
// the names by their UTF-8 length where it means their UTF-16 length: past a
// folder or a name with a letter outside ASCII it starts the next name too
// late, so that name loses its first letters, becomes another file's name
// or vanishes. The names up to the first one with such a letter come
// through whole, the ones after it do not: an answer of several names is
// sure only when none but its last holds one (a folder with such a letter
// is in every name).
static bool garbled_by_windows_chooser(const std::vector<std::string>& names) {
    return names.size() > 1 && std::any_of(names.begin(), names.end() - 1, beyond_ascii);
}
#endif

bool take_picker_result(NativePicker& picker, SelectionState& state, bool deferred_quit,
                        bool dlc_mode) {
    if (!picker.open)
        return false;
    bool failed = false;
    bool too_many = false;
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(picker.mutex);
        if (!picker.done)
            return false;
        failed = picker.failed;
        too_many = picker.too_many;
        names = std::move(picker.files);
        picker.files.clear();
        picker.done = false;
    }
    picker.open = false;

    // The record must outlive the chooser, so a close request waited for this
    // answer; it is not looked at.
    if (deferred_quit)
        return true;

    if (failed) {
        state.manual_entry_shown = true;
        // Only the Windows chooser tells this failure apart.
        state.notice = too_many ? "Too many files for the chooser at once: pick fewer at a time."
                                : "Desktop chooser unavailable. Enter a PKG path below.";
        return false;
    }

    // SDL's zenity road splits zenity's empty output on a cancel into one
    // empty name; an empty name is no name at all.
    names.erase(std::remove(names.begin(), names.end(), std::string()), names.end());
    if (names.empty())
        return false;
#ifdef _WIN32
    if (garbled_by_windows_chooser(names)) {
        state.notice = "Pick these files one at a time: their names can't be taken together.";
        return false;
    }
#endif

    // A pick is taken whole or not at all.
    std::vector<std::filesystem::path> accepted;
    accepted.reserve(names.size());
    for (const std::string& name : names) {
        const std::filesystem::path path = path_from_utf8(name);
        // The chooser names files absolutely. A relative name is what is left
        // of a name holding a line feed once the chooser's answer, one name
        // a line, split it; it would be taken in the current folder.
        if (!names_absolute(path) || !regular_pkg(path)) {
#ifdef _WIN32
            // Only the several-files road, taken in the DLC modes even for
            // one file, cuts names; a typed path comes through whole.
            if (dlc_mode && cut_by_windows_chooser(name)) {
                state.manual_entry_shown = true;
                state.notice = "The chooser can't pass on a path this long: type it below.";
                return false;
            }
#endif
            state.notice = "Selected file is not a readable .pkg.";
            return false;
        }
        std::filesystem::path absolute;
        // The result lines carry UTF-8, which every chosen path must have.
        if (!make_absolute(path, absolute) || utf8_from_path(absolute).empty()) {
            state.notice = "Couldn't resolve the selected file path.";
            return false;
        }
        accepted.push_back(std::move(absolute));
    }
    commit_pkgs(state, accepted, dlc_mode);
    return false;
}

bool regular_pkg(const std::filesystem::path& path) {
    // The caller gets one path a line: a name with a line break in it
    // cannot be handed over whole. Read in the system's own form, which
    // every name has.
    for (const auto unit : path.native()) {
        if (unit == '\n' || unit == '\r')
            return false;
    }
    if (!plain_regular_file(path))
        return false;
    // Only ASCII letters fold, as in the classic locale.
    const std::filesystem::path::string_type extension = path.extension().native();
    static const char pkg[] = ".pkg";
    if (extension.size() != sizeof pkg - 1)
        return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        auto unit = extension[i];
        if (unit >= 'A' && unit <= 'Z')
            unit = static_cast<decltype(unit)>(unit - 'A' + 'a');
        if (unit != static_cast<decltype(unit)>(pkg[i]))
            return false;
    }
    return true;
}

static void forget_entry(SelectionState& state, const std::filesystem::path& entry) {
    const auto key = state.chosen_keys.find(entry);
    if (key == state.chosen_keys.end())
        return;
    if (key->second.identified)
        state.chosen_files.erase(key->second.identity);
    else
        state.chosen_unreached.erase(entry.lexically_normal());
    state.chosen_keys.erase(key);
    state.chosen.erase(entry);
}

// Adds a path unless it names a file already chosen. When a file answers,
// its identity decides (other spellings, a folder reached through a link, a
// hard link); otherwise the lexically normal form does. The forms alone
// would join a/link/../x.pkg and a/x.pkg, which can be two files.
static void add_chosen(SelectionState& state, const std::filesystem::path& path) {
    ChosenKey key;
    key.identified = query_file_identity(path, key.identity);
    // The same spelling again, whose file may have been replaced since: it
    // is taken anew, as a new name would be.
    const auto same_name = state.chosen_keys.find(path);
    if (same_name != state.chosen_keys.end()) {
        const ChosenKey& held = same_name->second;
        if (held.identified == key.identified && (!key.identified || held.identity == key.identity))
            return;
        forget_entry(state, path);
    }
    if (!key.identified) {
        if (!state.chosen_unreached.insert(path.lexically_normal()).second)
            return;
    } else {
        const auto holder = state.chosen_files.find(key.identity);
        if (holder != state.chosen_files.end()) {
            // Only one queried name is checked again, so a pick stays one
            // query a name whatever is chosen.
            const std::filesystem::path entry = holder->second;
            FileIdentity now;
            const bool answers = query_file_identity(entry, now);
            if (answers && now == key.identity)
                return;  // one file, another spelling
            // The entry's name has lost that file: renamed away, or deleted
            // and its number given to the new one. The new name takes its
            // place; a name that now holds another file stays chosen for it.
            forget_entry(state, entry);
            if (answers && state.chosen_files.emplace(now, entry).second) {
                ChosenKey moved;
                moved.identified = true;
                moved.identity = now;
                state.chosen_keys.emplace(entry, moved);
                state.chosen.insert(entry);
            }
        }
        state.chosen_files.emplace(key.identity, path);
    }
    state.chosen_keys.emplace(path, key);
    state.chosen.insert(path);
}

void commit_pkgs(SelectionState& state, const std::vector<std::filesystem::path>& paths,
                 bool dlc_mode) {
    if (paths.empty())
        return;
    if (dlc_mode) {
        // One entry per file, or the caller installs it once per spelling;
        // the spelling that came first stays.
        for (const std::filesystem::path& path : paths)
            add_chosen(state, path);
    } else {
        // The caller installs exactly one update package, even should a
        // chooser hand back several names for a single-file request.
        clear_chosen(state);
        add_chosen(state, paths.front());
    }
    state.start_folder = paths.front().parent_path();
    state.notice.clear();
}

void clear_chosen(SelectionState& state) {
    state.chosen.clear();
    state.chosen_keys.clear();
    state.chosen_files.clear();
    state.chosen_unreached.clear();
}
