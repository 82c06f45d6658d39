/*
 * Checks how the announce functions offer pending outputs to a host callback, and when they pull
 * and drop the outputs themselves. Stub codecs hold their outputs in queues, and a scripted Host
 * pulls some of them and returns a chosen answer. Both sides append to one shared event list, so a
 * test compares the exact order of callbacks and pulls. What is left must be drained when there is
 * no callback or when the answer is kResultNotTaken; after another answer it stays queued.
 */
#include "framework/output_protocol.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace {

// Shared by the stubs and the host, so each test or case clears it before the calls it checks;
// otherwise events of an earlier case would fail the comparison.
std::vector<std::string> events;

// A decoder whose pictures are a queue of quality indices; GetPicture notes
// who called it and with which time.
struct QueueDecoder : VELTO::Decoder {
    std::deque<int> pending;
    VELTO::Options* GetParameters() override { return nullptr; }
    int Decode(const uint8_t*, uint32_t, int) override { return 0; }
    int Flush() override { return 0; }
    // The time argument tells the callers apart: Host pulls with 40, while the expected drain
    // pulls carry 0. A null picture returns before the queue is touched and leaves no event. An
    // empty queue is logged too, so the expected lists also show the pull that ended a loop.
    int GetPicture(VELTO::OutputPicture* p, int64_t time) override {
        if (!p) return VELTO::kResultNull;
        if (pending.empty()) {
            events.push_back("GetPicture -2");
            return VELTO::kResultNone;
        }
        p->qualityIndex = pending.front();
        pending.pop_front();
        events.push_back("GetPicture " + std::to_string(p->qualityIndex) + " t" + std::to_string(time));
        return 0;
    }
    void Identity() override {}
    int ConcealLostFrame() override { return 0; }
    VELTO::Options* GetResults() override { return nullptr; }
};

// Unlike QueueDecoder, a pull from an empty queue logs nothing here, so the event list does not
// show whether a loop ended on a failed pull.
struct QueueEncoder : VELTO::Encoder {
    std::deque<uint32_t> nals;
    std::deque<int> pictures;
    VELTO::Options* GetParameters() override { return nullptr; }
    int Init() override { return 0; }
    int Release() override { return 0; }
    int Flush() override { return 0; }
    int Encode(VELTO::InputPicture*) override { return 0; }
    int GetReconstructedPicture(VELTO::OutputPicture* p) override {
        if (pictures.empty()) return VELTO::kResultNone;
        p->qualityIndex = pictures.front();
        pictures.pop_front();
        events.push_back("rec " + std::to_string(p->qualityIndex));
        return 0;
    }
    int GetNal(VELTO::NalUnit* unit) override {
        if (nals.empty()) return VELTO::kResultNone;
        unit->size = nals.front();
        nals.pop_front();
        events.push_back("nal " + std::to_string(unit->size));
        return 0;
    }
    VELTO::Options* GetResults() override { return nullptr; }
};

// Host handler: takes up to `take` outputs (-1: until the pull fails), then
// answers `answer`.
struct Host : VELTO::DecoderCallback, VELTO::EncoderCallback {
    VELTO::Decoder* decoder = nullptr;
    VELTO::Encoder* encoder = nullptr;
    int take = -1;
    int answer = 0;
    // With take at -1 the loop ends only through the break on a failed pull. With take at 0 the
    // condition is false at once, so the host is notified but pulls nothing.
    int PictureReady() override {
        events.push_back("PictureReady");
        VELTO::OutputPicture p{};
        for (int n = 0; take < 0 || n < take; ++n)
            if (decoder->GetPicture(&p, 40) != 0) break;
        return answer;
    }
    int NalReady() override {
        events.push_back("NalReady");
        VELTO::NalUnit u{};
        for (int n = 0; take < 0 || n < take; ++n)
            if (encoder->GetNal(&u) != 0) break;
        return answer;
    }
    int ReconstructedReady() override {
        events.push_back("ReconstructedReady");
        VELTO::OutputPicture p{};
        for (int n = 0; take < 0 || n < take; ++n)
            if (encoder->GetReconstructedPicture(&p) != 0) break;
        return answer;
    }
    int ParametersChanged(int32_t frames, const char* text) override {
        events.push_back("ParametersChanged " + std::to_string(frames) + " " + text);
        return VELTO::kResultNotTaken;  // ignored
    }
};

