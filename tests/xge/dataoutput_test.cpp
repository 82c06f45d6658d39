/*
 * Checks the file output by reading back what it wrote, and the registry that picks an output for
 * a name. The registry is shared by the whole process, so its tests clear it first and again at
 * the end. Results are status codes, with 0 for success, and an output has to be destroyed before
 * its file is compared.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "io/XGE_DataOutput.h"
#include "support/support.h"

namespace {

// The marker text keeps an unreadable file apart from an empty one.
std::string Slurp(const std::string& path) {
    bool ok = false;
    const std::string text = support::ReadText(path, &ok);
    return ok ? text : "(missing)";
}

}  // namespace

TEST(FileOutput, WriteSeekPosition) {
    const support::TempDir dir("xge_out");
    const std::string path = dir / "out";
    {
        // The enclosing block destroys the output before the file is read, so buffered bytes have
        // reached it.
        XGE_FileOutput out(path.c_str());
        ASSERT_TRUE(out.IsOpen());
        EXPECT_EQ(out.WriteBuffer("", 0), 0);
        EXPECT_EQ(out.WriteBuffer("header--body", 12), 0);
        EXPECT_EQ(out.GetPosition(), 12);
        // Offset 6 is where the two dashes start, so they are overwritten in place. The appended
        // mark makes the length 13, which is why going back 13 lands on 0 and one more step fails.
        EXPECT_EQ(out.SeekFromStart(6), 0);
        EXPECT_EQ(out.WriteBuffer("::", 2), 0);
        EXPECT_EQ(out.SeekFromEnd(0), 0);
        EXPECT_EQ(out.WriteBuffer("!", 1), 0);
        EXPECT_EQ(out.SeekFromCurrent(-13), 0);
        EXPECT_EQ(out.GetPosition(), 0);
        EXPECT_EQ(out.SeekFromCurrent(-1), 1);
    }
    EXPECT_EQ(Slurp(path), "header::body!");
}

TEST(FileOutput, UnopenableFileFailsEverything) {
    XGE_FileOutput out("/nonexistent-folder/x/out.png");
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(out.WriteBuffer("a", 1), 1);
    // An empty write succeeds on an open file but fails here, so the open state is tested before
    // the length.
    EXPECT_EQ(out.WriteBuffer("", 0), 1);
    EXPECT_EQ(out.SeekFromStart(0), 1);
    EXPECT_EQ(out.SeekFromCurrent(0), 1);
    EXPECT_EQ(out.SeekFromEnd(0), 1);
    EXPECT_EQ(out.GetPosition(), -1);
    // IsHandled accepts the name without regard to whether it can be opened.
    EXPECT_EQ(XGE_FileOutput::IsHandled("/nonexistent-folder/x/out.png"), 1);
}

TEST(DataOutputRegistry, FileOutputAcceptsEveryNameAndRegistersOnce) {
    ClearDataOutputList();
    EXPECT_EQ(CreateDataOutput("out.bmp"), nullptr);  // no registry
    XGE_DataOutputFactory* first = RegisterNewDataOutput(&XGE_FileOutput::Create);
    RegisterFileOutput();
    // Registering the same function again returns the existing factory, also after
    // RegisterFileOutput.
    EXPECT_EQ(RegisterNewDataOutput(&XGE_FileOutput::Create), first);
    const support::TempDir dir("xge_out");
    const std::string path = dir / "out";
    std::unique_ptr<XGE_DataOutput> out(CreateDataOutput(path.c_str()));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->WriteBuffer("BM", 2), 0);
    out.reset();
    EXPECT_EQ(Slurp(path), "BM");
    // Even a name that cannot be opened gets an output, which fails its writes.
    out.reset(CreateDataOutput("/nonexistent-folder/out.bmp"));
    // A non-null result therefore does not show that the file is open; the caller learns that from
    // the write status.
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->WriteBuffer("BM", 2), 1);
    ClearDataOutputList();
}

TEST(DataOutputRegistry, NewestFactoryFirst) {
    ClearDataOutputList();
    struct Tagged : XGE_DataOutput {
        explicit Tagged(int t) : tag(t) {}
        int tag;
    };
    RegisterNewDataOutput([](const char*) -> XGE_DataOutput* { return new Tagged(1); });
    RegisterNewDataOutput(
        [](const char* n) -> XGE_DataOutput* { return n[0] == '2' ? new Tagged(2) : nullptr; });
    // The newer factory is asked first and takes "2". It declines "x" with null, so the search
    // goes on to the older one, which accepts everything. Asked in the other order, both names
    // would get tag 1.
    std::unique_ptr<XGE_DataOutput> a(CreateDataOutput("2"));
    std::unique_ptr<XGE_DataOutput> b(CreateDataOutput("x"));
    EXPECT_EQ(static_cast<Tagged*>(a.get())->tag, 2);
    EXPECT_EQ(static_cast<Tagged*>(b.get())->tag, 1);
    // The base class answers 3, which keeps a missing operation apart from the failure code 1 of a
    // file.
    EXPECT_EQ(b->WriteBuffer("a", 1), 3);  // base operations are not provided
    EXPECT_EQ(b->SeekFromStart(0), 3);
    EXPECT_EQ(b->GetPosition(), 0);
    ClearDataOutputList();
}
