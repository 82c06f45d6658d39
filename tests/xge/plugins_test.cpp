// A test host that serves an in-memory map of named blobs through a URI
// plug-in and collects output bytes through a data-out plug-in.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/File_UriSource.h"
#include "io/XGE_DataOutput.h"
#include "io/XGE_PluginInfo.h"
#include "io/plugin_urisource.h"

#if defined(__arm__)
// Fixes the record layout for 32-bit ARM at compile time: a plug-in fills these records itself, so
// a moved field would make the engine call the wrong pointer.
static_assert(offsetof(_URI_PLUGIN_INFO, userData) == 44);
static_assert(offsetof(_URI_PLUGIN_INFO, open) == 48);
static_assert(offsetof(_URI_PLUGIN_INFO, rewind) == 56);
static_assert(offsetof(_URI_PLUGIN_INFO, close) == 72);
static_assert(offsetof(_DATAOUT_PLUGIN_INFO, seek) == 56);
static_assert(offsetof(_DATAOUT_PLUGIN_INFO, close) == 68);
#endif

extern "C" unsigned xge_test_uri_record_size(void);
extern "C" unsigned xge_test_dataout_record_size(void);

namespace {

// One open handle. Close gets nothing but the handle, so closes points at the host's counter; the
// host must outlive its handles.
struct Blob {
    std::string data;
    size_t pos = 0;
    int* closes;
};

struct MemoryHost {
    std::map<std::string, std::string> files;
    int opens = 0;
    int closes = 0;
    int readExtra = 0;  // bytes a read claims beyond what it was asked
    int skipShort = 0;  // bytes a skip falls short by
};

// Null says that this host does not serve the name. The handle holds a copy of the bytes, so later
// changes to files do not reach it.
void* HostOpen(const char* uri, void* user) {
    auto* host = static_cast<MemoryHost*>(user);
    auto it = host->files.find(uri);
    if (it == host->files.end()) return nullptr;
    ++host->opens;
    return new Blob{it->second, 0, &host->closes};
}
int HostRewind(void* h) {
    static_cast<Blob*>(h)->pos = 0;
    return 1;
}
// Skip and read receive the handle but not the user pointer, so they find the knobs through this
// global; null switches the knobs off.
MemoryHost* g_host = nullptr;  // for the extra/short knobs
unsigned HostSkip(void* h, unsigned n) {
    auto* b = static_cast<Blob*>(h);
    size_t left = b->data.size() - b->pos;
    size_t done = n < left ? n : left;
    // Any non-zero skipShort takes one byte off: a skip of 4 moves 3 and reports 3.
    if (g_host && g_host->skipShort) done -= done ? 1 : 0;
    b->pos += done;
    return static_cast<unsigned>(done);
}
int HostRead(void* h, unsigned char* buf, unsigned len) {
    auto* b = static_cast<Blob*>(h);
    size_t left = b->data.size() - b->pos;
    size_t n = len < left ? len : left;
    std::memcpy(buf, b->data.data() + b->pos, n);
    b->pos += n;
    // Just the reported count is altered; the copy itself stays within len and the bytes left.
    return static_cast<int>(n) + (g_host ? g_host->readExtra : 0);
}
unsigned HostSize(void* h) { return static_cast<unsigned>(static_cast<Blob*>(h)->data.size()); }
int HostClose(void* h) {
    auto* b = static_cast<Blob*>(h);
    ++*b->closes;
    delete b;
    return 1;
}

// Zeroing first gives shorter names their terminator; a name that fills the whole field is stored
// without one.
_URI_PLUGIN_INFO UriRecord(const char* name, MemoryHost* host) {
    _URI_PLUGIN_INFO r;
    std::memset(&r, 0, sizeof r);
    r.recordType = XGE_URI_PLUGIN_TYPE;
    r.recordSize = sizeof r;
    std::memcpy(r.name, name, strnlen(name, sizeof r.name));
    r.userData = host;
    r.open = HostOpen;
    r.rewind = HostRewind;
    r.skip = HostSkip;
    r.read = HostRead;
    r.size = HostSize;
    r.close = HostClose;
    return r;
}

// The 5-byte buffer forces several reads: the 12 bytes of "<FixedPage/>" arrive as 5, 5 and 2, and
// the next call's non-zero status ends the loop.
std::string ReadAll(XGE_UriSource& s) {
    std::string out;
    char buf[5];
    uint32_t n;
    while (s.FillBuffer(buf, sizeof buf, &n) == 0) out.append(buf, n);
    return out;
}

class Plugins : public ::testing::Test {
  protected:
    // The registries are process-wide. Clearing them before and after a test also removes records
    // whose userData points at a host on the test's stack.
    void SetUp() override {
        ClearUriList();
        ClearUriPluginList();
        ClearDataOutputList();
        ClearDataOutPluginList();
        g_host = nullptr;
    }
    void TearDown() override { SetUp(); }
};

}  // namespace

