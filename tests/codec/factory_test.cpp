// A host's view: only the public header and the shared library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "vyxvelto.h"

namespace {

using VELTO::tagCODEC;
using VELTO::tagPARSER;

// Takes pictures inside the handler and logs each step, so a test can check the order afterwards.
// The factory needs the callback before a decoder exists, so the test must fill in decoder after
// creation and before the first Decode; PictureReady uses it without a null check.
struct HostDecoderCallback : VELTO::DecoderCallback {
    VELTO::Decoder* decoder = nullptr;
    std::vector<std::string> events;
    int PictureReady() override {
        // Logged before the pull, so that the pictures taken here follow their announcement in the
        // list.
        events.push_back("PictureReady");
        VELTO::OutputPicture p{};
        while (decoder->GetPicture(&p, 0) == 0) events.push_back("picture");
        return 0;
    }
};

// A host whose answer and pulling behaviour vary independently, which lets a test separate what
// the encoder does because of the return code from what the host took itself. When pull is set,
// encoder must be filled in before a frame is coded.
struct HostEncoderCallback : VELTO::EncoderCallback {
    VELTO::Encoder* encoder = nullptr;
    int answer = 0;  // what the handlers return
    bool pull = true;
    std::vector<std::string> events;
    int NalReady() override {
        events.push_back("NalReady");
        VELTO::NalUnit unit{};
        if (pull) {
            int r;
            while ((r = encoder->GetNal(&unit)) == 0) events.push_back("nal");
            // The code that ended the loop is logged too, so a test can see that the host pulled
            // until the queue ran out.
            events.push_back("nal " + std::to_string(r));
        }
        return answer;
    }
    int ReconstructedReady() override {
        events.push_back("ReconstructedReady");
        VELTO::OutputPicture p{};
        if (pull)
            while (encoder->GetReconstructedPicture(&p) == 0) events.push_back("reconstructed");
        return answer;
    }
    // Returns 0 whatever answer holds; the configured answer applies to the two output handlers
    // only.
    int ParametersChanged(int32_t, const char*) override {
        events.push_back("ParametersChanged");
        return 0;
    }
};

// Not reset between tests, so the check for zero also covers codecs created earlier in the same
// process.
int logLines = 0;
void CountingLog(int, int, const char*, va_list) { ++logLines; }

}  // namespace

// Each list leaves out one small number: 3 for the decoder, 2 for the encoder, 1 for the parser.
// The decoder list contains 2 and the encoder list 3, so the tag of one codec must not open the
// other.
TEST(Factory, WrongTagsGiveNull) {
    HostDecoderCallback dcb;
    HostEncoderCallback ecb;
    for (int tag : {0, 1, 2, 4, -1, 0x7fffffff}) {
        EXPECT_EQ(VyxVelto::VyxCreateDecoder(&dcb, tagCODEC(tag), nullptr), nullptr) << tag;
        EXPECT_EQ(VyxVelto::VyxCreateDecoder(nullptr, tagCODEC(tag), CountingLog), nullptr) << tag;
    }
    for (int tag : {0, 1, 3, 4, -2})
        EXPECT_EQ(VyxVelto::VyxCreateEncoder(&ecb, tagCODEC(tag), nullptr), nullptr) << tag;
    for (int tag : {0, 2, 3, -1}) EXPECT_EQ(VyxVelto::VyxCreateParser(tagPARSER(tag)), nullptr) << tag;
    // Releasing null must do nothing. There is no value to compare, so only a crash would fail
    // these four calls.
    VyxVelto::VyxReleaseParser(nullptr);
    VyxVelto::VyxReleaseEncoder(nullptr);
    VyxVelto::VyxReleaseDecoder(nullptr);
    VyxVelto::VyxReleaseStabilizer(nullptr);
}

