// The throng-server program and what the service keeps across starts.

#include "server/database.h"
#include "server/storage.h"
#include "support/service_fixture.h"

#include <fcntl.h>
#include <regex>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace throng::server::testing {
namespace {

// throng-server as a child process, its standard error read through a pipe.
class Program {
public:
    explicit Program(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            // The duplicate made here keeps the pipe's write end open as standard error, so both
            // original descriptors can be closed before the program starts.
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv{const_cast<char*>(THRONG_SERVER_EXE)};
            for (const auto& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            // execv takes a list of C strings that ends in a null pointer, with the program's own
            // path as the first entry.
            argv.push_back(nullptr);
            execv(THRONG_SERVER_EXE, argv.data());
            // Reached only when execv fails. _exit leaves at once, so the child never runs the
            // test program's own exit handlers, and 127 shows up as the exit code in wait().
            _exit(127);
        }
        // The parent must give up its copy of the write end. While any copy is open, read() waits
        // for more instead of reporting the end, and waitFor() would hang on a program that has
        // died.
        close(fds[1]);
        stderr_ = fds[0];
    }
    ~Program() {
        // A child already collected by wait() must not be signalled, because the system may have
        // given its process id to another process.
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(stderr_);
    }

    // Reads standard error until a line matches; the whole match's first group, or "".
    std::string waitFor(const std::regex& pattern) {
        // The search covers everything read so far before it reads again, so a line that came in
        // with an earlier chunk matches at once. The loop gives up with "" when the pipe ends.
        for (;;) {
            std::smatch match;
            if (std::regex_search(output_, match, pattern)) return match[1];
            if (!readMore()) return "";
        }
    }
    int signalAndWait(int signal) {
        kill(pid_, signal);
        return wait();
    }
    // Gives the exit code, or 128 plus the signal number for a child killed by a signal: an
    // unhandled SIGTERM (15) gives 143, so a test that expects 0 proves an orderly stop.
    int wait() {
        int status = 0;
        waitpid(pid_, &status, 0);
        exited_ = true;
        // Takes in what is still in the pipe after the exit, so that output() also holds the last
        // lines.
        while (readMore()) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& output() const { return output_; }

private:
    bool readMore() {
        char buffer[4096];
        ssize_t n = read(stderr_, buffer, sizeof buffer);
        // Zero is the end of the pipe and a negative value is an error; callers treat both as
        // nothing more to read.
        if (n <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int stderr_ = -1;
    bool exited_ = false;
    std::string output_;
};

class ServerProgram : public ServiceTest {};
THRONG_SERVER_SUITE(ServerProgram);

TEST_P(ServerProgram, AnswersAndStopsCleanlyOnSigtermWithoutLoggingSecrets) {
    service_.reset(); // the program opens the database itself
    std::string database = database_->url();
    std::string password = "hunter2-not-for-logs";
    // An ampersand is enough, since ScratchDatabase has already put a query string on the
    // PostgreSQL URL.
    if (GetParam() == "postgresql") {
        // The test cluster trusts local connections, so the password is sent but not needed.
        database += "&password=" + password;
    }
    // Port 0 lets the system choose a free port; the real number is read back from the listening
    // line.
    Program program({"--db", database, "--listen", "127.0.0.1:0", "--threads", "4"});
    std::string port = program.waitFor(std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"));
    // This has to stop the test, because std::stoi throws on an empty string.
    ASSERT_FALSE(port.empty()) << program.output();

    Caller http(std::stoi(port));
    EXPECT_EQ(http.get("/v1/health").status, 200);
    json login = http.login(deviceId(70));
    std::string token = login["token"];
    EXPECT_EQ(http.submitScore(token, 3, 1), 200);
    EXPECT_EQ(http.rename(token, "Roya"), 200);

    // signalAndWait() also drains the pipe, so the searches below cover the shutdown messages too.
    EXPECT_EQ(program.signalAndWait(SIGTERM), 0) << program.output();
    EXPECT_NE(program.output().find("stopping (SIGTERM)"), std::string::npos) << program.output();
    for (const std::string& secret : {token, deviceId(70), password})
        EXPECT_EQ(program.output().find(secret), std::string::npos) << program.output();

    // The data outlives the process.
    restart(defaults());
    json again = caller().login(deviceId(70));
    EXPECT_EQ(again["displayName"], "Roya");
    EXPECT_EQ(caller().own(again["token"], again["playerId"])[0]["SCORE"], 3);
}

TEST(ServerFlags, RefusesBadFlagsAndDatabases) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        // Bad flags end with 2, while a database that cannot be opened ends with 1.
        int exit;
        const char* says;
    };
    const Case cases[] = {
        {"unknown flag", {"--colour", "red"}, 2, "unknown flag --colour"},
        {"flag without value", {"--db"}, 2, "--db needs a value"},
        {"listen without port", {"--listen", "127.0.0.1"}, 2, "HOST:PORT"},
        {"port out of range", {"--listen", "127.0.0.1:70000"}, 2, "from 0 to 65535"},
        {"threads not a number", {"--threads", "many"}, 2, "--threads takes a number"},
        {"unknown database kind",
         {"--db", "mysql://x", "--listen", "127.0.0.1:0"},
         1,
         "give sqlite:PATH or a postgresql:// URL"},
        {"SQLite file in a missing folder",
         {"--db", "sqlite:/nonexistent-folder/x.db", "--listen", "127.0.0.1:0"},
         1,
         "cannot open SQLite database"},
    };
    for (const Case& c : cases) {
        Program program(c.args);
        // No signal is sent: the program has to end by itself, and wait() has to come first so
        // that the output is complete.
        EXPECT_EQ(program.wait(), c.exit) << c.name << ": " << program.output();
        EXPECT_NE(program.output().find(c.says), std::string::npos) << c.name << ": " << program.output();
    }
}

TEST_P(ServerProgram, MigratesOnceAndRefusesANewerSchema) {
    std::string token = caller().login(deviceId(71))["token"];
    ASSERT_EQ(caller().rename(token, "Shirin"), 200);
    service_.reset();
    {
        auto pool = ConnectionPool::open(database_->url(), 1);
        auto db = pool->acquire();
        SqlResult versions = db->run("SELECT version FROM schema_version ORDER BY version");
        // With one row for each version, both the row count and the highest number equal
        // schemaVersion(): three versions would give three rows, the last holding 3.
        ASSERT_EQ(versions.rows.size(), static_cast<std::size_t>(Storage::schemaVersion()));
        EXPECT_EQ(versions.integer(versions.rows.size() - 1, 0), Storage::schemaVersion());
    }
    restart(defaults()); // a second start changes nothing
    EXPECT_EQ(caller().login(deviceId(71))["displayName"], "Shirin");
    service_.reset();
    {
        auto pool = ConnectionPool::open(database_->url(), 1);
        // One version above what this build knows makes the database look as if a later release
        // had migrated it.
        pool->acquire()->run("INSERT INTO schema_version (version) VALUES ($1)",
                             {std::int64_t{Storage::schemaVersion() + 1}});
    }
    // restart() drops the old service before it starts the next, so the expected throw leaves
    // service_ empty and TearDown has nothing to stop.
    try {
        restart(defaults());
        ADD_FAILURE() << "a schema newer than the service started";
    } catch (const StartError& error) {
        EXPECT_NE(std::string(error.what()).find("run a newer throng-server"), std::string::npos)
            << error.what();
    }
}

TEST(ServerPort, ATakenPortIsAClearStartError) {
    ScratchDatabase database("sqlite");
    Options options;
    options.database = database.url();
    // The first service must stay alive to hold its port. It is declared after the database, so it
    // is destroyed before the scratch file is removed.
    auto first = Service::start(options);
    options.port = first->port();
    try {
        Service::start(options);
        ADD_FAILURE() << "two services bound one port";
    } catch (const StartError& error) {
        EXPECT_NE(std::string(error.what()).find("the port is taken"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace throng::server::testing