using Events = std::vector<std::string>;

}  // namespace

TEST(OutputProtocol, DecoderPictures) {
    struct Case {
        const char* name;
        bool callback;
        int take;
        int answer;
        Events expect;
        size_t left;
    } cases[] = {
        {"host takes all", true, -1, 0, {"PictureReady", "GetPicture 1 t40", "GetPicture 2 t40", "GetPicture -2"}, 0},
        {"host takes one", true, 1, 0, {"PictureReady", "GetPicture 1 t40"}, 1},
        {"other answer", true, 0, -1, {"PictureReady"}, 2},
        {"not taken", true, 0, VELTO::kResultNotTaken,
         {"PictureReady", "GetPicture 1 t0", "GetPicture 2 t0", "GetPicture -2"}, 0},
        {"takes one, then not taken", true, 1, VELTO::kResultNotTaken,
         {"PictureReady", "GetPicture 1 t40", "GetPicture 2 t0", "GetPicture -2"}, 0},
        {"no callback", false, 0, 0, {"GetPicture 1 t0", "GetPicture 2 t0", "GetPicture -2"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        events.clear();
        QueueDecoder d;
        d.pending = {1, 2};
        Host host;
        host.decoder = &d;
        host.take = c.take;
        host.answer = c.answer;
        VELTO::AnnouncePicture(c.callback ? &host : nullptr, d);
        EXPECT_EQ(events, c.expect);
        // Checks the queue apart from the events: with two pictures, a host that takes one and
        // answers 0 must leave one behind.
        EXPECT_EQ(d.pending.size(), c.left);
    }
}

TEST(OutputProtocol, EncoderFrameOrderAndDropping) {
    for (int answer : {0, VELTO::kResultNotTaken}) {
        SCOPED_TRACE(answer);
        events.clear();
        QueueEncoder e;
        e.nals = {10, 20, 30};
        e.pictures = {7};
        Host host;
        host.encoder = &e;
        // Answer 0 goes with a host that pulls everything, kResultNotTaken with one that pulls
        // nothing. The same outputs then leave the queues in the same order either way, so one
        // expected list serves both rounds.
        host.take = answer == 0 ? -1 : 0;
        host.answer = answer;
        VELTO::AnnounceNal(&host, e);
        VELTO::AnnounceReconstructed(&host, e);
        EXPECT_EQ(events, (Events{"NalReady", "nal 10", "nal 20", "nal 30", "ReconstructedReady", "rec 7"}));
        EXPECT_TRUE(e.nals.empty());
        EXPECT_TRUE(e.pictures.empty());
    }
    // Without a callback every pending output is dropped, so queues never grow.
    events.clear();
    QueueEncoder e;
    for (int frame = 0; frame < 3; ++frame) {
        e.nals.push_back(100 + frame);
        e.pictures.push_back(frame);
        VELTO::AnnounceNal(nullptr, e);
        VELTO::AnnounceReconstructed(nullptr, e);
        EXPECT_TRUE(e.nals.empty());
        EXPECT_TRUE(e.pictures.empty());
    }
    // Three frames with one NAL unit and one picture each give six pulls, and no callback events
    // come between them.
    EXPECT_EQ(events.size(), 6u);
}

TEST(OutputProtocol, ParameterChanges) {
    VELTO::OptionsImpl params;
    params.AddInt(1, "BITRATE", nullptr, 100);
    params.AddInt(2, "WIDTH", nullptr, 64);
    Host host;
    events.clear();
    VELTO::AnnounceParameterChanges(&host, params, 0);
    EXPECT_TRUE(events.empty());  // nothing changed
    params.SetInt(1, 250);
    // Announcing to a null callback must not use up the change: the next call, with a host, still
    // reports 250. WIDTH was never set after being added, so it is missing from the expected text.
    VELTO::AnnounceParameterChanges(nullptr, params, 3);
    EXPECT_TRUE(events.empty());
    VELTO::AnnounceParameterChanges(&host, params, 3);
    EXPECT_EQ(events, (Events{"ParametersChanged 3 bitrate 250 "}));
}
