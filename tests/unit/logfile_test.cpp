// The log file: what reaches the disk and when, the menu's start and stop,
// the append start, and every failure (create, append, a full disk, a file
// deleted from under the log), with the message the error timer shows for
// those the log reports itself.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/ErrorDialogs.h"
#include "tests/support/Fixtures.h"

using namespace halvix;
using namespace halvix::test;
namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct LogFixture : ::testing::Test {
    TermFixture t;
    LogFile& log = t.term.log;
    fs::path dir;
    fs::path file;

    LogFixture()
    {
        char tmpl[] = "/tmp/halvix-log-XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir / "screen.log";
    }
    ~LogFixture() override { fs::remove_all(dir); }

    void Start(const std::string& answer)
    {
        t.dialogs.fileAnswers.push_back(answer);
        log.StartLog();
    }
    // What the error timer would show now.
    std::vector<std::string> ErrorsShown()
    {
        ErrorDialogs errors(t.term.link, t.dialogs, [] {}, [this] { return log.FileName(); });
        errors.ErrorTick();
        return t.dialogs.errors;
    }
};

struct ContentCase {
    const char* what;
    std::string received;
    std::string onDisk;   // while logging: everything up to the last CR
    std::string afterStop;
};

TEST_F(LogFixture, TheScreenTextReachesTheFileFlushedAtEveryCarriageReturn)
{
    const ContentCase cases[] = {
        {"a b c CR LF: the LF waits for the next flush", "abc\r\n", "abc\r", "abc\r\n"},
        {"a TAB is one TAB byte", "x\ty\r", "x\ty\r", "x\ty\r"},
        {"0x7F..0xFF shown, not logged", "A\x7f\x80\xb3\xff" "B\r", "AB\r", "AB\r"},
        {"BEL BS VT FF not logged", "1\a\b2\v3\f4\r", "1234\r", "1234\r"},
        {"an unknown escape sequence is logged without its ESC", "p\x1b[5zq\r", "p[5zq\r", "p[5zq\r"},
        {"a known one is not logged at all", "p\x1b[2Jq\x1b[1;1Hr\r", "pqr\r", "pqr\r"},
        {"graphics command lines are not logged", "g\x10" "PLOT 10,20\rh\r", "gh\r", "gh\r"},
        {"nothing flushed before the first CR", "no line end", "", "no line end"},
        {"line ends as sent: LF CR kept in order", "1\n\r2\n", "1\n\r", "1\n\r2\n"},
    };
    for (const ContentCase& c : cases) {
        Start(file.string());
        ASSERT_TRUE(log.LoggingOn()) << c.what;
        t.Feed(c.received);
        EXPECT_EQ(Slurp(file), c.onDisk) << c.what;
        log.StopLog();
        EXPECT_FALSE(log.LoggingOn()) << c.what;
        EXPECT_EQ(Slurp(file), c.afterStop) << c.what;
    }
    EXPECT_EQ(t.term.link.error.Peek().ErrorCode, LinkError::None);
}

// A log may be a FIFO that another program reads. With nobody reading it,
// starting fails at once with the create message (and Alt+L's append start
// fails too) instead of waiting for a reader; a reader that goes away
// stops logging with the write-failure message.
TEST_F(LogFixture, AFifoLogNeverWaitsForAReaderAndAReaderThatLeavesStopsLogging)
{
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Start(fifo.string());
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_FALSE(log.ReopenForAppend());
    EXPECT_FALSE(log.LoggingOn());
    const std::string name = fifo.string();
    EXPECT_EQ(ErrorsShown(), std::vector<std::string>{ErrorMessageText(LinkError::LogCreateFailed, "", {}, name)});
    t.dialogs.errors.clear();

    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    Start(fifo.string());
    ASSERT_TRUE(log.LoggingOn());
    t.Feed("one\r");
    char buf[64];
    EXPECT_EQ(std::string(buf, size_t(std::max<ssize_t>(0, ::read(reader, buf, sizeof buf)))), "one\r");
    ::close(reader);
    // The program ignores SIGPIPE, so the write fails with EPIPE.
    auto old = ::signal(SIGPIPE, SIG_IGN);
    t.Feed("two\r");
    ::signal(SIGPIPE, old);
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_EQ(ErrorsShown(), std::vector<std::string>{ErrorMessageText(LinkError::LogWriteFailed, "", {}, name)});
}

