// Everything the program makes is owner-only, the web engine's files among them: its
// processes inherit the umask, which is narrowed to 077 at start. What is made for the
// user outside the data folder (the download folder) and the programs it starts (a link's
// browser) take the umask the program was started with.
#pragma once

#include <sys/types.h>

namespace tov {

// Narrows the umask to 077, once, while the program has one thread.
void narrow_umask();
// The umask the program was started with (the current one before narrow_umask).
mode_t user_umask();

}  // namespace tov
