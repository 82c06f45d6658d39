#pragma once
// Differential checking of kernel-table forms.
//
// Forms() builds one table per feature set this process can run, in the
// order generic -> ARMv6 -> NEON. ForEachForm(slot, fn) calls fn for every
// form whose entry in that slot differs from the previous form's (so each
// distinct kernel is checked once) and is not null; the test then compares
// the form's results with the generic entry, Form::generic.
//
// Which feature sets may run: VELTO_TEST_CPU_FEATURES (e.g. 0x10000 under
// qemu-arm -cpu cortex-r5f, 0x30000 under cortex-a8) when set; otherwise on
// ARM builds ARMv6 and NEON (qemu-arm's default processor has both), on other
// hosts the generic table only.
//
// Inputs come from Rng, seeded by VELTO_TEST_SEED or a fixed default; the
// seed is printed with every failure (SeedTrace, and once per failing test by
// a listener this header installs).
//
// Every slot a check compares with the generic form is recorded
// (VisitedSlots); UncheckedSlots lists the slots whose runnable ARMv6 or NEON
// forms no check has compared yet (codec.kernels.visited).
//
// UseRunnableTable builds the process-wide table, the one codecs use, for the
// most capable runnable feature set, so decoder and codec tests under qemu run
// the forms they mean to test and can assert which table is in use. Buffers are Planes with a
// margin of marker bytes around the picture area; ExpectSame compares two
// whole buffers, margins included, so a write outside a block shows.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "kernels/cpu_features.h"
#include "kernels/dsp_table.h"

namespace kernel_check {

struct Form {
    std::string name;  // "generic", "armv6", "neon"
    uint32_t features;
    VELTO::DspTable table;
};

inline uint32_t RunnableFeatures() {
    if (const char* env = std::getenv("VELTO_TEST_CPU_FEATURES"))
        return uint32_t(std::strtoul(env, nullptr, 0)) & (VELTO::kCpuFeatureArmV6 | VELTO::kCpuFeatureNeon);
#if defined(VELTO_ARM_KERNELS)
    return VELTO::kCpuFeatureArmV6 | VELTO::kCpuFeatureNeon;
#else
    return 0;
#endif
}

inline const std::vector<Form>& Forms() {
    static const std::vector<Form> forms = [] {
        std::vector<Form> f;
        const uint32_t runnable = RunnableFeatures();
        const struct {
            const char* name;
            uint32_t features;
        } sets[] = {{"generic", 0},
                    {"armv6", VELTO::kCpuFeatureArmV6},
                    {"neon", VELTO::kCpuFeatureArmV6 | VELTO::kCpuFeatureNeon}};
        for (const auto& s : sets) {
            if ((s.features & runnable) != s.features) continue;
            Form form{s.name, s.features, {}};
            VELTO::BuildDspTable(form.table, s.features);
            f.push_back(form);
        }
        return f;
    }();
    return forms;
}

// Block widths of a 4/8/16 family, by member index, and the heights the
// codecs pass to each member (H.264 partition sizes).
constexpr int kWidths[3] = {4, 8, 16};
inline const std::vector<int> kCallerHeights[3] = {{4, 8}, {4, 8, 16}, {8, 16}};

inline const VELTO::DspTable& GenericTable() { return Forms().front().table; }

template <typename Fn>
Fn SlotAs(const VELTO::DspTable& t, int slot) {
    static_assert(sizeof(Fn) == sizeof(uintptr_t));
    uintptr_t v = VELTO::DspSlotValue(t, slot);
    Fn fn;
    std::memcpy(&fn, &v, sizeof fn);
    return fn;
}

// Slots some check has compared with their generic form in this process.
inline std::set<int>& VisitedSlots() {
    static std::set<int> slots;
    return slots;
}

// Slots whose entry in a runnable form differs from the previous form's (and
// is not null) that no check has compared yet.
inline std::vector<int> UncheckedSlots() {
    std::vector<int> out;
    const auto& forms = Forms();
    for (int slot = VELTO::kSlotBuilt + 1; slot < VELTO::kDspSlotCount; ++slot) {
        uintptr_t previous = VELTO::DspSlotValue(forms.front().table, slot);
        bool distinct = false;
        for (size_t i = 1; i < forms.size(); ++i) {
            const uintptr_t v = VELTO::DspSlotValue(forms[i].table, slot);
            distinct = distinct || (v != 0 && v != previous);
            if (v != 0) previous = v;
        }
        if (distinct && !VisitedSlots().count(slot)) out.push_back(slot);
    }
    return out;
}

// The entry of slot in form's table, recorded as compared: for checks that
// drive several slots of one family in each case, inside ForEachForm over
// the family's first slot.
template <typename Fn>
Fn Kernel(const Form& form, int slot) {
    VisitedSlots().insert(slot);
    return SlotAs<Fn>(form.table, slot);
}

// Calls fn(form, kernel, genericKernel) for each non-generic form whose entry
// in slot is new in the walk and not null. Returns how many were checked.
template <typename Fn, typename Body>
int ForEachForm(int slot, Body&& body) {
    const auto& forms = Forms();
    Fn generic = SlotAs<Fn>(forms.front().table, slot);
    if (!generic) return 0;
    int checked = 0;
    uintptr_t previous = VELTO::DspSlotValue(forms.front().table, slot);
    for (size_t i = 1; i < forms.size(); ++i) {
        uintptr_t v = VELTO::DspSlotValue(forms[i].table, slot);
        if (v != 0 && v != previous) {
            SCOPED_TRACE(std::string(VELTO::DspSlotName(slot)) + " " + forms[i].name);
            VisitedSlots().insert(slot);
            body(forms[i], SlotAs<Fn>(forms[i].table, slot), generic);
            ++checked;
        }
        if (v != 0) previous = v;
    }
    return checked;
}

inline uint64_t Seed() {
    static const uint64_t seed = [] {
        const char* env = std::getenv("VELTO_TEST_SEED");
        return env ? std::strtoull(env, nullptr, 0) : 0x5eed2026ull;
    }();
    return seed;
}

inline std::string SeedTrace() { return "VELTO_TEST_SEED=" + std::to_string(Seed()); }

// Prints the seed once for every test that fails.
class SeedPrinter : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (info.result()->Failed()) std::printf("[  SEED    ] %s\n", SeedTrace().c_str());
    }
};
inline const bool kSeedPrinterInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SeedPrinter);
    return true;
}();

