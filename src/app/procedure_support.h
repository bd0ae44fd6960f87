// Small commands of the main procedure that combine several console steps.
#pragma once

#include <string_view>

#include "values/variables.h"

namespace quillet::app {

class Session;

// CLEAR: the screen cleared and the pending fields forgotten.
void clear_screen_and_fields(Session& s);
// @ row, col GET name PICTURE "": a field for a memory variable at the position.
void place_field(Session& s, int row, int col, values::Variables::Slot slot, std::string_view name);
// SET FORMAT TO: the program has no screen formats, so there is none to drop.
void reset_format();
// CLOSE ALTERNATE: the program never opens an alternate file; the switch goes off.
void close_alternate(Session& s);

}  // namespace quillet::app
