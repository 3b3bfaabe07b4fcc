// A data folder of a test's own with the fake desktop services in place, ready for the
// program's set-up (whose clipboard watcher is not started).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "app/setup_app.h"
#include "fake_services.h"
#include "support/fake_app_handle.h"

namespace tov::testing {

struct SetupFolder : ::testing::Test {
    FakeAppHandle app;
    FakeHotKeys hot_keys;
    FakeAutostart autostart;
    FakeTray tray;
    SetupExtras extras;
    std::filesystem::path folder;

    void SetUp() override {
        app.hot_keys_impl = &hot_keys;
        app.autostart_impl = &autostart;
        app.tray_impl = &tray;
        extras.start_watcher = [](AppHandle&) {};
        folder = *app.data_folder;
        std::filesystem::create_directories(folder);
    }
};

}  // namespace tov::testing
