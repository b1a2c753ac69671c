#include "tests/support/Fixtures.h"

namespace halvix::test {

std::string TermFixture::RowTrim(int row) const
{
    std::string s = Row(row);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string TermFixture::Sent()
{
    std::string out;
    uint8_t block[250];
    size_t n;
    while ((n = term.link.PeekTx(block, sizeof block)) > 0) {
        out.append(reinterpret_cast<const char*>(block), n);
        term.link.AdvanceTx(n);
    }
    return out;
}

} // namespace halvix::test
