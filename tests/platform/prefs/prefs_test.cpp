/*
 * Exercises a key-value preferences store backed by a SQLite file, from plain reads and writes to
 * process kills, damaged files, missing permissions and competing writers. Tests typically write
 * through one Prefs object, let it go out of scope, and then open the same folder again to see
 * what really reached the disk. The log is part of the contract: a healthy run must add no error
 * lines, and a failure must explain itself in words the tests match. Temporary folders isolate the
 * tests from each other, and the last group saves and restores the environment variables it
 * changes.
 */
#include "platform/core/log.h"
#include "platform/prefs/prefs.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <limits>
#include <optional>
#include <sqlite3.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace throng {
namespace {

namespace fs = std::filesystem;
using Value = Prefs::Value;

// Owns one fresh folder under /tmp and deletes it with its contents on destruction, so stores
// inside it should be closed first.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable string
        // and holds the real path afterwards.
        std::string pattern = "/tmp/throng-prefs-XXXXXX";
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed under /tmp");
        path_ = pattern;
    }
    ~TempDir() {
        // The error_code form of remove_all reports failures without a filesystem exception, which
        // must not escape a destructor.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would delete the same folder a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Binary mode keeps the bytes exact for comparisons. A file that cannot be opened reads as an
// empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so the bytes are in
    // place before a store opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds a database by hand, as another program (or an older build) might have left it.
void runSql(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
    // The message is allocated by SQLite and must go back through its own free, which accepts null
    // when there was no error.
    sqlite3_free(message);
    sqlite3_close(db);
}

// Finds the databases that a store has renamed out of its way. Their -wal and -shm companions are
// left out so that each moved database counts once; the order of the result is unspecified.
std::vector<fs::path> asideFiles(const fs::path& dir) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("prefs.sqlite3.corrupt-") && !name.ends_with("-wal") && !name.ends_with("-shm"))
            found.push_back(entry.path());
    }
    return found;
}

// Joins the error lines with a newline after each, so an empty string means no errors and a single
// error can be compared as a whole.
std::string errorLines(const Log& log) {
    std::string text;
    for (const auto& line : log.lines())
        if (line.isError) text += line.text + "\n";
    return text;
}

// The framework builds a new fixture for each test, so every test starts with an empty folder and
// an empty log.
class PrefsStore : public testing::Test {
protected:
    fs::path file() const { return dir.path() / Prefs::fileName; }

    TempDir dir;
    Log log;
};

// --- Reading, types and defaults ---

struct TypeCase {
    // Also used as the name of the row's folder, so it must be unique within the table and valid
    // as a file name.
    const char* name;
    std::function<void(Prefs&)> write; // on key "k"
    // Empty means that getInt has to return the caller's default, either because the key is
    // missing or because it holds a string.
    std::optional<std::int32_t> asInt;
    std::optional<std::string> asString;
};

