// The clipboard of a Wayland session through the compositor's data-control protocol
// (ext or zwlr, whichever it offers, ext first): it sees each new selection whatever
// window has the focus, reads it within the capture bounds and sets it. One thread of
// its own, on a connection of its own, takes the compositor's events (nothing is
// polled) and serves what the program put on the clipboard until another client takes
// it. A keeper thread connects again when the compositor closes the connection (sway
// drops a client that falls behind its events), and the changes go on counting from
// the lost connection's. Pictures are decoded and encoded with GdkPixbuf, as on X11.
#pragma once

#include <memory>
#include <string>

#include "core/outcome.h"
#include "core/ports/clipboard.h"

namespace tov::platform {

class WaylandClipboard : public ports::Clipboard {
public:
    ~WaylandClipboard() override;

    std::optional<std::string> read_text() override;
    std::vector<std::string> read_files() override;
    std::optional<std::string> read_image_bmp() override;
    std::optional<std::string> read_image_encoded() override;
    bool convert_image_to_bmp(std::string_view encoded, const std::function<bool(std::string_view)>& sink) override;
    bool has_secret_hint() override;
    std::optional<std::string> content_identity() override;
    std::optional<std::uint64_t> change_count() override;
    void wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) override;
    bool announces_every_change() override { return true; }
    void end_waits() override;
    void begin_reads(std::chrono::steady_clock::time_point deadline) override;
    bool last_read_unanswered() override;
    // Each new content is a new selection that the compositor announces, so no content
    // changes unannounced while another client holds the clipboard.
    bool held_by_other_application() override { return false; }

    Outcome write_text(const std::string& text) override;
    Outcome write_files(const std::vector<std::string>& paths) override;
    Outcome write_image_bmp(std::string_view bmp) override;

    // The protocol's interface name in use ("ext_data_control_manager_v1" or
    // "zwlr_data_control_manager_v1").
    std::string protocol() const;

    struct Impl;

private:
    friend std::unique_ptr<WaylandClipboard> connect_wayland_clipboard();
    explicit WaylandClipboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Connects to $WAYLAND_DISPLAY and starts the clipboard's thread; nothing when there
// is no Wayland display, no seat, or the compositor offers no data-control protocol.
std::unique_ptr<WaylandClipboard> connect_wayland_clipboard();

}  // namespace tov::platform