TEST(Factory, CreatesAndReleasesEveryObject) {
    // The casts give both elements the same type; a braced list of nullptr and a derived pointer
    // would not deduce one.
    for (VELTO::DecoderCallback* cb : {static_cast<VELTO::DecoderCallback*>(nullptr),
                                       static_cast<VELTO::DecoderCallback*>(new HostDecoderCallback)}) {
        for (VELTO::LogFunction log : {static_cast<VELTO::LogFunction>(nullptr), CountingLog}) {
            VELTO::Decoder* d = VyxVelto::VyxCreateDecoder(cb, VELTO::kTagDecoder, log);
            ASSERT_NE(d, nullptr);
            ASSERT_NE(d->GetParameters(), nullptr);
            ASSERT_NE(d->GetResults(), nullptr);
            EXPECT_NE(d->GetParameters(), d->GetResults());
            VyxVelto::VyxReleaseDecoder(d);
        }
        // Both decoders of the inner loop used this callback, so it may go only after they are
        // released. In the null round the delete has no effect.
        delete cb;  // the codec never deleted it
    }
    HostEncoderCallback ecb;
    for (VELTO::EncoderCallback* cb : {static_cast<VELTO::EncoderCallback*>(nullptr),
                                       static_cast<VELTO::EncoderCallback*>(&ecb)}) {
        VELTO::Encoder* e = VyxVelto::VyxCreateEncoder(cb, VELTO::kTagEncoder, nullptr);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->GetParameters(), nullptr);
        ASSERT_NE(e->GetResults(), nullptr);
        VyxVelto::VyxReleaseEncoder(e);
    }
    VELTO::Parser* p = VyxVelto::VyxCreateParser(VELTO::kTagParser);
    ASSERT_NE(p, nullptr);
    VyxVelto::VyxReleaseParser(p);
    VELTO::Stabilizer* s = VyxVelto::VyxCreateStabilizer();
    ASSERT_NE(s, nullptr);
    // Preset to 7 so that the zeros expected below can come only from Process writing both
    // outputs.
    int32_t ox = 7, oy = 7;
    s->Process(5, -5, 0, &ox, &oy);  // fresh: range 0, reset
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 0);
    s->SetFrameSize(10, 10);
    s->Reset();
    VyxVelto::VyxReleaseStabilizer(s);
    EXPECT_EQ(logLines, 0);  // the codecs write no lines of their own
}

// A return of 0 from Decode does not mean that a picture came out: damaged input and an empty
// buffer give 0 too. GetPicture tells the cases apart, with kResultNull for a missing output
// pointer and kResultNone for an empty queue.
TEST(Factory, DecoderResultCodes) {
    HostDecoderCallback cb;
    VELTO::Decoder* d = VyxVelto::VyxCreateDecoder(&cb, VELTO::kTagDecoder, nullptr);
    ASSERT_NE(d, nullptr);
    cb.decoder = d;
    const uint8_t junk[] = {0, 0, 0, 1, 0x65, 0xff, 0x00, 0x00, 0x01, 0x41, 0x9a};
    EXPECT_EQ(d->Decode(junk, sizeof(junk), 0), 0);
    EXPECT_EQ(d->Decode(junk, sizeof(junk), 1), 0);
    EXPECT_EQ(d->Decode(nullptr, 0, 1), 0);
    EXPECT_EQ(d->Flush(), 0);
    EXPECT_EQ(d->GetPicture(nullptr, 0), VELTO::kResultNull);
    VELTO::OutputPicture p{};
    EXPECT_EQ(d->GetPicture(&p, 0), VELTO::kResultNone);
    // Either 0 or a negative code is accepted, since nothing usable was decoded before this call.
    EXPECT_LE(d->ConcealLostFrame(), 0);
    d->Identity();
    // Whatever was announced was taken inside the handler.
    for (size_t i = 0; i + 1 < cb.events.size(); ++i)
        if (cb.events[i] == "PictureReady") {
            // The handler logs itself first and then pulls, so an announcement with a picture
            // behind it is followed directly by "picture".
            EXPECT_EQ(cb.events[i + 1], "picture");
        }
    EXPECT_EQ(d->GetPicture(&p, 0), VELTO::kResultNone);
    VyxVelto::VyxReleaseDecoder(d);
}

