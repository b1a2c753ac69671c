// The capture view over the history, in the main window offscreen: it opens
// at the bottom with the history above the screen; find, save and the
// times margin work from the keys, the margin is never copied, and nothing
// typed reaches the device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "app/MainWindow.h"
#include "tests/support/Fixtures.h"
#include "transfer/CaptureView.h"

using namespace halvix;
namespace fs = std::filesystem;

namespace {

struct CaptureFixture : test::WindowFixture {
    CaptureFixture()
    {
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        std::string s;
        for (int n = 1; n <= 100; ++n)
            s += "line " + std::to_string(n) + "\r\n";
        Feed(s);
        GoOnline();
        window->OpenCaptureView();
        view = window->captureView;
    }
    ~CaptureFixture() override { term().link.MarkOffline(); }
    // A key pressed and released on the widget that has it.
    void Key(QWidget* to, Qt::Key k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {})
    {
        QKeyEvent down(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(to, &down);
        QKeyEvent up(QEvent::KeyRelease, k, mods, text);
        QApplication::sendEvent(to, &up);
    }
    std::string Selected() const { return view->textCursor().selectedText().toStdString(); }
    int SelectedLine() const { return view->textCursor().block().blockNumber() + 1; }
    CaptureEdit* view = nullptr;
};

TEST_F(CaptureFixture, OpensAtTheBottomWithTheHistoryAboveTheScreen)
{
    ASSERT_FALSE(view->isHidden());
    // 100 lines and the empty row the cursor is on: 77 left the screen.
    std::string expected;
    for (int n = 1; n <= 100; ++n)
        expected += "line " + std::to_string(n) + "\n";
    EXPECT_EQ(view->toPlainText().toStdString(), expected);
    EXPECT_EQ(term().history.Size(), 77u);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_GT(view->verticalScrollBar()->maximum(), 0);

    // PgUp, Ctrl+Home, Ctrl+End scroll; nothing is sent.
    Key(view, Qt::Key_PageUp);
    EXPECT_LT(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    Key(view, Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    Key(view, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
    EXPECT_EQ(Sent(), "");
}

TEST_F(CaptureFixture, FindSelectsMatchesForwardBackwardAndSaysNotFound)
{
    Key(view, Qt::Key_F, Qt::ControlModifier, QStringLiteral("\x06"));
    ASSERT_TRUE(view->FindBarOpen());
    QLineEdit* field = view->findField();
    QTest::keyClicks(field, QStringLiteral("LINE 9"));
    EXPECT_EQ(Selected(), "line 9");
    EXPECT_EQ(SelectedLine(), 9);
    Key(field, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(SelectedLine(), 90);
    Key(field, Qt::Key_F3);
    EXPECT_EQ(SelectedLine(), 91);
    Key(field, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(SelectedLine(), 90);
    // Match case: "LINE 9" is nowhere.
    view->matchCaseBox()->setChecked(true);
    EXPECT_EQ(view->findStatus()->text(), "not found");
    view->matchCaseBox()->setChecked(false);
    EXPECT_EQ(view->findStatus()->text(), "");
    // Backward from line 9 wraps to the last match.
    QTest::keyClicks(field, QStringLiteral("9"));
    EXPECT_EQ(SelectedLine(), 99);
    Key(field, Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(SelectedLine(), 99);
    // Esc closes the bar only; the view stays, and nothing was sent.
    Key(field, Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
    EXPECT_FALSE(view->FindBarOpen());
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(Selected(), "line 99");
    EXPECT_EQ(Sent(), "");
}

TEST_F(CaptureFixture, SaveWritesTheTextAndTimesAreNeverCopied)
{
    char tmpl[] = "/tmp/halvix-capture-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    const std::string text = view->toPlainText().toStdString();

    dialogs.fileAnswers.push_back((dir / "saved.txt").string());
    Key(view, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
    std::ifstream in(dir / "saved.txt", std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), text + "\n");
    EXPECT_FALSE(view->isHidden());

    // A failed save says why.
    dialogs.fileAnswers.push_back((dir / "no" / "such" / "x.txt").string());
    Key(view, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_NE(dialogs.messages[0].find("could not save"), std::string::npos);

    // The times margin shows; the text and what is copied stay the same.
    Key(view, Qt::Key_T, Qt::ControlModifier, QStringLiteral("\x14"));
    EXPECT_TRUE(view->TimesShown());
    EXPECT_GT(view->viewport()->x(), 0);
    EXPECT_EQ(view->toPlainText().toStdString(), text);
    QApplication::clipboard()->clear();
    Key(view, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    Key(view, Qt::Key_C, Qt::ControlModifier, QStringLiteral("\x03"));
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text);
    Key(view, Qt::Key_T, Qt::ControlModifier, QStringLiteral("\x14"));
    EXPECT_FALSE(view->TimesShown());
    EXPECT_EQ(Sent(), "");
    fs::remove_all(dir);
}

namespace {

// What is below root, as lstat sees it (links are not followed): a save may
// add or rewrite the one file it writes and must leave everything else. A
// file holding saved shows as "saved".
std::map<std::string, std::string> Tree(const fs::path& root, const std::string& saved)
{
    std::map<std::string, std::string> out;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0)
            continue;
        std::string what;
        if (S_ISLNK(st.st_mode)) {
            what = "link to " + fs::read_symlink(e.path()).string();
        } else if (S_ISREG(st.st_mode)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            char mode[16];
            std::snprintf(mode, sizeof mode, "file %03o", unsigned(st.st_mode & 0777));
            what = mode + (": " + (text.str() == saved ? "saved" : text.str()));
        } else {
            what = S_ISFIFO(st.st_mode) ? "fifo" : S_ISCHR(st.st_mode) ? "char device" : S_ISDIR(st.st_mode) ? "folder" : "other";
        }
        out[e.path().lexically_relative(root).string()] = what;
    }
    return out;
}

std::string Replace(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// A null device of our own, the same as /dev/null: a save that wrongly
// replaced it would, as root, take the machine's /dev/null with it. Without
// the right to make one, /dev/null itself (then /dev may not be written).
std::string NullDevice(const fs::path& dir)
{
    const fs::path node = dir / "null";
    return ::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? node.string() : "/dev/null";
}

struct SaveCase {
    const char* what;
    // Lays out the folder; returns the name picked in the save dialog.
    std::function<std::string(const fs::path& dir, std::vector<int>& readers)> make;
    const char* written; // the file in the folder that gets the text; nullptr: refused
    // The message's second line when refused: {dir} is the folder, {null}
    // the null device.
    const char* why = "";
};

std::string Make(const fs::path& p, const std::string& text, mode_t mode = 0644)
{
    std::ofstream(p, std::ios::binary) << text;
    ::chmod(p.c_str(), mode);
    return p.string();
}

std::string Link(const fs::path& at, const std::string& to)
{
    EXPECT_EQ(::symlink(to.c_str(), at.c_str()), 0) << at;
    return at.string();
}

std::string Fifo(const fs::path& at)
{
    EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0) << at;
    return at.string();
}

} // namespace

// Ctrl+S replaces a regular file, through any links to it (they stay links),
// and refuses anything else with a message naming the file, replacing
// nothing: a FIFO's reader gets no file in its place, a device stays a
// device, and a save never waits for a reader.
TEST_F(CaptureFixture, SaveFollowsLinksToAFileAndRefusesWhatIsNoFile)
{
    const SaveCase cases[] = {
        {"a new file", [](const fs::path& d, auto&) { return (d / "new.txt").string(); }, "new.txt"},
        {"a file", [](const fs::path& d, auto&) { return Make(d / "old.txt", "old\n", 0600); }, "old.txt"},
        {"a link to a file in another folder",
         [](const fs::path& d, auto&) {
             fs::create_directory(d / "keep");
             Make(d / "keep" / "real.txt", "old\n", 0600);
             return Link(d / "link.txt", (d / "keep" / "real.txt").string());
         },
         "keep/real.txt"},
        {"a chain of relative links",
         [](const fs::path& d, auto&) {
             fs::create_directory(d / "keep");
             Make(d / "keep" / "real.txt", "old\n");
             Link(d / "keep" / "inner", "real.txt");
             return Link(d / "outer", "keep/inner");
         },
         "keep/real.txt"},
        {"a dangling link into a folder that is there",
         [](const fs::path& d, auto&) {
             fs::create_directory(d / "keep");
             return Link(d / "link.txt", "keep/later.txt");
         },
         "keep/later.txt"},
        {"a dangling link into a folder that is not",
         [](const fs::path& d, auto&) { return Link(d / "link.txt", "gone/later.txt"); }, nullptr,
         "No such file or directory"},
        {"a loop of links",
         [](const fs::path& d, auto&) {
             Link(d / "b", "a");
             return Link(d / "a", "b");
         },
         nullptr, "Too many levels of symbolic links"},
        {"a FIFO with a reader",
         [](const fs::path& d, std::vector<int>& readers) {
             const std::string fifo = Fifo(d / "fifo");
             readers.push_back(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
             return fifo;
         },
         nullptr, "not a regular file"},
        {"a FIFO nobody reads", [](const fs::path& d, auto&) { return Fifo(d / "fifo"); }, nullptr,
         "not a regular file"},
        {"a link to a FIFO with a reader",
         [](const fs::path& d, std::vector<int>& readers) {
             readers.push_back(::open(Fifo(d / "fifo").c_str(), O_RDONLY | O_NONBLOCK));
             return Link(d / "link", "fifo");
         },
         nullptr, "{dir}/fifo is not a regular file"},
        {"the null device", [](const fs::path& d, auto&) { return NullDevice(d); }, nullptr, "not a regular file"},
        {"a link to the null device", [](const fs::path& d, auto&) { return Link(d / "link", NullDevice(d)); },
         nullptr, "{null} is not a regular file"},
        {"a folder",
         [](const fs::path& d, auto&) {
             fs::create_directory(d / "sub");
             return (d / "sub").string();
         },
         nullptr, "not a regular file"},
    };
    const std::string text = view->toPlainText().toStdString();
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.what);
        char tmpl[] = "/tmp/halvix-capture-XXXXXX";
        const fs::path dir = mkdtemp(tmpl);
        std::vector<int> readers;
        const std::string chosen = c.make(dir, readers);
        const std::string null = fs::exists(dir / "null") ? (dir / "null").string() : "/dev/null";
        std::map<std::string, std::string> want = Tree(dir, text + "\n");
        if (c.written) {
            const std::string old = want[c.written];
            want[c.written] = (old.empty() ? "new file" : old.substr(0, old.find(':'))) + ": saved";
        }
        dialogs.messages.clear();
        dialogs.fileAnswers.push_back(chosen);
        Key(view, Qt::Key_S, Qt::ControlModifier, QStringLiteral("\x13"));

        std::map<std::string, std::string> got = Tree(dir, text + "\n");
        if (c.written && want[c.written] == "new file: saved" && got[c.written].rfind("file ", 0) == 0)
            got[c.written] = "new file" + got[c.written].substr(got[c.written].find(':')); // any mode the umask gives
        EXPECT_EQ(got, want);
        if (c.written) {
            EXPECT_EQ(dialogs.messages, std::vector<std::string>{});
        } else {
            const std::string why = Replace(Replace(c.why, "{dir}", dir.string()), "{null}", null);
            EXPECT_EQ(dialogs.messages, std::vector<std::string>{"\r      could not save " + chosen + "\r      " + why + "      \r"});
        }
        for (int fd : readers) {
            char b = 0;
            EXPECT_LE(::read(fd, &b, 1), 0) << "the reader got something";
            ::close(fd);
        }
        EXPECT_FALSE(view->isHidden());
        fs::remove_all(dir);
    }
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(CaptureFixture, ClearHistoryFromTheMenuLeavesTheScreen)
{
    window->CloseCaptureView();
    EXPECT_EQ(window->clearHistoryItem->text(), "clear history");
    const QList<QAction*> items = window->clearResetMenu->actions();
    EXPECT_EQ(items.indexOf(window->clearHistoryItem), items.indexOf(window->resetTerminalItem) + 1);
    window->clearHistoryItem->trigger();
    EXPECT_EQ(term().history.Size(), 0u);
    window->OpenCaptureView();
    EXPECT_EQ(view->toPlainText().toStdString(), CaptureText(term().text));
}

TEST_F(CaptureFixture, TheLogTimesItemSwitchesTheStamps)
{
    EXPECT_FALSE(window->logTimesItem->isChecked());
    EXPECT_FALSE(term().log.Stamps());
    window->logTimesItem->trigger();
    EXPECT_TRUE(term().log.Stamps());
    window->logTimesItem->trigger();
    EXPECT_FALSE(term().log.Stamps());
}

} // namespace
