#pragma once
// Public interface of libVyxVelto: the exported factories of namespace
// VyxVelto, the abstract codec interfaces of namespace VELTO, the callbacks a
// host implements and the records that cross the interface.
//
// Results are int codes (VELTO::kResult*). Outputs leave a codec by notify and
// pull: the codec calls the host's notification and the host takes the output
// with the matching pull operation until it returns kResultNone. A handler
// that answers kResultNotTaken, or a missing callback, makes the codec take
// the pending outputs of that kind itself and drop them; any other answer
// returns at once and leaves what is still queued for a later pull.
//
// Objects are used by one thread at a time; callbacks run synchronously on the
// thread that called Decode, Flush, ConcealLostFrame or Encode, and may call
// the object's pull operations.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#if defined(__GNUC__)
#define VYXVELTO_EXPORT __attribute__((visibility("default")))
#else
#define VYXVELTO_EXPORT
#endif

namespace VELTO {

// Type tags passed to the factories; any other value creates nothing.
enum tagPARSER : int32_t { kTagParser = 1 };
enum tagCODEC : int32_t { kTagEncoder = 2, kTagDecoder = 3 };

// Result codes. The values are fixed: hosts compiled against this header
// compare with them. -10 has two names, one per direction.
constexpr int kResultOk = 0;     // success; a pull handed out one item
constexpr int kResultNone = -2;  // nothing available: no picture, NAL unit, access unit or slice
// Parser: no start code, or a NAL unit failed to parse. Decoder: a NAL unit,
// slice or macroblock failed to decode (the picture is marked damaged).
constexpr int kResultRefused = -4;
constexpr int kResultNull = -6;           // a required record pointer is null
constexpr int kResultOutOfMemory = -8;    // an allocation failed; what was in hand is dropped
constexpr int kResultBadOption = -9;      // option text names an unknown key or type
constexpr int kResultNotTaken = -10;      // a host handler's answer: the codec drains that output itself
constexpr int kResultUnsupported = -10;   // the decoder refused an access unit it does not decode
constexpr int kResultFileBufferFull = -11;  // Parser::ParseFile: the file buffer cannot grow

// Receives diagnostic lines: severity (1 and below error, 2 warning, 3 info,
// 4 and above debug), indent in spaces, printf format without a trailing
// newline, and its arguments. Null selects the default sink on stdout.
using LogFunction = void (*)(int level, int indent, const char* format, va_list arguments);

constexpr uint32_t kFourccI420 = 0x30323449;  // "I420": Y, Cb, Cr planes; chroma stride = stride / 2
constexpr uint32_t kFourccNV12 = 0x3231564E;  // "NV12": Y, interleaved Cb Cr; chroma stride = stride
constexpr uint32_t kFourccNV21 = 0x3132564E;  // "NV21": Y, interleaved Cr Cb; chroma stride = stride

// A picture handed to Encoder::Encode (nine 32-bit words on the device). It
// may be larger than the configured size; the encoder codes a window of it.
#pragma pack(push, 4)
struct InputPicture {
    const uint8_t* luma;
    const uint8_t* chroma1;  // Cb plane (I420) or the interleaved chroma plane
    const uint8_t* chroma2;  // Cr plane (I420); unused otherwise
    int32_t width;
    int32_t height;
    int32_t stride;
    int64_t timestamp;  // milliseconds
    uint32_t fourcc;
};
#pragma pack(pop)

// A picture handed out by Decoder::GetPicture and
// Encoder::GetReconstructedPicture (twelve 32-bit words on the device). The
// exposed area includes padding; the visible picture is it less the crops.
// For 4:2:0 the chroma area follows at data + stride * height: height / 2
// rows of stride bytes, Cb in the first half of each row and Cr in the second.
// The samples stay valid until the codec next decodes or encodes a picture.
struct OutputPicture {
    uint32_t reserved;  // the decoder writes 0
    uint8_t* data;      // first byte of the exposed luma area
    int32_t qualityIndex;
    int32_t width;
    int32_t height;
    int32_t stride;
    int32_t cropLeft;
    int32_t cropTop;
    int32_t cropRight;
    int32_t cropBottom;
    uint32_t layer;  // bits 7 and up: dependency id; bits 3 to 5: quality id
    uint32_t spare;
};
using PictureRecord = OutputPicture;

// One NAL unit from Encoder::GetNal in byte-stream form (00 00 00 01, header
// byte, escaped payload). Valid until the next Encode, Flush, Init or Release.
struct NalUnit {
    uint8_t* data;
    uint32_t size;
};
using NalRecord = NalUnit;

// What Parser::ParseBuffer reports of the first decodable slice.
struct SliceInfo {
    int32_t width;   // luma samples after frame cropping
    int32_t height;  // of the field for a field picture
    int32_t frameNum;
    int32_t sliceQpDelta;
    int32_t sliceQp;  // 26 + pic_init_qp_minus26 + slice_qp_delta
};
using StreamInfo = SliceInfo;

// Named options of a codec, addressed by id (0 to 66) and key. Getters of an
// undefined id or another type answer false, -1, -1.0, null, 0 or -1.
class VYXVELTO_EXPORT Options {
public:
    virtual ~Options() = default;
    virtual int IsDefined(int id) const = 0;
    virtual int GetBool(int id) const = 0;
    virtual int SetBool(int id, int value) = 0;
    virtual int32_t GetInt(int id) const = 0;
    virtual int SetInt(int id, int32_t value) = 0;
    virtual float GetFloat(int id) const = 0;
    virtual int SetFloat(int id, float value) = 0;
    // Owned by the container or its codec; the content changes with SetString.
    virtual const char* GetString(int id) const = 0;
    // Refused (nothing stored) unless strlen(text) + 1 is below the capacity.
    virtual int SetString(int id, const char* text) = 0;
    virtual uint32_t GetArrayCount(int id) const = 0;
    // Refused (0) above the row's capacity.
    virtual int SetArrayCount(int id, uint32_t count) = 0;
    virtual int32_t GetArrayElement(int id, uint32_t index) const = 0;
    virtual int SetArrayElement(int id, uint32_t index, int32_t value) = 0;
    // "key value " pairs of every defined row; the buffer is reused by the
    // next Print or ParseString.
    virtual const char* Print() = 0;
    // Parses "key value ..." text; 0, or kResultBadOption with a message in
    // errorText (when errorSize is not 0); kResultNull for a null token,
    // kResultOutOfMemory when the work buffer cannot be allocated.
    virtual int ParseString(const char* text, char* errorText, uint32_t errorSize) = 0;
    virtual int ParseTokens(char** tokens, uint32_t count, char* errorText, uint32_t errorSize) = 0;
};

class VYXVELTO_EXPORT Parser {
public:
    virtual ~Parser() = default;
    // 0 with info filled at the first slice whose parameter sets are known,
    // kResultNone when the buffer ends before one, kResultRefused without a
    // start code or on a NAL unit that fails to parse.
    virtual int ParseBuffer(const uint8_t* data, uint32_t length, SliceInfo* info) = 0;
    // 0 with the next access unit (valid until the next call); kResultNone at
    // the end of the file; kResultNull for a null argument;
    // kResultFileBufferFull when an access unit outgrows the file buffer.
    virtual int ParseFile(FILE* file, const uint8_t** data, uint32_t* size) = 0;
};

class VYXVELTO_EXPORT Decoder {
public:
    virtual ~Decoder() = default;
    virtual Options* GetParameters() = 0;  // owned by the decoder
    // Takes any split of the byte stream; end closes the pending access unit.
    // Returns 0, or kResultOutOfMemory when the input buffer cannot grow (the
    // data gathered so far is dropped). Errors of the stream show only in the
    // pictures and the result keys.
    virtual int Decode(const uint8_t* data, uint32_t length, int end) = 0;
    // Decodes the pending access unit and announces every waiting picture; 0.
    virtual int Flush() = 0;
    // The waiting picture with the smallest picture order count: 0,
    // kResultNone or kResultNull.
    virtual int GetPicture(OutputPicture* picture, int64_t timeMs) = 0;
    virtual void Identity() = 0;
    // 0, or kResultNone before any picture was decoded or when nothing can be
    // copied.
    virtual int ConcealLostFrame() = 0;
    virtual Options* GetResults() = 0;  // owned by the decoder
};

class VYXVELTO_EXPORT Encoder {
public:
    virtual ~Encoder() = default;
    virtual Options* GetParameters() = 0;  // owned by the encoder
    virtual int Init() = 0;     // 0
    virtual int Release() = 0;  // 0
    virtual int Flush() = 0;    // 0
    virtual int Encode(InputPicture* picture) = 0;  // 0, or kResultNull
    // 0, kResultNone or kResultNull.
    virtual int GetReconstructedPicture(OutputPicture* picture) = 0;
    virtual int GetNal(NalUnit* unit) = 0;  // 0, kResultNone or kResultNull
    virtual Options* GetResults() = 0;  // owned by the encoder
};

// Moves a crop window against camera shake; see VyxCreateStabilizer.
class VYXVELTO_EXPORT Stabilizer {
public:
    virtual ~Stabilizer() = default;
    virtual void Reset() = 0;
    // Full travel of the correction per axis; offsets stay within half of it.
    virtual void SetFrameSize(int32_t rangeX, int32_t rangeY) = 0;
    // One frame's global motion in whole samples and its time; writes the
    // offsets when both pointers are non-null.
    virtual void Process(float motionX, float motionY, int64_t timeMs, int32_t* offsetX, int32_t* offsetY) = 0;
};

// Implemented by the host; the codec never deletes it.
class VYXVELTO_EXPORT DecoderCallback {
public:
    virtual ~DecoderCallback() = default;
    virtual int PictureReady() = 0;
};

// Implemented by the host; the codec never deletes it.
class VYXVELTO_EXPORT EncoderCallback {
public:
    virtual ~EncoderCallback() = default;
    virtual int NalReady() = 0;
    virtual int ReconstructedReady() = 0;
    // Frames coded so far and the changed options as "key value " text; the
    // result is ignored.
    virtual int ParametersChanged(int32_t frameCount, const char* text) = 0;
};

#if defined(__arm__)
static_assert(sizeof(InputPicture) == 36, "nine 32-bit words");
static_assert(sizeof(OutputPicture) == 48, "twelve 32-bit words");
static_assert(sizeof(NalUnit) == 8, "two 32-bit words");
#endif
static_assert(sizeof(SliceInfo) == 20, "five 32-bit words");

}  // namespace VELTO

