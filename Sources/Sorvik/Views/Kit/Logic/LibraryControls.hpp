#pragma once
// Whether the controls that change the library are on. Pure.

namespace sorvik::app {

class AppStore;

/// Off while a job runs, and in recovery mode, where nothing could be saved.
bool mayChangeLibrary(bool busy, bool recovery);
bool mayChangeLibrary(const AppStore& store);

}  // namespace sorvik::app
