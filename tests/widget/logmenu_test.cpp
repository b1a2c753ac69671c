// The log items of the main window's popup menu and the log at shut-down.
#include <gtest/gtest.h>

#include <QTest>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/MainWindow.h"
#include "tests/support/Fixtures.h"

using namespace halvix;
namespace fs = std::filesystem;

namespace {

// Runs the log through the popup menu's actions and compares the file on disk with the text fed
// in. Each test has its own temporary directory, and the file dialog takes its answer from a queue
// that must be filled before the start item is triggered.
struct LogMenuFixture : test::WindowFixture {
    fs::path dir;
    fs::path file;
    LogMenuFixture()
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/halvix-logmenu-XXXXXX";
        dir = mkdtemp(tmpl);
        file = dir / "session.txt";
    }
    ~LogMenuFixture() override { fs::remove_all(dir); }
    // Opens the file anew on each call, so it sees only what has left the log's own buffer. Binary
    // mode keeps "\r\n" as it is, and a file that does not exist reads as an empty string.
    std::string Disk()
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(LogMenuFixture, TheMenuOffersStartWhileOffAndStopWhileOn)
{
    window->PreparePopupMenu();
    EXPECT_TRUE(window->startLogItem->isVisible());
    EXPECT_FALSE(window->stopLogItem->isVisible());
    EXPECT_EQ(window->startLogItem->text(), "LOG to file");
    EXPECT_EQ(window->stopLogItem->text(), "STOP logging");

    dialogs.fileAnswers.push_back(file.string());
    window->startLogItem->trigger();
    EXPECT_EQ(dialogs.fileTitles, std::vector<std::string>{"Save File As"});
    EXPECT_TRUE(term().log.LoggingOn());
    // The items change only when the menu is prepared again, not at the moment logging starts.
    window->PreparePopupMenu();
    EXPECT_FALSE(window->startLogItem->isVisible());
    EXPECT_TRUE(window->stopLogItem->isVisible());

    Feed("hello\r\n");
    window->stopLogItem->trigger();
    EXPECT_FALSE(term().log.LoggingOn());
    EXPECT_EQ(Disk(), "hello\r\n");
}

TEST_F(LogMenuFixture, ClosingTheWindowWritesWhatIsBufferedAndClosesTheLog)
{
    dialogs.fileAnswers.push_back(file.string());
    window->startLogItem->trigger();
    // The second line has no line end, so a log that wrote only whole lines would lose
    // "unfinished".
    Feed("last line\r\nunfinished");
    window->Shutdown();
    EXPECT_FALSE(term().log.LoggingOn());
    EXPECT_EQ(Disk(), "last line\r\nunfinished");
}

TEST_F(LogMenuFixture, TheErrorTimerNamesTheLogFile)
{
    // The "missing" directory is never created, so the log file cannot be opened.
    dialogs.fileAnswers.push_back((dir / "missing" / "x.log").string());
    window->startLogItem->trigger();
    window->ApplicationActivated();
    clock.Advance(300);
    // Activation starts the error timer, a real Qt timer that needs the event loop to run; moving
    // the test clock alone would not fire it.
    QTest::qWait(400);
    ASSERT_EQ(dialogs.errors.size(), 1u);
    EXPECT_NE(dialogs.errors[0].find((dir / "missing" / "x.log").string()), std::string::npos);
}

} // namespace
