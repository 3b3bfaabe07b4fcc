// The text caret of the web views stays drawn instead of blinking.
//
// Each blink of the web engine's caret keeps its display link running for some twenty
// frames in the program and in the web process: about a hundred wakeups a second, and a
// few per cent of a core, for as long as a field holds the focus in a shown window. With
// blinking turned off in the desktop's settings the engine instead redraws at every frame
// while shown and stays busy while hidden. A caret whose next blink is days away is drawn
// once and then costs nothing, the way it looks on a desktop that does not blink carets.
#pragma once

namespace tov {

// Call on the main thread after GTK is initialised and before the first web view is made:
// the web process takes the caret's timing when it starts.
void keep_web_caret_steady();

}  // namespace tov
