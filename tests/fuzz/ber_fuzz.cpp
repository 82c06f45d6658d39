// Reads the input as a BER tree, then walks it: every value, the type
// searches and the common-name search, then the certificate summary.
#include "fuzz_main.h"
#include "io/XGE_UriSource.h"
#include "sign/Signer.h"
#include "sign/ber.h"

namespace {

// Siblings are taken by the loop and children by recursion; a null `e` gives 0, which ends the
// descent. The sum exists so that each value is really read.
int Walk(const berEntry* e, int depth) {
    int n = 0;
    for (; e; e = e->Next()) {
        // The top level is 0; an entry nested beyond kBerMaxDepth + 1 is reported as a crash.
        if (depth > kBerMaxDepth + 1) __builtin_trap();
        if (auto* s = dynamic_cast<const berString*>(e->Value()); s && s->text) n += s->text[0];
        if (auto* o = dynamic_cast<const berObjectId*>(e->Value()))
            for (int i = 0; i < o->count; ++i) n += o->arcs[i] & 1;
        // Touching the last byte tests the stored count against the real buffer; a count of zero
        // must be skipped, as the index would be -1.
        if (auto* b = dynamic_cast<const berBitString*>(e->Value()); b && b->byteCount) n += b->bytes[b->byteCount - 1];
        if (auto* b = dynamic_cast<const berOctetString*>(e->Value()); b && b->length) n += b->bytes[b->length - 1];
        n += Walk(e->FirstChild(), depth + 1);
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return 0;
    auto copy = fuzz::ExactCopy(data, size);
    Memory_UriSource source(copy.get(), static_cast<uint32_t>(size));
    berData tree;
    tree.Read(&source);
    if (source.GetPosition() > size) __builtin_trap();
    // Volatile keeps the walk's result in use, so its reads are not optimized away.
    volatile int sink = Walk(tree.First(), 0);
    (void)sink;
    for (int type : {BER_INTEGER, BER_OBJECT_ID, BER_SEQUENCE, BER_SET, BER_UTC_TIME})
        berData::FindContentType(type, tree.First());
    const int cn[] = {2, 5, 4, 3, 0};
    tree.FindObjectIdPeer(cn, nullptr);
    // Read has advanced the first source, so the summary gets a fresh one over the same bytes.
    Memory_UriSource again(copy.get(), static_cast<uint32_t>(size));
    delete ParseCertData(&again);
    return 0;
}