// Runs three answers with and without pulling through the full life of an encoder: calls before
// Init, one coded frame, Flush, Release, and a call after Release.
TEST(Factory, EncoderAnnouncesAndIsPulledInOrder) {
    // I420 at 64x48: 3072 luma bytes and two chroma planes of 768, together 4608. The chroma
    // planes therefore start at 3072 and at 3072 * 5 / 4 = 3840.
    uint8_t planes[64 * 48 * 3 / 2] = {};
    VELTO::InputPicture in{planes, planes + 64 * 48, planes + 64 * 48 * 5 / 4, 64, 48, 64, 0, VELTO::kFourccI420};
    for (int answer : {0, VELTO::kResultNotTaken, -1}) {
        for (bool pull : {true, false}) {
            SCOPED_TRACE(std::to_string(answer) + (pull ? " pulling" : " not pulling"));
            HostEncoderCallback cb;
            cb.answer = answer;
            cb.pull = pull;
            VELTO::Encoder* e = VyxVelto::VyxCreateEncoder(&cb, VELTO::kTagEncoder, nullptr);
            ASSERT_NE(e, nullptr);
            // Has to be set before the first successful Encode, because the handlers pull through
            // this pointer.
            cb.encoder = e;
            EXPECT_EQ(e->Encode(nullptr), VELTO::kResultNull);
            EXPECT_EQ(e->Encode(&in), VELTO::kResultNull);  // before Init: nothing coded, nothing announced
            EXPECT_TRUE(cb.events.empty());
            e->GetParameters()->ParseString("WIDTH 64 HEIGHT 48", nullptr, 0);
            EXPECT_EQ(e->Init(), 0);
            EXPECT_EQ(e->Encode(&in), 0);
            // Each frame starts with NalReady; a reconstructed picture, when
            // there is one, is announced after its units.
            ASSERT_FALSE(cb.events.empty());
            // A ParametersChanged entry may come first and is stepped over; the size check below
            // keeps the index valid if it is the only event.
            size_t first = cb.events[0] == "ParametersChanged" ? 1 : 0;
            ASSERT_GT(cb.events.size(), first);
            EXPECT_EQ(cb.events[first], "NalReady");
            if (pull) {
                EXPECT_NE(std::find(cb.events.begin(), cb.events.end(), "nal -2"), cb.events.end());
            }
            VELTO::NalUnit unit{};
            EXPECT_EQ(e->GetNal(nullptr), VELTO::kResultNull);
            VELTO::OutputPicture rec{};
            EXPECT_EQ(e->GetReconstructedPicture(nullptr), VELTO::kResultNull);
            // Two ways lead to an empty queue: the host pulled, or it answered kResultNotTaken and
            // the encoder drained the units. With answers 0 and -1 and no pulling, the units stay
            // queued and the else branch collects them.
            if (pull || answer == VELTO::kResultNotTaken) {
                // Taken by the host or drained by the encoder: nothing left.
                EXPECT_EQ(e->GetNal(&unit), VELTO::kResultNone);
                while (e->GetReconstructedPicture(&rec) == 0) {
                }
            } else {
                while (e->GetNal(&unit) == 0) EXPECT_GT(unit.size, 4u);  // left queued for a later pull
            }
            EXPECT_EQ(e->Flush(), 0);
            EXPECT_EQ(e->Release(), 0);
            // Cleared so that the check below sees only what the call after Release might
            // announce. Release ends coding but leaves the object alive; VyxReleaseEncoder is
            // still needed to free it.
            cb.events.clear();
            EXPECT_EQ(e->Encode(&in), VELTO::kResultNull);  // after Release: not coded
            EXPECT_TRUE(cb.events.empty());
            VyxVelto::VyxReleaseEncoder(e);
        }
    }
    // Without a callback the encoder drains its own outputs.
    VELTO::Encoder* e = VyxVelto::VyxCreateEncoder(nullptr, VELTO::kTagEncoder, nullptr);
    ASSERT_NE(e, nullptr);
    e->GetParameters()->ParseString("WIDTH 64 HEIGHT 48", nullptr, 0);
    EXPECT_EQ(e->Init(), 0);
    EXPECT_EQ(e->Encode(&in), 0);
    VELTO::NalUnit unit{};
    // Compare a host that answers 0 without pulling, whose units remain available after Encode.
    EXPECT_EQ(e->GetNal(&unit), VELTO::kResultNone);
    VyxVelto::VyxReleaseEncoder(e);
}

// Keeps two outcomes apart: kResultRefused for a buffer the parser does not accept, and
// kResultNone for input that was read but held nothing to report, which includes an empty file.
TEST(Factory, ParserResultCodes) {
    VELTO::Parser* p = VyxVelto::VyxCreateParser(VELTO::kTagParser);
    ASSERT_NE(p, nullptr);
    VELTO::SliceInfo info{};
    const uint8_t noStartCode[] = {0x67, 0x42, 0x00, 0x0a, 0x00, 0x02};
    EXPECT_EQ(p->ParseBuffer(noStartCode, sizeof(noStartCode), &info), VELTO::kResultRefused);
    const uint8_t delimiterOnly[] = {0, 0, 0, 1, 0x09, 0x10};
    EXPECT_EQ(p->ParseBuffer(delimiterOnly, sizeof(delimiterOnly), &info), VELTO::kResultNone);
    FILE* empty = std::tmpfile();
    ASSERT_NE(empty, nullptr);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(p->ParseFile(empty, &data, &size), VELTO::kResultNone);
    // The file still belongs to the test after ParseFile, so it is closed here.
    std::fclose(empty);
    VyxVelto::VyxReleaseParser(p);
}

// Only the factories and release functions leave the library.
TEST(Factory, ExportsOnlyTheFactories) {
    // dlsym takes the mangled symbol, so a change to a function's namespace, name or parameter
    // types must be repeated in these strings.
    EXPECT_NE(dlsym(RTLD_DEFAULT, "_ZN8VyxVelto19VyxCreateStabilizerEv"), nullptr);
    EXPECT_NE(dlsym(RTLD_DEFAULT, "_ZN8VyxVelto16VyxReleaseParserEPN5VELTO6ParserE"), nullptr);
    // The kernel table and the internal parser constructor function must stay hidden. Keep both
    // strings in step with any rename, because a name that no longer exists gives null as well.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZN5VELTO10g_DspTableE"), nullptr);
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "_ZN5VELTO9NewParserEv"), nullptr);
}
