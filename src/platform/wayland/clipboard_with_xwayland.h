// The clipboard of a Wayland session whose compositor passes an X11 copy on to the
// Wayland side only while an X11 window has the focus (KWin, the wlroots compositors):
// the compositor's data-control clipboard, and XWayland's CLIPBOARD watched beside it.
// Each pass reads the side that changed last; a new XWayland owner counts as a change
// only when it is an X11 application, not the compositor passing on the Wayland side's
// copy, so that a copy bridged either way is one change, and the Wayland side's copy
// that the compositor puts in place of an X11 one (when an X11 window takes the focus)
// is not taken for a new one. The program writes through the
// compositor's clipboard alone (the compositor passes it on to X11 applications).
// Both sides must announce their changes; one thread per side follows its changes and
// wakes the watcher's wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "core/ports/clipboard.h"

namespace tov::platform {

class ClipboardWithXWayland : public ports::Clipboard {
public:
    // `x11_application_holds`: true when an X11 application (not the compositor, not
    // this program) holds XWayland's CLIPBOARD now.
    ClipboardWithXWayland(ports::Clipboard& wayland, ports::Clipboard& xwayland,
                          std::function<bool()> x11_application_holds);
    ~ClipboardWithXWayland() override;
    ClipboardWithXWayland(const ClipboardWithXWayland&) = delete;
    ClipboardWithXWayland& operator=(const ClipboardWithXWayland&) = delete;

    std::optional<std::uint64_t> change_count() override;
    void wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) override;
    bool announces_every_change() override { return true; }
    void end_waits() override;
    void begin_reads(std::chrono::steady_clock::time_point deadline) override;
    bool last_read_unanswered() override;
    bool held_by_other_application() override;

    std::optional<std::string> read_text() override;
    std::vector<std::string> read_files() override;
    std::optional<std::string> read_image_bmp() override;
    std::optional<std::string> read_image_encoded() override;
    bool convert_image_to_bmp(std::string_view encoded, const std::function<bool(std::string_view)>& sink) override;
    bool has_secret_hint() override;
    std::optional<std::string> content_identity() override;

    Outcome write_text(const std::string& text) override;
    Outcome write_files(const std::vector<std::string>& paths) override;
    Outcome write_image_bmp(std::string_view bmp) override;

private:
    // The count of changes as the watcher sees it, brought up to date with both sides;
    // under mutex_.
    std::uint64_t changes_locked();
    ports::Clipboard& reading_side();
    // The side whose content is new to the watcher; nothing while the compositor holds
    // on the X11 side what it held already.
    ports::Clipboard* side_to_read();
    void follow(ports::Clipboard& side);

    ports::Clipboard& wayland_;
    ports::Clipboard& xwayland_;
    std::function<bool()> x11_application_holds_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::uint64_t wayland_seen_ = 0;
    std::uint64_t xwayland_seen_ = 0;
    std::uint64_t x11_copies_ = 0;  // XWayland owner changes to an X11 application
    bool reading_xwayland_ = false;
    // The compositor put its own clipboard's content, read at its change, in place of
    // the X11 copy last read; until the next change, reads find nothing new.
    bool passed_back_ = false;
    std::thread wayland_follower_;
    std::thread xwayland_follower_;
};

}  // namespace tov::platform
