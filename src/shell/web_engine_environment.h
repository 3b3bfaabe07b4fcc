// Switches of the web engine that it reads from the environment, once, when its first
// context is made; the web and network processes it starts inherit them.
#pragma once

namespace tov {

// Sets them where the user has not. Call before any other thread runs: the
// environment is not safe to change while another thread may read it.
void set_web_engine_environment();

}  // namespace tov
