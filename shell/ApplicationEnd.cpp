#include "shell/ApplicationEnd.h"

#include <QCoreApplication>

bool ApplicationEndRequested = false;

void RequestApplicationEnd() {
  ApplicationEndRequested = true;
  // exit rather than quit: quit would first try to close every visible window, and the
  // viewer's close handler must run only when the viewer itself is closed.
  QCoreApplication::exit(0);
}