TEST_F(PrefsStore, OneValuePerKeyWithItsTypeAndDefaultsOtherwise) {
    const std::vector<TypeCase> cases = {
        {"missing", [](Prefs&) {}, std::nullopt, std::nullopt},
        {"int", [](Prefs& p) { p.setInt("k", 5); }, 5, std::nullopt},
        {"string", [](Prefs& p) { p.setString("k", "five"); }, std::nullopt, "five"},
        {"digits stay a string", [](Prefs& p) { p.setString("k", "12"); }, std::nullopt, "12"},
        {"int replaces string",
         [](Prefs& p) {
             p.setString("k", "five");
             p.setInt("k", 6);
         },
         6, std::nullopt},
        {"string replaces int",
         [](Prefs& p) {
             p.setInt("k", 6);
             p.setString("k", "six");
         },
         std::nullopt, "six"},
        {"last write wins",
         [](Prefs& p) {
             p.setInt("k", 1);
             p.setInt("k", 2);
         },
         2, std::nullopt},
        {"deleted",
         [](Prefs& p) {
             p.setInt("k", 1);
             p.deleteKey("k");
         },
         std::nullopt, std::nullopt},
    };
    // Reads the key as both types, so a value that leaks across types shows up: the string \"12\"
    // must still give -7 as an int. The optionals are tested for presence and not for their value,
    // so a stored 0 would count as a key.
    auto check = [](const Prefs& prefs, const TypeCase& row, const char* where) {
        SCOPED_TRACE(where);
        EXPECT_EQ(prefs.getInt("k", -7), row.asInt.value_or(-7));
        EXPECT_EQ(prefs.getString("k", "fallback"), row.asString.value_or("fallback"));
        EXPECT_EQ(prefs.hasKey("k"), row.asInt || row.asString);
        EXPECT_EQ(prefs.all().size(), row.asInt || row.asString ? 1u : 0u);
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Prefs memory(log);
        row.write(memory);
        check(memory, row, "memory only");

        const fs::path rowDir = dir.path() / row.name;
        {
            // The inner scope closes this store before the next check opens the same folder, so
            // that check can only see what was saved.
            Prefs onDisk(log, rowDir);
            row.write(onDisk);
            check(onDisk, row, "file");
        }
        check(Prefs(log, rowDir), row, "file reopened");
    }
    EXPECT_EQ(errorLines(log), "");
}

