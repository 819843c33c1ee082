#pragma once
// The end of the windowed run, as the windows ask for it: kept apart from the start-up
// (Application.h), which creates the windows, so the windows need not know the start-up.

// Asks the event loop to end once the event in hand is finished. Windows stay as they are
// (their close handlers do not run). Sets ApplicationEndRequested.
void RequestApplicationEnd();
extern bool ApplicationEndRequested;
