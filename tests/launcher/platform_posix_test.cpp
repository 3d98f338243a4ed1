/*
 * Tests, on POSIX, of the launcher's platform layer: where it looks for the host script and a
 * Python interpreter, the program's own folder and identity, the single-start mark, starting and
 * ending the host, stop signals, error output with no display, and a browser window that cannot be
 * built. Each test builds its world in a TempFolder, using PathVariable to set PATH for one scope
 * and executable() to write runnable files. Several tests change process-wide state: PATH, the
 * current folder, DISPLAY and signal handling. The signal test runs in a child process through
 * EXPECT_EXIT. Some tests rely on /proc/self/exe, /usr/bin/python3 and an x86_64 libz path.
 */
#include "platform.h"

#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "browser_window.h"
#include "temp_folder.h"

namespace {

// Sets PATH for one test and puts it back after it.
class PathVariable {
public:
    // An unset PATH is remembered as empty, so the destructor leaves it set but empty.
    explicit PathVariable(const std::string& value)
        : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        setenv("PATH", value.c_str(), 1);
    }
    ~PathVariable() { setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

// Mode 0755 lets the owner, and anyone, run the file, so a "#!" script written here can be
// started.
std::filesystem::path executable(const TempFolder& folder, const std::string& relative,
                                 const std::string& content) {
    const auto file = folder.write(relative, content);
    chmod(file.c_str(), 0755);
    return file;
}

// The third place is not normalized: "/opt/game/../launcher" stays as it is spelled.
TEST(Candidates, HostScriptPlacesInOrder) {
    EXPECT_EQ(platform::host_script_candidates("/opt/game"),
              (std::vector<NativeString>{"/opt/game/morvane/launcher_host.py",
                                         "/opt/game/launcher/morvane/launcher_host.py",
                                         "/opt/game/../launcher/morvane/launcher_host.py"}));
}

// The list has five slots in order: two bundled places, the python.txt value, python3 from PATH,
// then python from PATH. With PATH a:b:d:c, a/python is not executable and b/python is a folder,
// so python3 is found first in d and python only in c.
TEST(Candidates, PythonPlacesInOrderWithTheSearchPathLastPython3First) {
    TempFolder folder;
    folder.write("a/python", "not executable");
    std::filesystem::create_directories(folder.path() / "b/python");  // a folder is no program
    executable(folder, "c/python", "#!/bin/sh\n");
    executable(folder, "c/python3", "#!/bin/sh\n");
    executable(folder, "d/python3", "#!/bin/sh\n");
    const std::string a = folder.str() + "/a", b = folder.str() + "/b", c = folder.str() + "/c",
                      d = folder.str() + "/d";
    {
        PathVariable path(a + ":" + b + ":" + d + ":" + c);
        EXPECT_EQ(platform::python_candidates("/opt/game", "/from/python.txt"),
                  (std::vector<NativeString>{"/opt/game/python/bin/python3",
                                             "/opt/game/../python/bin/python3", "/from/python.txt",
                                             d + "/python3", c + "/python"}));
    }
    {
        // With no python.txt and no "python" anywhere on PATH a:d, those slots stay as empty
        // strings rather than vanishing, so every slot keeps its position.
        PathVariable path(a + ":" + d);
        EXPECT_EQ(
            platform::python_candidates("/opt/game", ""),
            (std::vector<NativeString>{"/opt/game/python/bin/python3",
                                       "/opt/game/../python/bin/python3", "", d + "/python3", ""}));
    }
    // Names of the running program itself are passed over: the search goes on.
    std::filesystem::create_directories(folder.path() / "own");
    // The symlinks in "own" are listed first in PATH; the expected result shows they are skipped
    // and d/python3 and c/python are still found.
    const auto own_file = std::filesystem::read_symlink("/proc/self/exe");
    std::filesystem::create_symlink(own_file, folder.path() / "own/python3");
    std::filesystem::create_symlink(own_file, folder.path() / "own/python");
    const std::string own = folder.str() + "/own";
    {
        PathVariable path(own + ":" + d + ":" + c);
        EXPECT_EQ(platform::python_candidates("/opt/game", ""),
                  (std::vector<NativeString>{"/opt/game/python/bin/python3",
                                             "/opt/game/../python/bin/python3", "", d + "/python3",
                                             c + "/python"}));
    }
}

// These bytes are passed through unchanged, with no decoding into another form.
TEST(Candidates, PythonTxtBytesAreThePathAsTheyAre) {
    EXPECT_EQ(platform::python_txt_candidate("/opt/pyth\xC3\xB6n/bin/python3"),
              "/opt/pyth\xC3\xB6n/bin/python3");
}

TEST(ProgramFolder, IsTheFolderOfThisTestProgram) {
    char buffer[4096];
    // readlink writes no terminator, so only `size` bytes are used.
    const ssize_t size = readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(size, 0);
    EXPECT_EQ(platform::program_folder(),
              std::filesystem::path(std::string(buffer, size)).parent_path().native());
}

// Two starts of one folder are caught end to end with the real program.
TEST(SingleStart, EachFolderHasItsOwnMarkUnderAnyOfItsNames) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "a");
    std::filesystem::create_directories(folder.path() / "b");
    std::filesystem::create_directory_symlink(folder.path() / "a", folder.path() / "link");
    // The first call takes the mark for "a". Through a symlink, even with a trailing slash, it is
    // the same folder and counts as already taken. "b" has a mark of its own.
    EXPECT_FALSE(platform::another_launcher_runs(folder.str() + "/a"));
    EXPECT_TRUE(platform::another_launcher_runs(folder.str() + "/link/"));
    EXPECT_FALSE(platform::another_launcher_runs(folder.str() + "/b"));
    // No mark to take: the launch goes on, and says why.
    ::testing::internal::CaptureStderr();
    // A folder that does not exist gives no mark: the call answers false and prints the errno
    // text.
    EXPECT_FALSE(platform::another_launcher_runs(folder.str() + "/gone"));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("Morvane single start: program folder: ") + std::strerror(ENOENT) + "\n");
}