TEST_F(Plugins, RecordSizes) {
#if defined(__arm__)
    EXPECT_EQ(sizeof(_URI_PLUGIN_INFO), 76u);
    EXPECT_EQ(sizeof(_DATAOUT_PLUGIN_INFO), 72u);
#endif
    EXPECT_EQ(xge_test_uri_record_size(), sizeof(_URI_PLUGIN_INFO));  // C and C++ agree
    EXPECT_EQ(xge_test_dataout_record_size(), sizeof(_DATAOUT_PLUGIN_INFO));
    EXPECT_EQ(offsetof(_URI_PLUGIN_INFO, name), 4u);
    // The name starts at 4 and takes 40 bytes, so userData sits at 44 with 4-byte pointers; 8-byte
    // alignment moves it to 48.
    EXPECT_EQ(offsetof(_URI_PLUGIN_INFO, userData), 44u + (sizeof(void*) - 4));
}

TEST_F(Plugins, RegistrationRefusesBadRecords) {
    MemoryHost host;
    _URI_PLUGIN_INFO r = UriRecord("p", &host);
    EXPECT_EQ(xpsRegisterUriPlugin(nullptr), 0);
    r.recordSize = sizeof r - 1;  // 75 on the device
    EXPECT_EQ(xpsRegisterUriPlugin(&r), 0);
    r.recordSize = sizeof r;
    r.recordType = XGE_DATAOUT_PLUGIN_TYPE;
    EXPECT_EQ(xpsRegisterUriPlugin(&r), 0);
    // Neither refused record left an entry behind.
    EXPECT_EQ(FindPlugin(&r), nullptr);
    r.recordType = XGE_URI_PLUGIN_TYPE;
    r.recordSize = sizeof r + 20;  // longer records: only the known part is kept
    EXPECT_EQ(xpsRegisterUriPlugin(&r), 1);
    EXPECT_NE(FindPlugin(&r), nullptr);
}

