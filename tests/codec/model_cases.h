#pragma once
// Cases written by a Python model (tests/codec/<model>.py OUTDIR): each
// <kernel>.bin file holds fixed-size records of little-endian int32 values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/support.h"

namespace velto_test {

class ModelCases {
  public:
    // Runs the model once; ok() tells whether it succeeded.
    explicit ModelCases(const char* model)
        : dir_(model) {
        const char* root = std::getenv("PROJECT_SOURCE_DIR");
        ok_ = support::Run("/usr/bin/python3 " + std::string(root ? root : ".") + "/tests/codec/" + model + ".py " +
                           dir_.path()) == 0;
    }

    bool ok() const { return ok_; }

    // All records of one kernel's file, each `size` values; empty when the
    // file is missing or not a whole number of records.
    std::vector<std::vector<int32_t>> Records(const char* name, size_t size) const {
        std::vector<int32_t> all;
        if (FILE* f = std::fopen((dir_ / (std::string(name) + ".bin")).c_str(), "rb")) {
            int32_t v;
            while (std::fread(&v, sizeof v, 1, f) == 1) all.push_back(v);
            std::fclose(f);
        }
        std::vector<std::vector<int32_t>> out;
        if (all.empty() || all.size() % size != 0) return out;
        for (size_t i = 0; i < all.size(); i += size)
            out.emplace_back(all.begin() + i, all.begin() + i + size);
        return out;
    }

  private:
    support::TempDir dir_;
    bool ok_ = false;
};

// Sequential reader of one record's fields.
class Fields {
  public:
    explicit Fields(const std::vector<int32_t>& r) : r_(r) {}
    int32_t Next() { return r_.at(at_++); }
    template <typename T>
    void Take(T* out, int n) {
        for (int i = 0; i < n; ++i) out[i] = static_cast<T>(Next());
    }

  private:
    const std::vector<int32_t>& r_;
    size_t at_ = 0;
};

}  // namespace velto_test
