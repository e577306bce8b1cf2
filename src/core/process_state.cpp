#include "core/process_state.h"

OruFEOption* DefaultViewOptions() {
  // A function-local static is initialised exactly once even when several
  // threads arrive together, and its destructor runs at process exit.
  static OruFEOption g_defaultViewOptions;
  return &g_defaultViewOptions;
}
