/*
 * Drains a link's send queue into a string, trims screen rows for comparison and builds a main
 * window around the fixture's fakes.
 */
#include "tests/support/Fixtures.h"

namespace halvix::test {

std::string TermFixture::RowTrim(int row) const
{
    std::string s = Row(row);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string TermFixture::Sent() { return TakeSent(term.link); }

std::string TakeSent(Link& link)
{
    std::string out;
    uint8_t block[250];
    size_t n;
    // Each round takes at most one block, so 600 queued bytes need at least three.
    while ((n = link.PeekTx(block, sizeof block)) > 0) {
        out.append(reinterpret_cast<const char*>(block), n);
        link.AdvanceTx(n);
    }
    return out;
}

std::unique_ptr<MainWindow> WindowFixture::StartWindow(const std::function<void(MainWindow::Options&)>& adjust)
{
    MainWindow::Options o;
    o.dialogs = &dialogs;
    o.console = &console;
    o.startThreads = false;
    // An empty std::function would throw if called.
    if (adjust)
        adjust(o);
    return std::make_unique<MainWindow>(clock, o);
}

} // namespace halvix::test