TEST(HostStart, ProgramsThatCannotRunAreStartFailuresWithTheirReason) {
    TempFolder folder;
    std::filesystem::create_directories(folder.path() / "a_folder");
    folder.write("plain_text", "print('hello')\n");
    executable(folder, "no_program", "neither ELF nor #! line\n");
    const std::string script = folder.write("script", "").string();
    // Folders and files without execute permission fail with EACCES. An executable with neither
    // ELF nor "#!" fails with ENOEXEC. A missing working folder is reported as a working-folder
    // failure rather than an exec failure.
    const struct {
        const char* program;
        std::string working_folder;
        std::string reason;
    } cases[] = {
        {"a_folder", folder.str(), std::string("exec: ") + std::strerror(EACCES)},
        {"plain_text", folder.str(), std::string("exec: ") + std::strerror(EACCES)},
        {"no_program", folder.str(), std::string("exec: ") + std::strerror(ENOEXEC)},
        {"missing", folder.str(), std::string("exec: ") + std::strerror(ENOENT)},
        {"/usr/bin/python3", folder.str() + "/gone",
         std::string("working folder: ") + std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        // Relative case names are joined to the temporary folder; absolute ones are used as given.
        const std::string program =
            c.program[0] == '/' ? c.program : folder.str() + "/" + c.program;
        platform::HostProcess host;
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(platform::start_host(program, script, c.working_folder, host)) << c.program;
        const std::string output = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(host.started) << c.program;
        EXPECT_EQ(output, "Morvane host start: " + c.reason + "\n") << c.program;
    }
}

// What the host receives and holds is checked end to end with the real program.
TEST(HostStart, EndedHostIsReaped) {
    TempFolder folder;
    const std::string script = folder.write("host.py", "import time\ntime.sleep(60)\n").string();
    platform::HostProcess host;
    // The script sleeps for 60 seconds, so the host is still running when end_host is called.
    ASSERT_TRUE(platform::start_host("/usr/bin/python3", script, folder.str(), host));
    ASSERT_TRUE(host.started);
    platform::end_host(host, 0);
    // With WNOHANG, -1 and ECHILD mean no child with that id is left to reap: end_host has already
    // collected it.
    EXPECT_EQ(waitpid(static_cast<pid_t>(host.id), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(HostStart, RelativeInterpreterPathIsTakenFromTheLauncherFolder) {
    TempFolder folder;
    // The script touches its first argument, which here is the script path work/ran, so the file's
    // existence shows that the interpreter ran.
    executable(folder, "bin/py", "#!/bin/sh\ntouch \"$1\"\n");
    std::filesystem::create_directories(folder.path() / "work");
    const auto old = std::filesystem::current_path();
    // The current folder is the temporary folder, not "work". "bin/py" exists only under the
    // former, so a start that succeeds shows it was resolved against the current folder, not the
    // host's working folder.
    std::filesystem::current_path(folder.path());
    platform::HostProcess host;
    const bool started =
        platform::start_host("bin/py", folder.str() + "/work/ran", folder.str() + "/work", host);
    // The current folder is restored before any ASSERT can return from the test.
    std::filesystem::current_path(old);
    ASSERT_TRUE(started);
    waitpid(static_cast<pid_t>(host.id), nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "work/ran"));
}

TEST(OwnProgram, IsKnownUnderAnyOfItsNames) {
    TempFolder folder;
    std::filesystem::create_symlink("/proc/self/exe", folder.path() / "link");
    // A copy with the same bytes is a different file. The expected results show identity, not
    // content, decides.
    std::filesystem::copy_file("/proc/self/exe", folder.path() / "copy");
    EXPECT_TRUE(platform::is_running_program(folder.str() + "/link"));
    EXPECT_FALSE(platform::is_running_program(folder.str() + "/copy"));
    EXPECT_FALSE(platform::is_running_program(folder.str() + "/missing"));
}

// In a child process of its own, as it changes how signals are handled.
TEST(StopRequests, SignalIsHeldAndReachesAnActionSetAfterIt) {
    // Holding the stop requests first keeps SIGHUP from ending the child. Exit codes 2 and 3 tell
    // which check failed.
    EXPECT_EXIT(
        {
            platform::hold_stop_requests();
            raise(SIGHUP);
            if (!platform::stop_requested())
                _exit(2);
            // Another loop takes the wake-up first, as a message box's would.
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            bool stopped = false;
            platform::on_stop_request([&stopped] { stopped = true; });
            for (int turn = 0; turn < 100 && !stopped; ++turn) {
                // Up to 100 turns of 10 ms, about one second, for the action set after the signal
                // to run.
                g_main_context_iteration(nullptr, FALSE);
                usleep(10000);
            }
            _exit(stopped ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ErrorMessage, GoesToStandardErrorWithoutDisplay) {
    // With neither display variable set, show_error is expected to write to standard error. find()
    // lets other output come before or after the message.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    ::testing::internal::CaptureStderr();
    platform::show_error("Python did not start: /x");
    const std::string output = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("Morvane: Python did not start: /x\n"), std::string::npos) << output;
}

TEST(BrowserWindowConstruction, ThrowsWhenTheLibraryIsMissingOrNotTheBrowserLibrary) {
    TempFolder folder;
    EXPECT_THROW(BrowserWindow window(folder.str()), BrowserUnavailable);
    // A loadable library that is not the browser library.
    std::filesystem::create_symlink("/lib/x86_64-linux-gnu/libz.so.1",
                                    folder.path() / "libwebview-x64.so");
    // libz loads but is not the browser library, so construction must still throw.
    EXPECT_THROW(BrowserWindow window(folder.str()), BrowserUnavailable);
}

// MORVANE_PROGRAM_DIR is where the build places the real library; with no display variable set,
// only the window itself can fail.
TEST(BrowserWindowConstruction, ThrowsWhenNoWindowCanBeMade) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    // The real library, laid beside the program by the build.
    EXPECT_THROW(BrowserWindow window(MORVANE_PROGRAM_DIR), BrowserUnavailable);
}

}  // namespace