TEST_F(Plugins, UriPluginPreferredOverFilesAndServesBytes) {
    MemoryHost host;
    host.files["mem:/page.xml"] = "<FixedPage/>";
    // A real file with the same name as one the plug-in serves.
    char path[] = "/tmp/xge_plugin_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "from file", 9), 9);
    close(fd);
    host.files[path] = "from plugin";

    // Load-time order: file first, plug-in second, so the plug-in is asked first.
    RegisterUriFile();
    RegisterUriPlugin();
    _URI_PLUGIN_INFO r = UriRecord("mem", &host);
    ASSERT_EQ(xpsRegisterUriPlugin(&r), 1);
    std::memset(&r, 0xcc, sizeof r);  // the registry keeps its own copy

    std::unique_ptr<XGE_UriSource> s(CreateUriSource(path));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAll(*s), "from plugin");
    s.reset(CreateUriSource("mem:/page.xml"));
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetUri(), "mem:/page.xml");
    EXPECT_EQ(s->Size(), 12u);
    // The position counts skipped and read bytes together: 1 skipped plus the 11 read next makes
    // 12.
    EXPECT_EQ(s->Skip(1), 0);
    EXPECT_EQ(s->GetPosition(), 1u);
    EXPECT_EQ(ReadAll(*s), "FixedPage/>");
    EXPECT_EQ(s->GetPosition(), 12u);
    EXPECT_EQ(s->Reset(), 0);
    EXPECT_EQ(s->GetPosition(), 0u);
    EXPECT_EQ(ReadAll(*s), "<FixedPage/>");
    s.reset();
    // Opens and closes must balance, including any handle opened just to find out whether the name
    // is served.
    EXPECT_EQ(host.closes, host.opens);

    // Names the plug-in does not serve fall through to the file source.
    s.reset(CreateUriSource(path));
    // The open source has its own copy of the bytes, so the entry can go; the next lookup then
    // finds no plug-in for the name.
    host.files.erase(path);
    s.reset(CreateUriSource(path));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ReadAll(*s), "from file");
    s.reset();
    EXPECT_EQ(CreateUriSource("mem:/missing"), nullptr);
    EXPECT_EQ(Plugin_UriSource::IsHandled("mem:/page.xml"), 1);
    EXPECT_EQ(Plugin_UriSource::IsHandled("mem:/missing"), 0);
    EXPECT_EQ(Plugin_UriSource::IsHandled(nullptr), 0);
    EXPECT_EQ(host.closes, host.opens);
    std::remove(path);
}

TEST_F(Plugins, SkipAndReadMustMatchWhatWasAsked) {
    MemoryHost host;
    host.files["x"] = "0123456789";
    _URI_PLUGIN_INFO r = UriRecord("mem", &host);
    ASSERT_EQ(xpsRegisterUriPlugin(&r), 1);
    g_host = &host;
    std::unique_ptr<XGE_UriSource> s(Plugin_UriSource::Create("x"));
    ASSERT_NE(s, nullptr);
    // A skip of zero bytes is reported as a failure.
    EXPECT_EQ(s->Skip(0), 1);
    host.skipShort = 1;
    // The host moves 3 of the 4 bytes while the source keeps its position at 0. The next skip
    // takes the host from 3 to 7 and the source to 4, so the two differ until Reset.
    EXPECT_EQ(s->Skip(4), 1);
    EXPECT_EQ(s->GetPosition(), 0u);
    host.skipShort = 0;
    EXPECT_EQ(s->Skip(4), 0);
    EXPECT_EQ(s->GetPosition(), 4u);
    EXPECT_EQ(s->Skip(100), 1);  // only 3 left after the short skip moved the host on
    EXPECT_EQ(s->Reset(), 0);
    host.readExtra = 1;
    char buf[4];
    // The 99 makes it visible that a failed read sets the count to 0.
    uint32_t n = 99;
    EXPECT_EQ(s->FillBuffer(buf, 2, &n), 1);  // a read claiming 3 of 2 bytes
    EXPECT_EQ(n, 0u);
    host.readExtra = -100;
    EXPECT_EQ(s->FillBuffer(buf, 2, &n), 1);  // negative count
    host.readExtra = 0;
    EXPECT_EQ(s->FillBuffer(nullptr, 2, &n), 1);
}

TEST_F(Plugins, MissingCallbacks) {
    MemoryHost host;
    host.files["x"] = "abc";
    _URI_PLUGIN_INFO r = UriRecord("bare", &host);
    r.rewind = nullptr;
    r.skip = nullptr;
    r.read = nullptr;
    r.size = nullptr;
    ASSERT_EQ(xpsRegisterUriPlugin(&r), 1);
    // Open and close are enough to create a source. Reset, skip and read then report failure, and
    // the size is 0.
    std::unique_ptr<XGE_UriSource> s(Plugin_UriSource::Create("x"));
    ASSERT_NE(s, nullptr);
    char buf[2];
    EXPECT_EQ(s->Reset(), 1);
    EXPECT_EQ(s->Skip(1), 1);
    EXPECT_EQ(s->FillBuffer(buf, 2, nullptr), 1);
    EXPECT_EQ(s->Size(), 0u);
    _URI_PLUGIN_INFO noOpen = UriRecord("noopen", &host);
    noOpen.open = nullptr;
    ASSERT_EQ(xpsRegisterUriPlugin(&noOpen), 1);  // never takes part
    s.reset();
    EXPECT_EQ(host.closes, 1);
}

