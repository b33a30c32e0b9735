#include "Sorvik/Views/Kit/Logic/LibraryControls.hpp"

#include "Sorvik/Stores/AppStore.hpp"

namespace sorvik::app {

bool mayChangeLibrary(bool busy, bool recovery) { return !busy && !recovery; }

bool mayChangeLibrary(const AppStore& store) { return mayChangeLibrary(store.isBusy(), store.recoveryMode()); }

}  // namespace sorvik::app
