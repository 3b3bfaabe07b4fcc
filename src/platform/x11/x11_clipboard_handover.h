// Handing the clipboard to a clipboard manager before the program ends: when another
// program holds the CLIPBOARD_MANAGER selection and we still own CLIPBOARD, ask it to
// take our content (SAVE_TARGETS) and wait, bounded, for it to say it is done. Our
// selection server keeps answering the manager's requests meanwhile.
#pragma once

#include <chrono>

namespace tov::platform {

enum class HandoverResult { no_manager, not_ours, saved, refused, timed_out };

HandoverResult hand_clipboard_to_manager(unsigned long our_window, std::chrono::milliseconds limit);

}  // namespace tov::platform