TEST_F(Plugins, ReplaceInPlaceAndRecordsDoNotMove) {
    MemoryHost a, b;
    a.files["k"] = "from a";
    b.files["k"] = "from b";
    _URI_PLUGIN_INFO ra = UriRecord("first", &a);
    _URI_PLUGIN_INFO rb = UriRecord("second", &b);
    ASSERT_EQ(xpsRegisterUriPlugin(&ra), 1);
    ASSERT_EQ(xpsRegisterUriPlugin(&rb), 1);
    _URI_PLUGIN_INFO* stored = FindPlugin(&ra);
    ASSERT_NE(stored, nullptr);
    // Many more registrations grow the registry; the stored record stays put.
    for (int i = 0; i < 50; ++i) {
        _URI_PLUGIN_INFO extra = UriRecord(("extra" + std::to_string(i)).c_str(), &a);
        // Without an open callback the extras cannot serve "k", so they fill the registry without
        // changing which host answers.
        extra.open = nullptr;
        ASSERT_EQ(xpsRegisterUriPlugin(&extra), 1);
    }
    EXPECT_EQ(FindPlugin(&ra), stored);
    auto read = [] {
        std::unique_ptr<XGE_UriSource> s(Plugin_UriSource::Create("k"));
        return s ? ReadAll(*s) : std::string("(none)");
    };
    EXPECT_EQ(read(), "from a");  // registration order
    // Same name, other host: replaces the first record in its place.
    _URI_PLUGIN_INFO again = UriRecord("first", &b);
    b.files["k"] = "from b via first";
    ASSERT_EQ(xpsRegisterUriPlugin(&again), 1);
    // Replacing overwrites the contents at the same address, so the pointer stays valid and now
    // shows host b.
    EXPECT_EQ(FindPlugin(&ra), stored);
    EXPECT_EQ(stored->userData, &b);
    EXPECT_EQ(read(), "from b via first");
    // Records are matched by name: ra still points at host a, yet it removes the entry that now
    // belongs to b.
    EXPECT_EQ(xpsUnRegisterUriPlugin(&ra), 1);
    EXPECT_EQ(xpsUnRegisterUriPlugin(&ra), 0);
    EXPECT_EQ(read(), "from b via first");  // now through "second"
    EXPECT_EQ(xpsUnRegisterUriPlugin(&rb), 1);
    // The 50 extras are still registered, but none of them can open anything.
    EXPECT_EQ(read(), "(none)");
}

TEST_F(Plugins, NameComparisonIsBoundedByTheField) {
    MemoryHost host;
    _URI_PLUGIN_INFO full = UriRecord("", &host);
    // All 40 bytes are used, so a comparison that waits for a terminator would run on past the
    // field.
    std::memset(full.name, 'n', sizeof full.name);  // no terminator
    ASSERT_EQ(xpsRegisterUriPlugin(&full), 1);
    _URI_PLUGIN_INFO same = full;
    EXPECT_NE(FindPlugin(&same), nullptr);
    // Index 39 is the last byte of the field, and a difference there must still count.
    same.name[39] = 'm';
    EXPECT_EQ(FindPlugin(&same), nullptr);
    ASSERT_EQ(xpsRegisterUriPlugin(&full), 1);  // replaces, does not add
    // One removal is enough, which shows that the second registration made no duplicate.
    EXPECT_EQ(xpsUnRegisterUriPlugin(&full), 1);
    EXPECT_EQ(FindPlugin(&full), nullptr);
}