TEST_F(LogFixture, AFullBufferIsWrittenWithoutWaitingForACarriageReturn)
{
    Start(file.string());
    t.Feed(std::string(LogFile::kBufferSize, 'x'));
    EXPECT_EQ(fs::file_size(file), 0u);
    t.Feed("y");
    EXPECT_EQ(Slurp(file), std::string(LogFile::kBufferSize, 'x'));
    log.StopLog();
    EXPECT_EQ(fs::file_size(file), LogFile::kBufferSize + 1);
}

TEST_F(LogFixture, OfflineEchoIsLoggedAndLoggingGoesOnAcrossDisconnects)
{
    Start(file.string());
    uint8_t k = 'q';
    t.term.keyboard.KeyPress(k); // offline: echoed on the screen
    t.GoOnline();
    t.Feed("r\r");
    t.term.link.MarkOffline();
    t.Feed("s\r");
    log.StopLog();
    EXPECT_EQ(Slurp(file), "qr\rs\r");
}

TEST_F(LogFixture, StartAsksForAFileAndStartsItEmpty)
{
    // Cancelled: nothing changes, not even the remembered name.
    log.StartLog();
    ASSERT_EQ(t.dialogs.fileTitles, std::vector<std::string>{"Save File As"});
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_EQ(log.FileName(), "");

    std::ofstream(file) << "old contents\n";
    Start(file.string());
    EXPECT_TRUE(log.LoggingOn());
    EXPECT_EQ(log.FileName(), file.string());
    EXPECT_EQ(fs::file_size(file), 0u);
    t.Feed("new\r");
    log.StopLog();
    EXPECT_EQ(Slurp(file), "new\r");
    EXPECT_TRUE(ErrorsShown().empty());
}

TEST_F(LogFixture, TheAppendStartReopensTheLastFileAndAddsToIt)
{
    // Before any file was chosen it does nothing.
    EXPECT_FALSE(log.ReopenForAppend());
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_EQ(t.term.link.error.Peek().ErrorCode, LinkError::None);

    Start(file.string());
    t.Feed("one\r");
    log.StopLog();
    EXPECT_FALSE(log.LoggingOn());
    t.Feed("unlogged\r");
    EXPECT_TRUE(log.ReopenForAppend());
    EXPECT_TRUE(log.LoggingOn());
    t.Feed("two\r");
    log.StopLog();
    EXPECT_EQ(Slurp(file), "one\rtwo\r");
    EXPECT_EQ(t.dialogs.fileTitles.size(), 1u);
}

struct FailureCase {
    const char* what;
    int32_t code;
    std::string message; // after the frame's first "\r      "
};

TEST_F(LogFixture, FailuresToOpenAreReportedWithTheFileName)
{
    const std::string P = "      ";
    // A file that cannot be created: LogCreateFailed.
    const fs::path missing = dir / "no-such-dir" / "x.log";
    Start(missing.string());
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_EQ(ErrorsShown(), std::vector<std::string>{"\r      Could not create new Log File:      \r      " +
                                                     missing.string() + P + "\r"});

    // The chosen file gone before the append start: it fails, nothing is
    // created (the log key reports it as LinkError::LogAppendFailed).
    t.dialogs.errors.clear();
    Start(file.string());
    log.StopLog();
    fs::remove(file);
    EXPECT_FALSE(log.ReopenForAppend());
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_FALSE(fs::exists(file));
}

std::string WriteFailedText(const std::string& name)
{
    return "\r      Writing to the Log File failed, logging stopped:      \r      " + name + "      \r";
}

TEST_F(LogFixture, AWriteFailureStopsLoggingWithOneMessage)
{
    // A device that is always full.
    Start("/dev/full");
    ASSERT_TRUE(log.LoggingOn());
    t.Feed("abc");
    EXPECT_TRUE(log.LoggingOn()); // still buffered
    t.Feed("\r");
    EXPECT_FALSE(log.LoggingOn());
    t.Feed("more text\r");
    EXPECT_EQ(ErrorsShown(), std::vector<std::string>{WriteFailedText("/dev/full")});
    EXPECT_EQ(ErrorsShown().size(), 1u); // no second message
}

