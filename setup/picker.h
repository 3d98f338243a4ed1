#pragma once
// Package paths from the desktop's file chooser, and which of them are kept.
#include "file_identity.h"

#include <SDL3/SDL.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

// Hand-over between the main thread and the chooser's callback, which SDL may
// run on a thread of its own. `mutex` guards done, failed, too_many and
// files only.
struct NativePicker {
    std::mutex mutex;
    bool open = false;  // main thread only
    bool done = false;
    bool failed = false;
    bool too_many = false;  // failed because the names overflowed the chooser's buffer
    std::vector<std::string> files;
    std::string default_location;  // main thread only; SDL reads it while open
};

// What tells an entry's file from the others: its identity, or for a name
// that no file answered, the name's lexically normal form.
struct ChosenKey {
    bool identified = false;
    FileIdentity identity;
};

// Main-thread state shared by the chooser intake and the selection screen.
// `chosen` and the maps that tell its files apart change only through
// commit_pkgs and clear_chosen, which keep them together.
struct SelectionState {
    std::set<std::filesystem::path> chosen;
    // Each entry's key as taken when it was added, and the entry that holds
    // each key. An identity holds only while its entry's name still has it,
    // which is checked again when a new name meets it.
    std::map<std::filesystem::path, ChosenKey> chosen_keys;
    std::map<FileIdentity, std::filesystem::path> chosen_files;
    std::set<std::filesystem::path> chosen_unreached;
    std::filesystem::path start_folder;
    std::string notice;
    bool manual_entry_shown = false;
    char manual_path[4096] = {};
};

// The folder the chooser first opens in, from ORBEX_SETUP_START_DIR or HOME.
std::filesystem::path choose_start_folder();

// Shows the desktop chooser; its answer arrives through picker_callback and is
// taken by take_picker_result in a later frame.
void open_pkg_dialog(NativePicker& picker, SDL_Window* window,
                     const std::filesystem::path& start_folder, bool dlc_mode);

// The text handed to the chooser as its start location.
std::string dialog_location(const std::filesystem::path& start_folder);

// SDL's dialog callback; userdata is the NativePicker. Any thread.
void SDLCALL picker_callback(void* userdata, const char* const* filelist, int filter);

// Whether an SDL error text is the Windows chooser's report that the files
// picked don't fit the buffer SDL gives it for their names.
bool chooser_buffer_overflowed(const char* error);

// Whether a name from the chooser, UTF-8, may be a longer one that SDL's
// Windows chooser cut short: it names nothing and holds a byte outside
// ASCII, the only letters that make a name longer in UTF-8 than in UTF-16.
bool cut_by_windows_chooser(const std::string& name);

// Takes a finished chooser result, if any. True when the result arrived while
// a quit was deferred: it was dropped unread and the run must end now.
bool take_picker_result(NativePicker& picker, SelectionState& state, bool deferred_quit,
                        bool dlc_mode);

// An existing regular file, not itself a symbolic link, named *.pkg in any
// ASCII letter case, whose name holds no line feed or carriage return.
bool regular_pkg(const std::filesystem::path& path);

// The one way into `chosen`: the accepted absolute paths of one pick or one
// typed path. A path naming a file already chosen is not added again.
void commit_pkgs(SelectionState& state, const std::vector<std::filesystem::path>& paths,
                 bool dlc_mode);

// The one way to empty `chosen`.
void clear_chosen(SelectionState& state);