// Builds VELTO::g_DspTable for the most capable runnable feature set and
// returns that set; a table built before with another set fails the test.
inline uint32_t UseRunnableTable() {
    const uint32_t features = Forms().back().features;
    VELTO::InitDspTableFor(VELTO::g_DspTable, features);
    for (int slot = 0; slot < VELTO::kDspSlotCount; ++slot)
        EXPECT_EQ(VELTO::DspSlotValue(VELTO::g_DspTable, slot),
                  VELTO::DspSlotValue(Forms().back().table, slot))
            << "process table built for another feature set: " << VELTO::DspSlotName(slot);
    return features;
}

// Asserts that VELTO::g_DspTable is the table of the feature set this run
// was told to use (VELTO_TEST_CPU_FEATURES), printing its name, and that on
// ARM with NEON the decoding slots hold other forms than the generic ones.
inline void ExpectRunnableTableInUse() {
    const Form& form = Forms().back();
    std::printf("kernel table: %s\n", form.name.c_str());
    ::testing::Test::RecordProperty("kernel_table", form.name);
    for (int slot = 0; slot < VELTO::kDspSlotCount; ++slot)
        ASSERT_EQ(VELTO::DspSlotValue(VELTO::g_DspTable, slot), VELTO::DspSlotValue(form.table, slot))
            << VELTO::DspSlotName(slot);
    if (const char* env = std::getenv("VELTO_TEST_CPU_FEATURES")) {
        const uint32_t asked = uint32_t(std::strtoul(env, nullptr, 0));
        EXPECT_EQ(form.name, (asked & VELTO::kCpuFeatureNeon)    ? "neon"
                             : (asked & VELTO::kCpuFeatureArmV6) ? "armv6"
                                                                 : "generic");
    }
    if (form.name == "neon") {
        for (int slot :
             {VELTO::kSlotDeblockLumaMb, VELTO::kSlotMcLuma, VELTO::kSlotDequant4x4,
              VELTO::kSlotInverseTransformAdd4x4, VELTO::kSlotPredIntra16x16, VELTO::kSlotTransformPlane})
            EXPECT_NE(VELTO::DspSlotValue(VELTO::g_DspTable, slot), VELTO::DspSlotValue(GenericTable(), slot))
                << VELTO::DspSlotName(slot);
    }
}

// For decoder and codec tests that mean to run the ARM forms: builds the
// process table with UseRunnableTable before any test of the program runs.
class RunnableTableEnvironment : public ::testing::Environment {
    void SetUp() override { UseRunnableTable(); }
};

