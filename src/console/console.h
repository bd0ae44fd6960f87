// The console: the text screen, the keyboard, field entry and the print device. Read first.
//
//   screen.h        the 80x25 cell model with cursor and current attribute: clear, position,
//                   write, the colour setting and its colour strings, line output, the cursor.
//   output.h        positioned output routed by the output device setting (screen or printer).
//   keyboard.h      the 16-key type-ahead queue, key contexts, last-key codes, the cheap poll
//                   at which Alt-C and Ctrl-S act, the waits for a key, a test seam for keys.
//   field_entry.h   pending fields: placing, reading with the editing keys, clearing.
//   print_device.h  the print head PROW/PCOL and the bytes that reach the printer or a file.
//
// Each part takes the parts and policies it uses by constructor; the session builds them.
#pragma once

#include "console/field_entry.h"
#include "console/keyboard.h"
#include "console/output.h"
#include "console/print_device.h"
#include "console/screen.h"
