// Canonicalises the input in two pieces split where the first byte says, and
// reads it as a signature part, checking the answers stay within their rules.
#include <cstring>

#include "fuzz_main.h"
#include "io/XGE_UriSource.h"
#include "sign/Signer.h"
#include "sign/XpsCanonicalize.h"

namespace {

bool Count(const char* text, int length, void* user) {
    if (length < 0 || (length && !text)) __builtin_trap();
    *static_cast<size_t*>(user) += size_t(length);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput || size < 1) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    const char* xml = reinterpret_cast<const char*>(copy.get()) + 1;
    const size_t n = size - 1;
    const size_t split = n * copy[0] / 255;

    size_t written = 0;
    void* c = XPS_CanonicalizeInit(Count, &written);
    if (!c) return 0;
    const int first = XPS_CanonicalizeBuffer(c, xml, static_cast<int>(split), 0);
    const int second = XPS_CanonicalizeBuffer(c, xml + split, static_cast<int>(n - split), 1);
    if (!first && second) __builtin_trap();  // errors are sticky
    XPS_CanonicalizeEnd(c);

    Memory_UriSource source(xml, static_cast<uint32_t>(n));
    Signer signer(nullptr, nullptr, nullptr);
    signer.ParseSigInfo(&source);
    for (XpsSignedReference* r = signer.GetNextSignedPart(nullptr); r; r = signer.GetNextSignedPart(r)) {
        if (!r->uri) continue;
        // The first reference that the URI begins names the expected answer.
        const XpsSignedReference* found = signer.FindSignedPart(r->uri);
        if (!found) __builtin_trap();
        const int expected =
            found->digestValue && r->digestValue && std::strcmp(found->digestValue, r->digestValue) == 0 ? 1 : 3;
        if (signer.VerifyDigest(r->uri, r->digestValue) != expected) __builtin_trap();
    }
    if (const char* id = signer.SignatureId(); id && std::strlen(id) > n) __builtin_trap();
    return 0;
}
