// Files a user, a dialog or the settings name: every reader takes only a
// regular file, and none of them waits on a FIFO, a terminal or a device.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/PaletteFile.h"
#include "app/Settings.h"
#include "platform/Dialogs.h"
#include "platform/UserFiles.h"
#include "tests/support/ScriptedDialogs.h"
#include "transfer/Paste.h"
#include "transfer/TextFile.h"

using namespace halvix;
namespace fs = std::filesystem;

namespace {

struct UserFiles : ::testing::Test {
    fs::path dir;
    UserFiles()
    {
        char tmpl[] = "/tmp/halvix-files-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~UserFiles() override { fs::remove_all(dir); }
    std::string Make(const char* name, const std::string& content)
    {
        const fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
};

TEST_F(UserFiles, OnlyARegularFileIsReadAndNothingWaitsForAWriter)
{
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string regular = Make("plain", "abc\n");
    const struct Case {
        std::string path;
        bool read;
    } cases[] = {
        {regular, true},
        {fifo, false},
        {dir.string(), false},
        {"/dev/null", false},
        {"/dev/zero", false}, // a device that never ends
        {(dir / "missing").string(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string out = "stale";
        EXPECT_EQ(ReadRegularFile(c.path, out), c.read);
        EXPECT_EQ(out, c.read ? "abc\n" : "");
        EXPECT_EQ(ReadTextFile(c.path, out, ByteOrderMark::Keep), c.read);
        EXPECT_EQ(ReadTextFile(c.path, out, ByteOrderMark::Drop, kMaxPasteFile), c.read);
        PortSettings port;
        QFont font;
        Palette palette;
        ColourMenuChecks checks;
        int32_t fg = 0, volume = 0;
        SettingsTargets t{port, font, palette, fg, checks, volume};
        EXPECT_FALSE(LoadSettings(c.path, t));
    }
    // A palette file that is not a regular file is reported, at once.
    ScriptedDialogs dialogs;
    Palette palette;
    EXPECT_FALSE(LoadPaletteFile(fifo, palette, dialogs));
    EXPECT_EQ(dialogs.messages, std::vector<std::string>{kPaletteFileError});
}

TEST_F(UserFiles, ALimitRefusesALongerFileOrReadsOnlyItsStart)
{
    const std::string path = Make("long", std::string(100, 'x'));
    std::string out;
    EXPECT_FALSE(ReadRegularFile(path, out, 99));
    EXPECT_EQ(out, "");
    EXPECT_TRUE(ReadRegularFile(path, out, 100));
    EXPECT_EQ(out.size(), 100u);
    EXPECT_TRUE(ReadRegularFile(path, out, 30, Oversize::ReadTheStart));
    EXPECT_EQ(out, std::string(30, 'x'));
}

TEST_F(UserFiles, WritingToAFifoFailsAtOnceWithoutAReaderAndBlocksWithOne)
{
    const std::string fifo = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    errno = 0;
    EXPECT_EQ(OpenForWriting(fifo, 0), -1);
    EXPECT_EQ(errno, ENXIO);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int fd = OpenForWriting(fifo, 0);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "writes block, as on any log";
    ::close(fd);
    ::close(reader);
    const std::string created = (dir / "new.log").string();
    const int nf = OpenForWriting(created, O_CREAT | O_TRUNC);
    ASSERT_GE(nf, 0);
    ::close(nf);
    EXPECT_TRUE(fs::is_regular_file(created));
}

// A save replaces the regular file at the end of any links, and is told
// what it must not replace: the kind decides, the path says where.
TEST_F(UserFiles, ASaveFollowsLinksToTheFileAtTheirEnd)
{
    using K = SaveTarget::Kind;
    const std::string d = dir.string();
    fs::create_directory(dir / "keep");
    const std::string real = Make("keep/real.txt", "x");
    ASSERT_EQ(::mkfifo((d + "/fifo").c_str(), 0600), 0);
    const struct LinkAt {
        const char* at;
        const char* to;
    } links[] = {
        {"abs", nullptr}, // to real, by its absolute name
        {"keep/inner", "real.txt"},
        {"outer", "keep/inner"},
        {"dangling", "keep/later.txt"},
        {"nowhere", "gone/later.txt"},
        {"loop1", "loop2"},
        {"loop2", "loop1"},
        {"tofifo", "fifo"},
        {"tonull", "/dev/null"},
        {"tokeep", "keep"},
    };
    for (const LinkAt& l : links)
        ASSERT_EQ(::symlink(l.to ? l.to : real.c_str(), (d + "/" + l.at).c_str()), 0) << l.at;
    const struct Case {
        std::string path;
        K kind;
        std::string target;
        int error = 0;
    } cases[] = {
        {d + "/new.txt", K::Missing, d + "/new.txt"},
        {real, K::Regular, real},
        {d + "/abs", K::Regular, real},
        {d + "/outer", K::Regular, real}, // a chain, each relative to its own folder
        {d + "/dangling", K::Missing, d + "/keep/later.txt"},
        {d + "/nowhere", K::Missing, d + "/gone/later.txt"}, // the save will say the folder is missing
        {d + "/loop1", K::Unreachable, "", ELOOP},
        {d + "/fifo", K::Other, d + "/fifo"},
        {d + "/tofifo", K::Other, d + "/fifo"},
        {"/dev/null", K::Other, "/dev/null"},
        {d + "/tonull", K::Other, "/dev/null"},
        {d + "/keep", K::Other, d + "/keep"},
        {d + "/tokeep", K::Other, d + "/keep"},
        {real + "/x", K::Missing, real + "/x"}, // through a file: the save will say so
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const SaveTarget t = ResolveSaveTarget(c.path);
        EXPECT_EQ(t.kind, c.kind);
        if (c.kind != K::Unreachable) {
            EXPECT_EQ(t.path, c.target);
        }
        EXPECT_EQ(t.error, c.error);
    }
}

} // namespace
