// The X11 CLIPBOARD selection. Construction is cheap and needs no GTK main loop:
// `X11Clipboard()` connects to $DISPLAY on first use, with one connection for reads
// (any thread, serialised) and one serving thread that answers other applications
// while the program owns the clipboard. Pictures are decoded and encoded with GdkPixbuf.
#pragma once

#include <memory>

#include "core/outcome.h"
#include "core/ports/clipboard.h"

namespace tov::platform {

class X11Clipboard : public ports::Clipboard {
public:
    X11Clipboard();
    ~X11Clipboard() override;

    std::optional<std::string> read_text() override;
    std::vector<std::string> read_files() override;
    std::optional<std::string> read_image_bmp() override;
    std::optional<std::string> read_image_encoded() override;
    bool convert_image_to_bmp(std::string_view encoded, const std::function<bool(std::string_view)>& sink) override;
    bool has_secret_hint() override;
    std::optional<std::string> content_identity() override;
    std::optional<std::uint64_t> change_count() override;
    void wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) override;
    // The X server tells of every new owner where it has XFixes.
    bool announces_every_change() override;
    void end_waits() override;
    void begin_reads(std::chrono::steady_clock::time_point deadline) override;
    bool last_read_unanswered() override;
    bool held_by_other_application() override;
    // True when an X11 application holds the clipboard: not this program, and not the
    // window manager (under XWayland the compositor, passing on a Wayland copy).
    bool held_by_x11_application();

    Outcome write_text(const std::string& text) override;
    Outcome write_files(const std::vector<std::string>& paths) override;
    Outcome write_image_bmp(std::string_view bmp) override;

    // The window that serves what we put on the clipboard; 0 before the first write
    // (or the manager selection's taking).
    unsigned long serving_window();

    // Takes CLIPBOARD_MANAGER where no other program holds it: what an application
    // hands over as it ends is kept on the clipboard, where the watcher finds it as a
    // copy. False where another program holds it (it is left to that one).
    bool take_clipboard_manager();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tov::platform
