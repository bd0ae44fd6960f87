// The platform layer: what stands in for DOS and the PC on Linux. It never throws; file
// services report DOS error codes. Read the header of the piece you need:
//
//   screen_image.h  the 80x25 cells, the hardware cursor, and the Display interface
//   renderer.h      TerminalDisplay (draws changes on a terminal), HeadlessDisplay (final dump)
//   terminal.h      terminal detection and size, raw mode, handing the terminal back, repaint
//   cp437.h         code page 437 glyphs and UTF-8
//   utf8_list_files.h  a file table that reads lists written in UTF-8 as code page 437
//   key_codes.h     the DOS key codes by name (Enter, Alt-C, Ctrl-Home, ...), used by every folder
//   key_source.h    the KeySource interface: DOS key codes, polled or waited for
//   key_decoder.h   terminal bytes to DOS key codes
//   key_sources.h   terminal, pipe and scripted key sources
//   exit_codes.h    the exit codes of the process, one list for every command and the screen
//   signals.h       crash signals, SIGTERM/SIGHUP/SIGQUIT/SIGINT as a quit request, SIGPIPE ignored
//   clock.h         today's date (with a test override) and the monotonic millisecond clock
//   dos_error.h     DOS error codes
//   host_files.h    DOS file services and directory search over the host file system
//   listing_replacement.h  the one listing replacement, of the screen run, the commands and
//                   add (temporary, mode and owner kept, NAME~ backup, rename), every step
//                   through a file table; DosListing, the print device's file by DOS name
//   dos_name.h      the parts of a DOS name: drive, directory part, base, extension
//   dos_path.h      DOS names to host paths: drive mappings, case-insensitive components
//   dir_index.h     the cached 8.3 view of each directory behind find first / find next
//   wildcard.h      FCB-form names and DOS wildcard matching
//   dos_case.h      letter case the DOS way (a to z only), used by every folder
//   byte_words.h    text taken eight bytes at a time, for the scans of every list line
//   fault_files.h   FaultyFiles: fails or shortens the Nth call of a kind, for tests
#pragma once