TEST_F(Plugins, RemovingOnlyPluginStopsPluginSources) {
    MemoryHost host;
    host.files["x"] = "1";
    // No file source is registered, so a null result means the plug-in source itself declined.
    RegisterUriPlugin();
    _URI_PLUGIN_INFO r = UriRecord("only", &host);
    ASSERT_EQ(xpsRegisterUriPlugin(&r), 1);
    std::unique_ptr<XGE_UriSource> s(CreateUriSource("x"));
    EXPECT_NE(s, nullptr);
    s.reset();
    EXPECT_EQ(xpsUnRegisterUriPlugin(&r), 1);
    EXPECT_EQ(CreateUriSource("x"), nullptr);
    ClearUriPluginList();
    EXPECT_EQ(CreateUriSource("x"), nullptr);
}

namespace {

struct Sink {
    std::string bytes;
    size_t pos = 0;
    bool closed = false;
};

struct OutputHost {
    std::map<std::string, Sink> sinks;
    bool failWrites = false;
};
OutputHost* g_out = nullptr;

void* OutOpen(const char* name, void* user) {
    auto* host = static_cast<OutputHost*>(user);
    if (std::strncmp(name, "mem:", 4) != 0) return nullptr;
    // The sink is created on first use. A std::map does not move its elements, so the pointer
    // stays valid as a handle while other names are opened.
    return &host->sinks[name];
}
int OutSeek(void* h, unsigned position, XPS_SEEK_RELATIVE origin) {
    auto* s = static_cast<Sink*>(h);
    long base = origin == XPS_SEEK_BEGIN     ? 0
                : origin == XPS_SEEK_CURRENT ? static_cast<long>(s->pos)
                                             : static_cast<long>(s->bytes.size());
    // The offset arrives as unsigned and the cast restores its sign: from position 6, -3 comes in
    // as 0xFFFFFFFD and leads to 3. Targets before the start are refused, ones past the end are
    // not.
    long to = base + static_cast<int>(position);
    if (to < 0) return 0;
    s->pos = static_cast<size_t>(to);
    return 1;
}
unsigned OutWrite(void* h, unsigned char* bytes, unsigned count) {
    if (g_out && g_out->failWrites) return 0;
    auto* s = static_cast<Sink*>(h);
    // Grows just when the write passes the end, so writing in the middle overwrites and keeps the
    // tail.
    if (s->bytes.size() < s->pos + count) s->bytes.resize(s->pos + count);
    std::memcpy(&s->bytes[s->pos], bytes, count);
    s->pos += count;
    // A result of 0 means failure, so an empty write reports 1.
    return count ? count : 1;
}
int OutPosition(void* h) { return static_cast<int>(static_cast<Sink*>(h)->pos); }
int OutClose(void* h) {
    // The sink stays in the host's map after closing, so a test can still look at its bytes.
    static_cast<Sink*>(h)->closed = true;
    return 1;
}

_DATAOUT_PLUGIN_INFO OutRecord(const char* name, OutputHost* host) {
    _DATAOUT_PLUGIN_INFO r;
    std::memset(&r, 0, sizeof r);
    r.recordType = XGE_DATAOUT_PLUGIN_TYPE;
    r.recordSize = sizeof r;
    std::memcpy(r.name, name, strnlen(name, sizeof r.name));
    r.userData = host;
    r.open = OutOpen;
    r.seek = OutSeek;
    r.write = OutWrite;
    r.position = OutPosition;
    r.close = OutClose;
    return r;
}

}  // namespace

