#pragma once

namespace wp {

/// Starts reading the system's font list (the font configuration and every installed face) on a
/// worker thread, once per process, so that the first text the screens lay out on the main thread
/// finds it ready instead of reading it then. Call it early, with the GUI application built; without
/// one it does nothing. Any thread that needs the list before the worker is done waits for it; the
/// worker is joined before the application is torn down.
void prepareFontDatabase();

} // namespace wp
