/*
 * Each object points the simulator's environment variables at its own temporary folder, then
 * reloads the simulator. The variables are process-wide and outlive the object, so the newest one
 * decides the settings.
 */
#pragma once
// A fresh simulated platform root for in-process tests.
#include <cstdlib>
#include <fstream>
#include <string>

#include "sim/sim_support.h"
#include "support/support.h"

class sim_env {
  public:
    explicit sim_env(const std::string& faults = std::string()) : folder_("sndrig-unit"), root_(folder_.path()) {
        setenv("SNDRIG_SIM_ROOT", root_.c_str(), 1);
        unsetenv("SNDRIG_SIM_LOG");
        setenv("SNDRIG_SIM_SLEEP_SCALE", "0.001", 1);
        if (faults.empty()) {
            unsetenv("SNDRIG_SIM_FAULTS");
        } else {
            std::ofstream(root_ + "/faults.txt") << faults;
            setenv("SNDRIG_SIM_FAULTS", (root_ + "/faults.txt").c_str(), 1);
        }
        sim::reload();
    }
    const std::string& root() const { return root_; }

  private:
    // Stays ahead of root_, which is initialised from its path.
    support::TempDir folder_;
    std::string root_;
};