TEST_F(Plugins, DataOutPluginPreferredOverFileOutput) {
    OutputHost host;
    g_out = &host;
    // Engine start-up order: file output, then the plug-in output.
    RegisterFileOutput();
    RegisterDataOutPlugin();
    // A repeated registration must not put file output ahead of the plug-in output.
    RegisterFileOutput();
    _DATAOUT_PLUGIN_INFO r = OutRecord("collector", &host);
    EXPECT_EQ(xpsRegisterDataOutputPlugin(nullptr), 0);
    r.recordSize = sizeof r - 1;  // 71 on the device
    EXPECT_EQ(xpsRegisterDataOutputPlugin(&r), 0);
    r.recordSize = sizeof r;
    ASSERT_EQ(xpsRegisterDataOutputPlugin(&r), 1);

    std::unique_ptr<XGE_DataOutput> out(CreateDataOutput("mem:page1.png"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->WriteBuffer("abcdef", 6), 0);
    EXPECT_EQ(out->GetPosition(), 6);
    // X at 1 turns "abcdef" into "aXcdef"; one back from the end is 5, where Y gives "aXcdeY" and
    // position 6; three back from there is 3.
    EXPECT_EQ(out->SeekFromStart(1), 0);
    EXPECT_EQ(out->WriteBuffer("X", 1), 0);
    EXPECT_EQ(out->SeekFromEnd(-1), 0);
    EXPECT_EQ(out->WriteBuffer("Y", 1), 0);
    EXPECT_EQ(out->SeekFromCurrent(-3), 0);
    EXPECT_EQ(out->GetPosition(), 3);
    EXPECT_EQ(out->SeekFromCurrent(-10), 1);  // the sink refuses
    host.failWrites = true;
    EXPECT_EQ(out->WriteBuffer("Z", 1), 1);
    host.failWrites = false;
    out.reset();
    EXPECT_EQ(host.sinks["mem:page1.png"].bytes, "aXcdeY");
    EXPECT_TRUE(host.sinks["mem:page1.png"].closed);
    EXPECT_EQ(Plugin_DataOutput::IsHandled("mem:x"), 1);
    EXPECT_EQ(Plugin_DataOutput::IsHandled("/tmp/x"), 0);

    // Names the plug-in does not open reach the file output.
    char path[] = "/tmp/xge_dataout_XXXXXX";
    close(mkstemp(path));
    out.reset(CreateDataOutput(path));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->WriteBuffer("file", 4), 0);
    out.reset();
    FILE* f = std::fopen(path, "rb");
    // Zero-filled and larger than the 4 bytes written: the string has its terminator, and surplus
    // bytes would show in the count.
    char buf[8] = {};
    EXPECT_EQ(std::fread(buf, 1, sizeof buf, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(buf, "file");
    std::remove(path);

    // Same name replaces in place; removal hands names back to files.
    _DATAOUT_PLUGIN_INFO again = OutRecord("collector", &host);
    _DATAOUT_PLUGIN_INFO* stored = FindPlugin(&r);
    ASSERT_EQ(xpsRegisterDataOutputPlugin(&again), 1);
    EXPECT_EQ(FindPlugin(&r), stored);
    EXPECT_EQ(xpsUnRegisterDataOutputPlugin(&r), 1);
    EXPECT_EQ(xpsUnRegisterDataOutputPlugin(&r), 0);
    EXPECT_EQ(Plugin_DataOutput::Create("mem:x"), nullptr);
    // The fixture resets g_host but not g_out, so the test clears this pointer itself before host
    // goes out of scope.
    g_out = nullptr;
}

TEST_F(Plugins, DataOutMissingCallbacks) {
    OutputHost host;
    _DATAOUT_PLUGIN_INFO r = OutRecord("bare", &host);
    r.seek = nullptr;
    r.write = nullptr;
    r.position = nullptr;
    ASSERT_EQ(xpsRegisterDataOutputPlugin(&r), 1);
    // With open and close alone an output can still be created; writes and seeks then fail with 1,
    // and the position is -1.
    std::unique_ptr<XGE_DataOutput> out(Plugin_DataOutput::Create("mem:y"));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->WriteBuffer("a", 1), 1);
    EXPECT_EQ(out->SeekFromStart(0), 1);
    EXPECT_EQ(out->GetPosition(), -1);
}
