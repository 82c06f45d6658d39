// The option table of the start handlers: keys matched as prefixes in
// order, whole numbers only, refused text named on standard error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "command.h"
#include "context_pool.h"

namespace {

struct fields {
    int32_t id = 7;
    uint16_t target = 7;
    uint32_t frames = 1;
    char path[context_path_size] = "/data/default";
};

TEST(Options, RowsTakeWholeNumbersAndPaths) {
    struct row_case {
        const char* token;
        int row;  // -1: no key
        const char* message;  // on standard error, "" none
    };
    const row_case cases[] = {
        {"-id=42", 0, ""},
        {"-id=-3", 0, ""},
        {"-id=12x", 0, "sndbench: option -id= takes a number, not '12x'\n"},
        {"-id=", 0, "sndbench: option -id= takes a number, not ''\n"},
        {"-id=99999999999", 0, "sndbench: option -id= takes a number, not '99999999999'\n"},
        {"-tgt=65535", 1, ""},
        {"-tgt=65543", 1, "sndbench: option -tgt= takes a number, not '65543'\n"},
        {"-tgt=-1", 1, "sndbench: option -tgt= takes a number, not '-1'\n"},
        {"-frames=40", 2, ""},
        {"-out=/data/x.qcp", 3, ""},
        {"-outsize=5", -1, ""},
        {"-rate=5", -1, ""},
        {"/data/file", -1, ""},
    };
    for (const row_case& c : cases) {
        SCOPED_TRACE(c.token);
        fields f;
        const option_row rows[] = {{"-id=", parse_int, &f.id},
                                   {"-tgt=", parse_u16, &f.target},
                                   {"-frames=", parse_u32, &f.frames},
                                   {"-out=", parse_path, f.path}};
        testing::internal::CaptureStderr();
        int row = take_option(c.token, rows, 4);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(row, c.row);
        std::string t = c.token;
        bool refused = *c.message != 0;
        EXPECT_EQ(f.id, row == 0 && !refused ? std::stoi(t.substr(4)) : 7);
        EXPECT_EQ(f.target, row == 1 && !refused ? std::stoi(t.substr(5)) : 7);
        EXPECT_EQ(f.frames, row == 2 ? 40u : 1u);
        EXPECT_EQ(std::string(f.path), row == 3 ? t.substr(5) : "/data/default");
    }
}

TEST(Options, LongPathsAreCutToTheSlotBuffer) {
    char path[context_path_size];
    const option_row rows[] = {{"-out=", parse_path, path}};
    std::string token = "-out=" + std::string(400, 'a');
    EXPECT_EQ(take_option(token.c_str(), rows, 1), 0);
    EXPECT_EQ(std::string(path), std::string(context_path_size - 1, 'a'));
}

}  // namespace