TEST_F(PrefsStore, MemoryOnlyStoreTouchesNoFile) {
    Prefs prefs(log);
    prefs.setInt("coins", 3);
    EXPECT_FALSE(prefs.persistent());
    EXPECT_TRUE(prefs.filePath().empty());
    EXPECT_EQ(prefs.getInt("coins", 0), 3);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// --- On disk ---

TEST_F(PrefsStore, ValuesSurviveReopenExactlyAndListSortedByKey) {
    // None of these folders exist yet, so opening the store has to create the whole chain.
    const fs::path nested = dir.path() / "not" / "there" / "yet";
    // Listed in key order, because the result of all() is compared element by element. The largest
    // and smallest 32-bit integers guard the ends of the range.
    const std::vector<std::pair<std::string, Value>> expected = {
        {"", std::string("empty key")},
        {"a key with 'quotes' and spaces", 1},
        {"coins", std::numeric_limits<std::int32_t>::max()},
        {"debt", std::numeric_limits<std::int32_t>::min()},
        {"empty", std::string()},
        {"name", std::string("سارا")},
        {"zero", 0},
    };
    {
        Prefs prefs(log, nested);
        ASSERT_TRUE(prefs.persistent()) << errorLines(log);
        EXPECT_EQ(prefs.filePath(), nested / Prefs::fileName);
        // Writing in reverse means that a store which merely kept insertion order would fail the
        // comparison.
        for (auto it = expected.rbegin(); it != expected.rend(); ++it) {
            // The empty key comes as a default string_view, which has no data pointer at all.
            const std::string_view key = it->first.empty() ? std::string_view() : it->first;
            // get_if gives null when the value holds a string, which selects the other setter.
            if (const auto* number = std::get_if<std::int32_t>(&it->second))
                prefs.setInt(key, *number);
            else
                prefs.setString(key, std::get<std::string>(it->second));
        }
        // Written and removed again, so a deleted key that lingers would make both comparisons
        // fail.
        prefs.setString("gone", "soon");
        prefs.deleteKey("gone");
        EXPECT_EQ(prefs.all(), expected);
    }
    Prefs reopened(log, nested);
    EXPECT_EQ(reopened.all(), expected);
    EXPECT_EQ(errorLines(log), "");
}

TEST_F(PrefsStore, WritesOfAKilledProcessAreKept) {
    // The pipe lets the parent wait until the child has finished its writes, without guessing a
    // delay.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child must never fall through into the rest of the test; it leaves by _exit or by the
    // kill.
    if (child == 0) {
        Log childLog;
        Prefs prefs(childLog, dir.path());
        prefs.setInt("coins", 120);
        prefs.setString("name", "Sara");
        prefs.setInt("coins", 121);
        prefs.setInt("level", 4);
        prefs.deleteKey("level");
        // _exit ends the child at once without cleanup. That also closes its end of the pipe, so
        // the parent's read returns instead of waiting.
        if (!prefs.persistent() || !childLog.lines().empty()) _exit(1);
        const char done = 1;
        if (write(ready[1], &done, 1) != 1) _exit(1);
        for (;;)
            pause(); // killed here, with the database still open
    }
    // The parent's copy of the write end has to go first. While it is open, a read after an early
    // death of the child would block forever.
    close(ready[1]);
    char done = 0;
    // One byte means that the writes are done; 0 means that the child ended before reporting.
    const bool childWrote = read(ready[0], &done, 1) == 1;
    close(ready[0]);
    // SIGKILL cannot be caught, so no destructor runs and the database is never closed properly.
    kill(child, SIGKILL);
    int status = 0;
    // Waiting here makes sure that the child is gone, and its file locks with it, before the store
    // is reopened.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(childWrote) << "the child could not open or write its store";
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // A clean close would have folded the log into the database and removed it.
    EXPECT_TRUE(fs::exists(file().string() + "-wal"));

    Prefs prefs(log, dir.path());
    EXPECT_EQ(prefs.all(), (std::vector<std::pair<std::string, Value>>{{"coins", 121}, {"name", "Sara"}}));
    EXPECT_EQ(errorLines(log), "");
}

// --- Bad files ---

struct BadFileCase {
    const char* name;
    // Receives the full path of the store file and leaves something unusable there.
    std::function<void(const fs::path&)> make;
    const char* reason; // part of the log line
};

TEST_F(PrefsStore, UnusableFileIsMovedAsideAndAFreshStoreStarts) {
    // The first two rows are not SQLite files at all. The other three are valid databases whose
    // tables do not fit, so opening them succeeds and only a look at the tables and columns can
    // reject them.
    const std::vector<BadFileCase> cases = {
        {"text file", [](const fs::path& f) { writeFile(f, "coins=12\nname=Sara\n"); },
         "file is not a database"},
        {"random bytes", [](const fs::path& f) { writeFile(f, std::string(4096, '\x5a')); },
         "file is not a database"},
        {"table of another shape",
         [](const fs::path& f) { runSql(f, "CREATE TABLE prefs (name TEXT, amount INTEGER)"); },
         "columns (name, amount)"},
        {"key not the primary key",
         [](const fs::path& f) { runSql(f, "CREATE TABLE prefs (key TEXT, value)"); },
         "columns (key, value)"},
        {"another program's database",
         [](const fs::path& f) {
             runSql(f, "CREATE TABLE songs (title TEXT); INSERT INTO songs VALUES ('Rain')");
         },
         "it holds another program's tables (songs) and no prefs table"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // A separate folder per row keeps the count of moved files at exactly one.
        TempDir rowDir;
        const fs::path bad = rowDir.path() / Prefs::fileName;
        row.make(bad);
        // Taken before a store sees the file, to show later that moving it aside changed no byte.
        const std::string original = readFile(bad);
        Log rowLog;
        {
            Prefs prefs(rowLog, rowDir.path());
            EXPECT_TRUE(prefs.persistent());
            EXPECT_TRUE(prefs.all().empty());
            prefs.setInt("coins", 7);
        }
        const auto aside = asideFiles(rowDir.path());
        // An assertion and not an expectation, because aside[0] is read next.
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(readFile(aside[0]), original);
        ASSERT_EQ(rowLog.lines().size(), 1u);
        const LogLine& line = rowLog.lines()[0];
        EXPECT_TRUE(line.isError);
        EXPECT_NE(line.text.find(bad.string() + " is not a preferences store"), std::string::npos)
            << line.text;
        EXPECT_NE(line.text.find("moved it to " + aside[0].string()), std::string::npos) << line.text;
        EXPECT_NE(line.text.find(row.reason), std::string::npos) << line.text;

        // The replacement must be an ordinary store: it opens with the saved value and adds no
        // second log line.
        Prefs reopened(rowLog, rowDir.path());
        EXPECT_EQ(reopened.getInt("coins", 0), 7);
        EXPECT_EQ(rowLog.lines().size(), 1u) << errorLines(rowLog);
    }
}

TEST_F(PrefsStore, EachMovedAsideFileKeepsItsOwnName) {
    for (const char* contents : {"first broken file", "second broken file"}) {
        // On the second pass this overwrites the fresh store left by the first, so two bad files
        // are moved aside within the same folder. A reused name would lose the first one.
        writeFile(file(), std::string(contents) + std::string(1024, '!'));
        Prefs prefs(log, dir.path());
        EXPECT_TRUE(prefs.persistent());
    }
    std::vector<std::string> kept;
    // Six characters are enough to tell them apart: \"first \" with its space, and \"second\".
    for (const auto& path : asideFiles(dir.path()))
        kept.push_back(readFile(path).substr(0, 6));
    // Directory order is unspecified, so the list is sorted before it is compared.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<std::string>{"first ", "second"}));
}

TEST_F(PrefsStore, RowsThatAreNotInt32OrTextAreSkippedNotLost) {
    // The value column has no declared type, so SQLite keeps each value as given. 1099511627776 is
    // 2^40, far outside the 32-bit range in either direction.
    runSql(file(), "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL);"
                   "INSERT INTO prefs VALUES ('coins', 5), ('speed', 1.5), ('huge', 1099511627776),"
                   "('tiny', -1099511627776), ('blob', x'00');");
    {
        Prefs prefs(log, dir.path());
        EXPECT_EQ(prefs.all(), (std::vector<std::pair<std::string, Value>>{{"coins", 5}}));
        const std::string errors = errorLines(log);
        for (const char* key : {"'speed'", "'huge'", "'tiny'", "'blob'"})
            EXPECT_NE(errors.find(std::string("skipping key ") + key + " in " + file().string()),
                      std::string::npos)
                << errors;
        // Skipped rows can still be replaced or deleted by key, although all() does not list them.
        prefs.setInt("huge", 3);
        prefs.deleteKey("blob");
        prefs.deleteKey("tiny");
    }
    EXPECT_TRUE(asideFiles(dir.path()).empty());
    // Clears the messages of the first opening, so the exact comparison below sees only those of
    // the second.
    log.clear();
    Prefs reopened(log, dir.path());
    EXPECT_EQ(reopened.all(), (std::vector<std::pair<std::string, Value>>{{"coins", 5}, {"huge", 3}}));
    // Only 'speed' is reported now: it was never touched and is still in the file, while the other
    // three were replaced or deleted.
    EXPECT_EQ(errorLines(log), "prefs: skipping key 'speed' in " + file().string() +
                                   ": its value is neither a 32-bit integer nor text\n");
}

struct OpenFailureCase {
    const char* name;
    // Puts the obstacle in place and returns the folder to open, which may differ from the
    // temporary one.
    std::function<fs::path(const fs::path& tempDir)> dataDir; // made ready to fail
    const char* message;                                      // part of the log line
};

TEST_F(PrefsStore, StoreThatCannotOpenItsFileWorksInMemoryAndSaysWhy) {
    // The rows fail at successive stages: no folder to use, a folder that cannot be created
    // because a file has its name, and a database path that is itself a folder.
    const std::vector<OpenFailureCase> cases = {
        {"no folder known", [](const fs::path&) { return fs::path(); }, "no data folder"},
        {"data folder is a file",
         [](const fs::path& tmp) {
             writeFile(tmp / "taken", "x");
             return tmp / "taken";
         },
         "cannot create the data folder"},
        {"store path is a folder",
         [](const fs::path& tmp) {
             fs::create_directories(tmp / Prefs::fileName);
             return tmp;
         },
         "unable to open database file"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir rowDir;
        const fs::path dataDir = row.dataDir(rowDir.path());
        Log rowLog;
        Prefs prefs(rowLog, dataDir);
        EXPECT_FALSE(prefs.persistent());
        // Reads and writes must go on working for this run even though nothing can be saved.
        prefs.setString("name", "Sara");
        EXPECT_EQ(prefs.getString("name", ""), "Sara");

        ASSERT_EQ(rowLog.lines().size(), 1u);
        const LogLine& line = rowLog.lines()[0];
        EXPECT_TRUE(line.isError);
        EXPECT_NE(line.text.find(row.message), std::string::npos) << line.text;
        EXPECT_NE(line.text.find(dataDir.string()), std::string::npos) << line.text;
        EXPECT_NE(line.text.find("in memory only"), std::string::npos) << line.text;
        EXPECT_TRUE(asideFiles(rowDir.path()).empty()) << "a file it could not open is not its to move";
    }
}

// A read-only store: the stored values are there, one line says progress will not be kept, and
// the file stays exactly as it was. Checked in a child process that cannot write the file (as
// "nobody" when the tests run as root, who may write anything).
struct ReadOnlyCase {
    const char* name;
    fs::perms file;
    fs::perms folder;
};

TEST_F(PrefsStore, ReadOnlyStoreShowsWhatItHoldsAndKeepsItUnchanged) {
    using P = fs::perms;
    // In the second row the file itself stays readable and writable, but its folder does not allow
    // new entries, so SQLite cannot create the companion files it needs for writing.
    const ReadOnlyCase cases[] = {
        {"read-only file", P::owner_read | P::group_read | P::others_read, P::all},
        {"read-only folder", P::all & ~P::owner_exec & ~P::group_exec & ~P::others_exec,
         P::owner_read | P::owner_exec | P::group_read | P::group_exec | P::others_read | P::others_exec},
    };
    for (const ReadOnlyCase& row : cases) {
        SCOPED_TRACE(row.name);
        TempDir rowDir;
        {
            // Closed at the end of this scope, so the values are in the file before the
            // permissions are taken away.
            Prefs writer(log, rowDir.path());
            writer.setInt("best", 42);
            writer.setString("name", "Sara");
        }
        const fs::path store = rowDir.path() / Prefs::fileName;
        fs::permissions(store, row.file);
        fs::permissions(rowDir.path(), row.folder);
        const std::string before = readFile(store);
        // Runs inside the process that EXPECT_EXIT starts, so the dropped privileges and the exit
        // never reach the test program itself.
        const auto child = [&] {
            // The group has to change first, because a process that has given up root may no
            // longer change it. Exit code 3 keeps a failed switch apart from a failed check, which
            // gives 1.
            if (getuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
                std::_Exit(3);
            Log childLog;
            Prefs prefs(childLog, rowDir.path());
            // The new value counts in memory only: this store reads back 50, while the file must
            // still hold 42.
            prefs.setInt("best", 50);
            const bool ok =
                prefs.readOnly() && !prefs.persistent() && prefs.getString("name", "") == "Sara" &&
                prefs.getInt("best", 0) == 50 && childLog.lines().size() == 1 &&
                childLog.lines()[0].text.starts_with("prefs: " + store.string() + " is read-only (") &&
                childLog.lines()[0].text.ends_with(
                    "); the stored progress is shown, but progress made from now on will not be kept");
            // Printed to stderr so that the failure report of EXPECT_EXIT can show what the child
            // logged.
            if (!ok) std::fprintf(stderr, "%s", errorLines(childLog).c_str());
            std::_Exit(ok ? 0 : 1);
        };
        EXPECT_EXIT(child(), testing::ExitedWithCode(0), "");
        EXPECT_EQ(readFile(store), before) << "a read-only store is never written";
        // Without write permission on the folder, TempDir could not remove the store when the row
        // ends.
        fs::permissions(rowDir.path(), P::all);
        EXPECT_EQ(Prefs(log, rowDir.path()).getInt("best", 0), 42);
    }
}

TEST_F(PrefsStore, AWriteWaitsForAnotherGameThatIsWriting) {
    Prefs prefs(log, dir.path());
    prefs.setInt("games", 1);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock at once, and the insert stays uncommitted until the
    // thread ends the transaction.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO prefs VALUES ('tome', 5)", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    // The other game finishes its write a moment later, while this one waits on the lock.
    std::thread finisher([other] {
        // The pause must be long enough for setInt to meet the lock, yet shorter than the time the
        // store is willing to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    prefs.setInt("games", 2);
    // The thread uses the connection, so it has to finish before the connection is closed.
    finisher.join();
    sqlite3_close(other);
    EXPECT_EQ(errorLines(log), "");
    Prefs reopened(log, dir.path());
    EXPECT_EQ(reopened.getInt("games", 0), 2);
    // Both writes must survive: waiting may not overwrite or drop the other connection's row.
    EXPECT_EQ(reopened.getInt("tome", 0), 5);
}

TEST_F(PrefsStore, FailedWriteIsLoggedAndKeptForTheRun) {
    Prefs prefs(log, dir.path());
    prefs.setInt("coins", 1);

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    // The lock is released only after setInt returns on this same thread, so the store has to give
    // up waiting by itself.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    prefs.setInt("coins", 2);
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_EQ(prefs.getInt("coins", 0), 2);
    EXPECT_EQ(errorLines(log), "prefs: cannot save key 'coins' to " + file().string() +
                                   ": database is locked; the value is kept for this run only\n");
    // One failure must not switch saving off: with the lock gone, the next write reaches the file,
    // as a second store opened beside this one confirms.
    prefs.setInt("coins", 3);
    EXPECT_EQ(Prefs(log, dir.path()).getInt("coins", 0), 3);
}

// --- Where the store lives ---

struct DataDirCase {
    const char* name;
    // In the three variable fields null means unset, while an empty string means set to nothing;
    // the table tells the two apart.
    const char* throngDataDir;
    const char* xdgDataHome;
    const char* home;
    const char* expected;
};

// Environment variables belong to the whole process, so this fixture puts them back after each
// test to keep later tests unaffected.
class PrefsDataDir : public testing::Test {
protected:
    // Both SetUp and TearDown walk this list, so a variable that a test changes must be named here
    // to be restored.
    static constexpr const char* variables[] = {"THRONG_DATA_DIR", "XDG_DATA_HOME", "HOME"};

    void SetUp() override {
        for (const char* name : variables)
            if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    }
    // Unsetting everything first matters for variables that did not exist before the test: they
    // are not in saved_ and would otherwise keep the test's value.
    void TearDown() override {
        for (const char* name : variables)
            unsetenv(name);
        for (const auto& [name, value] : saved_)
            setenv(name.c_str(), value.c_str(), 1);
    }

private:
    // Holds copies, since the text returned by getenv may change once setenv is called.
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(PrefsDataDir, FollowsTheOverrideThenXdgThenHome) {
    // The rows step down the order of precedence. A relative XDG path is passed over, so \"xdg\"
    // falls through to the home folder, and with nothing set the result is an empty path.
    const DataDirCase cases[] = {
        {"override wins", "/games/throng", "/xdg", "/home/sara", "/games/throng"},
        {"xdg data home", nullptr, "/xdg", "/home/sara", "/xdg/throng"},
        {"home", nullptr, nullptr, "/home/sara", "/home/sara/.local/share/throng"},
        {"empty values count as unset", "", "", "/home/sara", "/home/sara/.local/share/throng"},
        {"relative xdg is ignored", nullptr, "xdg", "/home/sara", "/home/sara/.local/share/throng"},
        {"nothing set", nullptr, nullptr, nullptr, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row sets or unsets the three variables, so nothing carries over from the row
        // before.
        const std::pair<const char*, const char*> settings[] = {
            {"THRONG_DATA_DIR", row.throngDataDir}, {"XDG_DATA_HOME", row.xdgDataHome}, {"HOME", row.home}};
        for (const auto& [name, value] : settings) {
            if (value)
                setenv(name, value, 1);
            else
                unsetenv(name);
        }
        EXPECT_EQ(defaultDataDir(), fs::path(row.expected));
    }
}

} // namespace
} // namespace throng