#define KC_USE_RUNNABLE_TABLE()                                                          \
    static ::testing::Environment* const kc_runnable_table_environment =                 \
        ::testing::AddGlobalTestEnvironment(new kernel_check::RunnableTableEnvironment); \
    TEST(KernelTable, IsTheRunnableOne) { kernel_check::ExpectRunnableTableInUse(); }

// xorshift64*: small, fast and the same on every platform.
class Rng {
  public:
    explicit Rng(uint64_t salt = 0) : s_(Seed() ^ (salt * 0x9e3779b97f4a7c15ull) ^ 0x2545f4914f6cdd1dull) {
        if (!s_) s_ = 1;
    }
    uint32_t operator()() { return Next(); }
    uint32_t Next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return uint32_t((s_ * 0x2545f4914f6cdd1dull) >> 32);
    }
    // Uniform in [lo, hi].
    int Range(int lo, int hi) { return lo + int(Next() % uint32_t(hi - lo + 1)); }
    template <typename T>
    const T& Pick(const std::vector<T>& v) {
        return v[Next() % v.size()];
    }

  private:
    uint64_t s_;
};

// How sample values are drawn: uniform, the two ends only (largest sums and
// clip edges), near a random base (small differences), or one constant.
enum class Fill { kRandom, kExtremes, kNear, kConstant };
constexpr Fill kAllFills[] = {Fill::kRandom, Fill::kExtremes, Fill::kNear, Fill::kConstant};

inline void FillBytes(uint8_t* p, size_t n, Fill fill, Rng& rng) {
    const int base = rng.Range(0, 255);
    for (size_t i = 0; i < n; ++i) {
        switch (fill) {
            case Fill::kRandom:
                p[i] = uint8_t(rng.Next());
                break;
            case Fill::kExtremes:
                p[i] = (rng.Next() & 1) ? 255 : 0;
                break;
            case Fill::kNear:
                p[i] = uint8_t(std::min(255, std::max(0, base + rng.Range(-3, 3))));
                break;
            case Fill::kConstant:
                p[i] = uint8_t(base);
                break;
        }
    }
}

constexpr uint8_t kMarker = 0xa5;

// A picture area of width x height samples with `margin` readable rows and
// columns on every side (margin a multiple of 64). The storage is 64-byte
// aligned and so is At(0, 0); with a stride that is a multiple of 16, every
// At(x, y) with x a multiple of 16 is 16-byte aligned.
class Plane {
  public:
    Plane(int width, int height, int stride, int margin = 64)
        : width_(width), height_(height), stride_(stride), margin_(margin) {
        size_t bytes = size_t(height + 2 * margin) * size_t(stride) + 2 * size_t(margin);
        store_.assign(bytes + 64, kMarker);
        uintptr_t a = reinterpret_cast<uintptr_t>(store_.data());
        begin_ = size_t((64 - a % 64) % 64);
        size_ = bytes;
        origin_ = size_t(margin) * size_t(stride) + size_t(margin);
    }
    uint8_t* At(int x, int y) { return store_.data() + begin_ + origin_ + ptrdiff_t(y) * stride_ + x; }
    int stride() const { return stride_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int margin() const { return margin_; }
    // Every byte, margins included.
    void Fill(Fill fill, Rng& rng) { FillBytes(store_.data() + begin_, size_, fill, rng); }
    void FillMarker() { std::memset(store_.data() + begin_, kMarker, size_); }
    const uint8_t* data() const { return store_.data() + begin_; }
    size_t size() const { return size_; }

  private:
    int width_, height_, stride_, margin_;
    std::vector<uint8_t> store_;
    size_t begin_, size_, origin_;
};

// The first differing byte of two equally sized buffers, as "row r col c",
// or "" when they are equal.
inline std::string FirstDifference(const Plane& a, const Plane& b) {
    for (size_t i = 0; i < a.size(); ++i) {
        if (a.data()[i] != b.data()[i]) {
            long off = long(i) - long(a.margin()) * (a.stride() + 1);
            long row = off >= 0 ? off / a.stride() : -1 - (-off - 1) / a.stride();
            return "byte " + std::to_string(i) + " (row " + std::to_string(row) + " col " +
                   std::to_string(off - row * a.stride()) + "): " + std::to_string(a.data()[i]) + " vs " +
                   std::to_string(b.data()[i]);
        }
    }
    return "";
}

// Expects the two buffers to be equal, margins included.
#define KC_EXPECT_SAME_PLANE(a, b) EXPECT_EQ(kernel_check::FirstDifference(a, b), "")

}  // namespace kernel_check