namespace VyxVelto {

// Each returns null for a tag other than the one it answers to (and when
// memory runs out). The callback and the log function must outlive the object.
VYXVELTO_EXPORT VELTO::Parser* VyxCreateParser(VELTO::tagPARSER tag);
VYXVELTO_EXPORT VELTO::Encoder* VyxCreateEncoder(VELTO::EncoderCallback* callback, VELTO::tagCODEC tag,
                                                 VELTO::LogFunction log);
VYXVELTO_EXPORT VELTO::Decoder* VyxCreateDecoder(VELTO::DecoderCallback* callback, VELTO::tagCODEC tag,
                                                 VELTO::LogFunction log);
// A new stabilizer, reset, with range (0, 0).
VYXVELTO_EXPORT VELTO::Stabilizer* VyxCreateStabilizer();

// Each ignores null and otherwise deletes the object.
VYXVELTO_EXPORT void VyxReleaseParser(VELTO::Parser* parser);
VYXVELTO_EXPORT void VyxReleaseEncoder(VELTO::Encoder* encoder);
VYXVELTO_EXPORT void VyxReleaseDecoder(VELTO::Decoder* decoder);
VYXVELTO_EXPORT void VyxReleaseStabilizer(VELTO::Stabilizer* stabilizer);

}  // namespace VyxVelto
