// Hands addresses and files to the desktop's default applications.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tov::ports {

struct UrlOpener {
    virtual ~UrlOpener() = default;
    // Opens the address with the default handler of its scheme; the reason on failure.
    virtual std::optional<std::string> open_url(std::string_view url) = 0;
    // Shows the file or folder in the file manager, selected where the file manager
    // can do that, else opens the folder that holds it.
    virtual std::optional<std::string> reveal_item_in_dir(const std::filesystem::path& path) = 0;
};

}  // namespace tov::ports
