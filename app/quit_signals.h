// The session ends a program with SIGTERM (log-out, a service manager, the
// start script) and the terminal with SIGINT (Ctrl+C). Either would end the
// process before the window's close sequence saves the URL history and the
// messages, so both are turned into a close of the window instead: the
// program then ends the way it ends when the user closes it.
#pragma once

class QWidget;

// Installs the handlers; a signal closes window on the event loop. Returns
// false when the handlers could not be installed (the default actions stay).
// One window per process; call once, from the user-interface thread.
bool closeWindowOnQuitSignals(QWidget* window);
