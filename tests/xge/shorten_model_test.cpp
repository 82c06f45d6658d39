// Compares ShortenPathNameA with an independent Python model over the cases
// the model generates.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "io/XGE_PathName.h"
#include "support/support.h"

namespace {

// Turns each pair of hex digits into one byte: "4142" gives "AB". A last odd digit is dropped, and
// a pair that stoi cannot convert throws.
std::string Unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

}  // namespace

TEST(ShortenModel, AgreesWithModel) {
    const char* root = std::getenv("PROJECT_SOURCE_DIR");
    ASSERT_NE(root, nullptr);
    std::string cmd = std::string("python3 ") + root + "/tests/xge/shorten_model.py";
    int code = -1;
    std::istringstream lines(support::Output(cmd, &code));
    ASSERT_EQ(code, 0) << cmd;
    int cases = 0;
    for (std::string l; std::getline(lines, l);) {
        // A line holds the limit, the path and the expected result, parted by tabs. Without a
        // first tab, t1 + 1 wraps to 0 and t2 is npos too, so the one check below catches either
        // missing tab.
        size_t t1 = l.find('\t'), t2 = l.find('\t', t1 + 1);
        ASSERT_NE(t2, std::string::npos) << l;
        uint32_t limit = static_cast<uint32_t>(std::stoul(l.substr(0, t1)));
        std::string path = Unhex(l.substr(t1 + 1, t2 - t1 - 1));
        std::string expect = Unhex(l.substr(t2 + 1));
        char* got = ShortenPathNameA(path.c_str(), limit);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(std::string(got), expect) << "limit " << limit << " path " << path;
        EXPECT_LE(std::strlen(got), limit);
        // Both results are held at once and freed separately, so every call must return a block of
        // its own from malloc.
        char* again = ShortenPathNameA(path.c_str(), limit);
        EXPECT_STREQ(got, again);
        std::free(again);
        std::free(got);
        ++cases;
    }
    // A model that prints nothing must not count as agreement.
    EXPECT_GT(cases, 0);
}
