// codec.kernels.visited: runs every kernel check in one process, then fails
// when a slot whose ARMv6 or NEON form may run here was never compared with
// its generic form.
#include <gtest/gtest.h>

#include <cstdio>

#include "kernel_check.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    const std::vector<int> unchecked = kernel_check::UncheckedSlots();
    for (int slot : unchecked)
        std::printf("no check compares slot %d (%s) with its generic form\n", slot, VELTO::DspSlotName(slot));
    std::printf("%zu slots with other forms compared, %zu unchecked\n", kernel_check::VisitedSlots().size(),
                unchecked.size());
    return result != 0 || !unchecked.empty() ? 1 : 0;
}
