// The seeds of a fuzz target, replayed without libFuzzer: linked with one
// target's LLVMFuzzerTestOneInput, this reads every file of the folders
// named on the command line and hands each to it, in name order. A target
// that finds a fault aborts, which fails the run; so every build (the
// ordinary one and the sanitized one) checks the seeds on each test run,
// not only a clang build fuzzing by hand.
//
// Usage: <target>-seeds FOLDER...
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    namespace fs = std::filesystem;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER...\n", argv[0]);
        return 2;
    }
    size_t total = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        std::error_code ec;
        for (const fs::directory_entry& e : fs::directory_iterator(argv[i], ec))
            if (e.is_regular_file())
                files.push_back(e.path());
        // A folder that is missing or empty would pass without checking
        // anything: a renamed folder must not go unnoticed.
        if (ec || files.empty()) {
            std::fprintf(stderr, "%s: no seeds in %s\n", argv[0], argv[i]);
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& p : files) {
            std::ifstream in(p, std::ios::binary);
            const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (!in.good() && !in.eof()) {
                std::fprintf(stderr, "%s: cannot read %s\n", argv[0], p.c_str());
                return 1;
            }
            std::printf("%s (%zu bytes)\n", p.c_str(), bytes.size());
            std::fflush(stdout);
            // libFuzzer never passes a null pointer, even for no bytes.
            static const uint8_t kNone = 0;
            LLVMFuzzerTestOneInput(bytes.empty() ? &kNone : reinterpret_cast<const uint8_t*>(bytes.data()),
                                   bytes.size());
            ++total;
        }
    }
    std::printf("%zu seeds replayed\n", total);
    return 0;
}