TEST_F(LogFixture, AFileDeletedFromUnderTheLogStopsItAtTheNextLine)
{
    Start(file.string());
    t.Feed("kept\r");
    fs::remove(file);
    t.Feed("lost\r");
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_EQ(ErrorsShown(), std::vector<std::string>{WriteFailedText(file.string())});
}

TEST_F(LogFixture, AFullDiskKeepsEverythingFlushedBeforeIt)
{
    // The file-size limit stands in for a full disk: writes past it fail
    // (EFBIG) instead of raising a signal.
    struct sigaction ignore {}, old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 1000;

    Start(file.string());
    const std::string first = std::string(600, 'a') + "\r";
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    t.Feed(first);
    const bool onAfterFirst = log.LoggingOn();
    t.Feed(std::string(600, 'b') + "\r");
    const bool onAfterSecond = log.LoggingOn();
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);

    EXPECT_TRUE(onAfterFirst);
    EXPECT_FALSE(onAfterSecond);
    const std::string disk = Slurp(file);
    ASSERT_GE(disk.size(), first.size());
    EXPECT_EQ(disk.substr(0, first.size()), first);
    EXPECT_EQ(ErrorsShown(), std::vector<std::string>{WriteFailedText(file.string())});
}

TEST_F(LogFixture, TheTerminalResetStopsLoggingAndFlushes)
{
    Start(file.string());
    t.Feed("line\r\n");
    t.term.ResetTerminal(1); // the lighter reset leaves it on
    EXPECT_TRUE(log.LoggingOn());
    t.term.ResetTerminal(0);
    EXPECT_FALSE(log.LoggingOn());
    EXPECT_EQ(Slurp(file), "line\r\n");
    EXPECT_EQ(t.term.link.error.Peek().ErrorCode, LinkError::None);
}

} // namespace

namespace {

// Sets TZ for the life of the object.
struct ZoneScope {
    explicit ZoneScope(const char* tz)
    {
        if (const char* old = std::getenv("TZ"))
            saved = old, had = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneScope()
    {
        had ? setenv("TZ", saved.c_str(), 1) : unsetenv("TZ");
        tzset();
    }
    std::string saved;
    bool had = false;
};

} // namespace

// Time-stamped lines: each line begins with the local time of its first
// byte; the bytes after the stamps are exactly what the plain log holds.
TEST_F(LogFixture, TimeStampedLinesBeginWithTheTimeOfTheirFirstByte)
{
    const ZoneScope utc("UTC0");
    const int64_t t0 = 1'800'018'245'067; // 2027-01-15 13:04:05.067 UTC
    struct Chunk {
        int64_t at;
        std::string bytes;
    };
    const std::vector<Chunk> chunks = {
        {t0, "boot\r\n"},
        {t0 + 5, "two "},           // a line's time is its first byte's
        {t0 + 1000, "halves\r\n\r\n"}, // an empty line has one too
        {t0 + 60'000, "\x1b[31mred\x1b[0m\tTAB\r\nno end"},
        {t0 + 61'000, " yet"},
    };
    std::string plain, stamped;
    for (const bool stamps : {false, true}) {
        log.SetStamps(stamps);
        Start(file.string());
        for (const Chunk& c : chunks) {
            t.term.text.SetNow(c.at);
            t.Feed(c.bytes);
        }
        log.StopLog();
        (stamps ? stamped : plain) = Slurp(file);
    }
    EXPECT_EQ(plain, "boot\r\ntwo halves\r\n\r\nred\tTAB\r\nno end yet");
    EXPECT_EQ(stamped, "[2027-01-15 13:04:05.067] boot\r\n"
                       "[2027-01-15 13:04:05.072] two halves\r\n"
                       "[2027-01-15 13:04:06.067] \r\n"
                       "[2027-01-15 13:05:05.067] red\tTAB\r\n"
                       "[2027-01-15 13:05:05.067] no end yet");
}

// Off (the default) the file is byte for byte as it always was, and a log
// started mid-line is stamped from its first byte.
TEST_F(LogFixture, StampsAreOffByDefaultAndStartWithTheFile)
{
    const ZoneScope utc("UTC0");
    EXPECT_FALSE(log.Stamps());
    t.Feed("before the log, no line end");
    log.SetStamps(true);
    t.term.text.SetNow(86'400'000);
    Start(file.string());
    t.Feed("mid\r\n");
    log.StopLog();
    EXPECT_EQ(Slurp(file), "[1970-01-02 00:00:00.000] mid\r\n");
}
