// The data-control protocol's two names: each global is known by its own binding, whose
// interfaces are that protocol's, and ext is taken wherever the compositor offers both.
#include <gtest/gtest.h>
#include <wayland-client.h>

#include <string>

#include "platform/wayland/data_control_binding.h"

namespace tov::platform {
namespace {

TEST(DataControlBinding, EachNameHasItsOwnInterfacesAndExtIsPreferred) {
    const DataControlBinding* ext = data_control_binding("ext_data_control_manager_v1");
    const DataControlBinding* wlr = data_control_binding("zwlr_data_control_manager_v1");
    ASSERT_NE(ext, nullptr);
    ASSERT_NE(wlr, nullptr);
    EXPECT_EQ(std::string(ext->manager_interface->name), "ext_data_control_manager_v1");
    EXPECT_EQ(std::string(wlr->manager_interface->name), "zwlr_data_control_manager_v1");
    // get_data_device makes a device of the same protocol: its second request.
    EXPECT_EQ(std::string(ext->manager_interface->methods[1].types[0]->name), "ext_data_control_device_v1");
    EXPECT_EQ(std::string(wlr->manager_interface->methods[1].types[0]->name), "zwlr_data_control_device_v1");
    EXPECT_EQ(ext->version, 1u);
    EXPECT_EQ(wlr->version, 1u);
    EXPECT_EQ(data_control_binding("wl_data_device_manager"), nullptr);

    EXPECT_EQ(preferred_data_control(nullptr, wlr), wlr);
    EXPECT_EQ(preferred_data_control(wlr, ext), ext);
    EXPECT_EQ(preferred_data_control(ext, wlr), ext);
    EXPECT_EQ(preferred_data_control(nullptr, nullptr), nullptr);
}

}  // namespace
}  // namespace tov::platform
