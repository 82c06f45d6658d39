// Writes an Annex B stream with long-term reference pictures, made by the
// system's openh264 encoder from a moving synthetic picture:
//   ltr_stream_tool OUT WIDTH HEIGHT FRAMES
// Exit status 0 on success.
#include <wels/codec_api.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s OUT WIDTH HEIGHT FRAMES\n", argv[0]);
        return 2;
    }
    const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), frames = std::atoi(argv[4]);
    // 4:2:0 chroma halves both dimensions, so odd sizes are refused; atoi yields 0 for non-numeric
    // text, which fails here too.
    if (width < 16 || height < 16 || (width & 1) || (height & 1) || frames < 1) return 2;
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 1;

    ISVCEncoder* enc = nullptr;
    if (WelsCreateSVCEncoder(&enc) != 0 || !enc) return 1;
    SEncParamExt param;
    enc->GetDefaultParams(&param);
    param.iUsageType = CAMERA_VIDEO_REAL_TIME;
    param.iPicWidth = width;
    param.iPicHeight = height;
    param.fMaxFrameRate = 25;
    param.iTargetBitrate = 300000;
    param.iRCMode = RC_QUALITY_MODE;
    param.iSpatialLayerNum = 1;
    param.iTemporalLayerNum = 1;
    // No periodic intra pictures, so later pictures keep predicting from earlier ones instead of
    // restarting at an IDR.
    param.uiIntraPeriod = 0;
    param.iNumRefFrame = 4;
    param.bEnableLongTermReference = true;
    param.iLTRRefNum = 2;
    param.iLtrMarkPeriod = 4;
    param.bIsLosslessLink = true;  // marks long-term pictures without feedback
    param.bEnableFrameSkip = false;
    param.iMultipleThreadIdc = 1;
    param.sSpatialLayers[0].iVideoWidth = width;
    param.sSpatialLayers[0].iVideoHeight = height;
    param.sSpatialLayers[0].fFrameRate = 25;
    param.sSpatialLayers[0].iSpatialBitrate = 300000;
    param.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    if (enc->InitializeExt(&param) != 0) return 1;
    int format = videoFormatI420;
    enc->SetOption(ENCODER_OPTION_DATAFORMAT, &format);

    // One luma plane followed by two quarter-size chroma planes: 64x48 takes 3072 + 768 + 768 =
    // 4608 bytes.
    std::vector<unsigned char> yuv(static_cast<size_t>(width) * height * 3 / 2);
    unsigned char* y = yuv.data();
    unsigned char* u = y + width * height;
    unsigned char* v = u + width * height / 4;
    int status = 0;
    for (int f = 0; f < frames && status == 0; ++f) {
        // A diagonal ramp that slides by two samples a frame, with a box.
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c) {
                // Both column bounds are exclusive, so the box is 23 samples wide: at width 64,
                // frame 10 covers columns 31 to 53. It moves three samples a frame, unlike the
                // ramp, and is cut off at the right edge before wrapping to the left.
                const bool box = r > height / 4 && r < height / 2 && c > (f * 3) % width && c < (f * 3) % width + 24;
                // The cast wraps the ramp modulo 256: a sum of 90 gives 270, stored as 14.
                y[r * width + c] = static_cast<unsigned char>(box ? 235 : (r + c + 2 * f) * 3);
            }
        for (int i = 0; i < width * height / 4; ++i) {
            // U stays within 128 to 159 and V within 97 to 128, so neither wraps.
            u[i] = static_cast<unsigned char>(128 + (i + f) % 32);
            v[i] = static_cast<unsigned char>(128 - (i / 7) % 32);
        }
        SSourcePicture pic = {};
        pic.iColorFormat = videoFormatI420;
        pic.iPicWidth = width;
        pic.iPicHeight = height;
        pic.iStride[0] = width;
        pic.iStride[1] = pic.iStride[2] = width / 2;
        pic.pData[0] = y;
        pic.pData[1] = u;
        pic.pData[2] = v;
        // Milliseconds: 40 per frame matches the 25 frames a second configured above.
        pic.uiTimeStamp = f * 40;
        SFrameBSInfo info = {};
        if (enc->EncodeFrame(&pic, &info) != cmResultSuccess) {
            status = 1;
            // Leaves only the frame loop, so the encoder is still destroyed and the file closed
            // before the status is returned.
            break;
        }
        // A skipped frame carries no bitstream to write.
        if (info.eFrameType == videoFrameTypeSkip) continue;
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            size_t size = 0;
            // A layer's NAL units lie back to back in pBsBuf, start codes included, so the sum of
            // their lengths lets one write copy them all.
            for (int n = 0; n < layer.iNalCount; ++n) size += static_cast<size_t>(layer.pNalLengthInByte[n]);
            if (std::fwrite(layer.pBsBuf, 1, size, out) != size) status = 1;
        }
    }
    enc->Uninitialize();
    WelsDestroySVCEncoder(enc);
    // Closing flushes buffered data, so a late write error shows up only here.
    if (std::fclose(out) != 0) status = 1;
    return status;
}
