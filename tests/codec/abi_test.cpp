// codec.abi: what a host compiled against vyxvelto.h depends on. Each
// interface's operations are called through the vtable slot that the
// declared order gives (the virtual destructor's two entries come first), on a
// test double that records which operation ran; result codes keep their
// values and the records their layout.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "vyxvelto.h"

namespace {

using namespace VELTO;

std::string g_called;

// Slot of the first operation after the destructor's complete and deleting
// entries.
constexpr int kFirstSlot = 2;

template <typename R, typename T, typename... A>
R CallSlot(T* object, int slot, A... args) {
    void** vtable = *reinterpret_cast<void***>(object);
    return reinterpret_cast<R (*)(T*, A...)>(vtable[slot])(object, args...);
}

#define RECORD(name) g_called = #name

struct OptionsDouble : Options {
    int IsDefined(int) const override { return RECORD(IsDefined), 0; }
    int GetBool(int) const override { return RECORD(GetBool), 0; }
    int SetBool(int, int) override { return RECORD(SetBool), 0; }
    int32_t GetInt(int) const override { return RECORD(GetInt), 0; }
    int SetInt(int, int32_t) override { return RECORD(SetInt), 0; }
    float GetFloat(int) const override { return RECORD(GetFloat), 0.0f; }
    int SetFloat(int, float) override { return RECORD(SetFloat), 0; }
    const char* GetString(int) const override { return RECORD(GetString), nullptr; }
    int SetString(int, const char*) override { return RECORD(SetString), 0; }
    uint32_t GetArrayCount(int) const override { return RECORD(GetArrayCount), 0; }
    int SetArrayCount(int, uint32_t) override { return RECORD(SetArrayCount), 0; }
    int32_t GetArrayElement(int, uint32_t) const override { return RECORD(GetArrayElement), 0; }
    int SetArrayElement(int, uint32_t, int32_t) override { return RECORD(SetArrayElement), 0; }
    const char* Print() override { return RECORD(Print), nullptr; }
    int ParseString(const char*, char*, uint32_t) override { return RECORD(ParseString), 0; }
    int ParseTokens(char**, uint32_t, char*, uint32_t) override { return RECORD(ParseTokens), 0; }
};

struct ParserDouble : Parser {
    int ParseBuffer(const uint8_t*, uint32_t, SliceInfo*) override { return RECORD(ParseBuffer), 0; }
    int ParseFile(FILE*, const uint8_t**, uint32_t*) override { return RECORD(ParseFile), 0; }
};

struct DecoderDouble : Decoder {
    Options* GetParameters() override { return RECORD(GetParameters), nullptr; }
    int Decode(const uint8_t*, uint32_t, int) override { return RECORD(Decode), 0; }
    int Flush() override { return RECORD(Flush), 0; }
    int GetPicture(OutputPicture*, int64_t) override { return RECORD(GetPicture), 0; }
    void Identity() override { RECORD(Identity); }
    int ConcealLostFrame() override { return RECORD(ConcealLostFrame), 0; }
    Options* GetResults() override { return RECORD(GetResults), nullptr; }
};

struct EncoderDouble : Encoder {
    Options* GetParameters() override { return RECORD(GetParameters), nullptr; }
    int Init() override { return RECORD(Init), 0; }
    int Release() override { return RECORD(Release), 0; }
    int Flush() override { return RECORD(Flush), 0; }
    int Encode(InputPicture*) override { return RECORD(Encode), 0; }
    int GetReconstructedPicture(OutputPicture*) override { return RECORD(GetReconstructedPicture), 0; }
    int GetNal(NalUnit*) override { return RECORD(GetNal), 0; }
    Options* GetResults() override { return RECORD(GetResults), nullptr; }
};

struct StabilizerDouble : Stabilizer {
    void Reset() override { RECORD(Reset); }
    void SetFrameSize(int32_t, int32_t) override { RECORD(SetFrameSize); }
    void Process(float, float, int64_t, int32_t*, int32_t*) override { RECORD(Process); }
};

struct DecoderCallbackDouble : DecoderCallback {
    int PictureReady() override { return RECORD(PictureReady), 0; }
};

struct EncoderCallbackDouble : EncoderCallback {
    int NalReady() override { return RECORD(NalReady), 0; }
    int ReconstructedReady() override { return RECORD(ReconstructedReady), 0; }
    int ParametersChanged(int32_t, const char*) override { return RECORD(ParametersChanged), 0; }
};

#undef RECORD

// Calls every slot of object in turn and returns the operations that ran.
template <typename T>
std::vector<std::string> Walk(T* object, const std::vector<void (*)(T*, int)>& calls) {
    std::vector<std::string> ran;
    for (size_t i = 0; i < calls.size(); ++i) {
        g_called.clear();
        calls[i](object, kFirstSlot + int(i));
        ran.push_back(g_called);
    }
    return ran;
}

using Names = std::vector<std::string>;

TEST(Abi, OptionsOrder) {
    using T = Options;
    OptionsDouble d;
    const std::vector<void (*)(T*, int)> calls = {
        [](T* o, int s) { CallSlot<int>(o, s, 1); },
        [](T* o, int s) { CallSlot<int>(o, s, 1); },
        [](T* o, int s) { CallSlot<int>(o, s, 1, 1); },
        [](T* o, int s) { CallSlot<int32_t>(o, s, 1); },
        [](T* o, int s) { CallSlot<int>(o, s, 1, int32_t{1}); },
        [](T* o, int s) { CallSlot<float>(o, s, 1); },
        [](T* o, int s) { CallSlot<int>(o, s, 1, 1.0f); },
        [](T* o, int s) { CallSlot<const char*>(o, s, 1); },
        [](T* o, int s) { CallSlot<int>(o, s, 1, static_cast<const char*>("")); },
        [](T* o, int s) { CallSlot<uint32_t>(o, s, 1); },
        [](T* o, int s) { CallSlot<int>(o, s, 1, 1u); },
        [](T* o, int s) { CallSlot<int32_t>(o, s, 1, 0u); },
        [](T* o, int s) { CallSlot<int>(o, s, 1, 0u, int32_t{1}); },
        [](T* o, int s) { CallSlot<const char*>(o, s); },
        [](T* o, int s) {
            CallSlot<int>(o, s, static_cast<const char*>(""), static_cast<char*>(nullptr), 0u);
        },
        [](T* o, int s) {
            static char word[] = "x";
            static char* list[] = {word};
            CallSlot<int>(o, s, static_cast<char**>(list), 1u, static_cast<char*>(nullptr), 0u);
        },
    };
    EXPECT_EQ(Walk<T>(&d, calls),
              (Names{"IsDefined", "GetBool", "SetBool", "GetInt", "SetInt", "GetFloat", "SetFloat",
                     "GetString", "SetString", "GetArrayCount", "SetArrayCount", "GetArrayElement",
                     "SetArrayElement", "Print", "ParseString", "ParseTokens"}));
}

TEST(Abi, ParserOrder) {
    using T = Parser;
    ParserDouble d;
    const std::vector<void (*)(T*, int)> calls = {
        [](T* o, int s) {
            CallSlot<int>(o, s, static_cast<const uint8_t*>(nullptr), 0u, static_cast<SliceInfo*>(nullptr));
        },
        [](T* o, int s) {
            CallSlot<int>(o, s, static_cast<FILE*>(nullptr), static_cast<const uint8_t**>(nullptr),
                          static_cast<uint32_t*>(nullptr));
        },
    };
    EXPECT_EQ(Walk<T>(&d, calls), (Names{"ParseBuffer", "ParseFile"}));
}

TEST(Abi, DecoderOrder) {
    using T = Decoder;
    DecoderDouble d;
    const std::vector<void (*)(T*, int)> calls = {
        [](T* o, int s) { CallSlot<Options*>(o, s); },
        [](T* o, int s) { CallSlot<int>(o, s, static_cast<const uint8_t*>(nullptr), 0u, 0); },
        [](T* o, int s) { CallSlot<int>(o, s); },
        [](T* o, int s) { CallSlot<int>(o, s, static_cast<OutputPicture*>(nullptr), int64_t{0}); },
        [](T* o, int s) { CallSlot<void>(o, s); },
        [](T* o, int s) { CallSlot<int>(o, s); },
        [](T* o, int s) { CallSlot<Options*>(o, s); },
    };
    EXPECT_EQ(Walk<T>(&d, calls), (Names{"GetParameters", "Decode", "Flush", "GetPicture", "Identity",
                                         "ConcealLostFrame", "GetResults"}));
}

TEST(Abi, EncoderOrder) {
    using T = Encoder;
    EncoderDouble d;
    const std::vector<void (*)(T*, int)> calls = {
        [](T* o, int s) { CallSlot<Options*>(o, s); },
        [](T* o, int s) { CallSlot<int>(o, s); },
        [](T* o, int s) { CallSlot<int>(o, s); },
        [](T* o, int s) { CallSlot<int>(o, s); },
        [](T* o, int s) { CallSlot<int>(o, s, static_cast<InputPicture*>(nullptr)); },
        [](T* o, int s) { CallSlot<int>(o, s, static_cast<OutputPicture*>(nullptr)); },
        [](T* o, int s) { CallSlot<int>(o, s, static_cast<NalUnit*>(nullptr)); },
        [](T* o, int s) { CallSlot<Options*>(o, s); },
    };
    EXPECT_EQ(Walk<T>(&d, calls), (Names{"GetParameters", "Init", "Release", "Flush", "Encode",
                                         "GetReconstructedPicture", "GetNal", "GetResults"}));
}

TEST(Abi, StabilizerAndCallbackOrder) {
    StabilizerDouble stabilizer;
    const std::vector<void (*)(Stabilizer*, int)> stabilizerCalls = {
        [](Stabilizer* o, int s) { CallSlot<void>(o, s); },
        [](Stabilizer* o, int s) { CallSlot<void>(o, s, int32_t{1}, int32_t{1}); },
        [](Stabilizer* o, int s) {
            CallSlot<void>(o, s, 0.0f, 0.0f, int64_t{0}, static_cast<int32_t*>(nullptr),
                           static_cast<int32_t*>(nullptr));
        },
    };
    EXPECT_EQ(Walk<Stabilizer>(&stabilizer, stabilizerCalls), (Names{"Reset", "SetFrameSize", "Process"}));

    DecoderCallbackDouble decoderCallback;
    EXPECT_EQ(
        Walk<DecoderCallback>(&decoderCallback, {[](DecoderCallback* o, int s) { CallSlot<int>(o, s); }}),
        (Names{"PictureReady"}));

    EncoderCallbackDouble encoderCallback;
    const std::vector<void (*)(EncoderCallback*, int)> encoderCalls = {
        [](EncoderCallback* o, int s) { CallSlot<int>(o, s); },
        [](EncoderCallback* o, int s) { CallSlot<int>(o, s); },
        [](EncoderCallback* o, int s) { CallSlot<int>(o, s, int32_t{0}, static_cast<const char*>("")); },
    };
    EXPECT_EQ(Walk<EncoderCallback>(&encoderCallback, encoderCalls),
              (Names{"NalReady", "ReconstructedReady", "ParametersChanged"}));
}

// The destructor's entries come first: deleting through slot 1 runs the
// double's destructor.
TEST(Abi, DeletingDestructorIsSlotOne) {
    static bool destroyed = false;
    struct Counted : DecoderCallbackDouble {
        ~Counted() override { destroyed = true; }
    };
    DecoderCallback* c = new Counted;
    CallSlot<void>(c, 1);
    EXPECT_TRUE(destroyed);
}

TEST(Abi, ResultValues) {
    EXPECT_EQ(kResultOk, 0);
    EXPECT_EQ(kResultNone, -2);
    EXPECT_EQ(kResultRefused, -4);
    EXPECT_EQ(kResultNull, -6);
    EXPECT_EQ(kResultOutOfMemory, -8);
    EXPECT_EQ(kResultBadOption, -9);
    EXPECT_EQ(kResultNotTaken, -10);
    EXPECT_EQ(kResultUnsupported, -10);
    EXPECT_EQ(kResultFileBufferFull, -11);
    EXPECT_EQ(kTagParser, 1);
    EXPECT_EQ(kTagEncoder, 2);
    EXPECT_EQ(kTagDecoder, 3);
}

// Word positions of the records, as 32-bit words on the device.
TEST(Abi, RecordLayout) {
    constexpr size_t p = sizeof(void*);
    EXPECT_EQ(offsetof(OutputPicture, data), p == 4 ? 4u : 8u);
    EXPECT_EQ(offsetof(OutputPicture, qualityIndex), 2 * p);
    EXPECT_EQ(offsetof(OutputPicture, cropBottom) - offsetof(OutputPicture, qualityIndex), 7 * 4u);
    EXPECT_EQ(offsetof(OutputPicture, spare) - offsetof(OutputPicture, layer), 4u);
    EXPECT_EQ(offsetof(InputPicture, width), 3 * p);
    EXPECT_EQ(offsetof(InputPicture, fourcc) - offsetof(InputPicture, timestamp), 8u);
    EXPECT_EQ(offsetof(NalUnit, size), p);
    EXPECT_EQ(offsetof(SliceInfo, sliceQp), 16u);
#if defined(__arm__)
    EXPECT_EQ(sizeof(OutputPicture), 48u);
    EXPECT_EQ(sizeof(InputPicture), 36u);
    EXPECT_EQ(offsetof(InputPicture, timestamp), 24u);
#endif
}

}  // namespace
