// The executable and its commands, read first. The screen program itself lives one floor down
// in src/app; everything here runs without a screen or keys, except main's start of the screen.
//
//   main.cpp             the executable: its table kCommands is the one list of commands; the
//                        command line parsed against it, then the command named, or the
//                        start-up checks and the terminal or headless screen.
//   command_line.cpp     the parse driver (CLI11) and what the commands' registrations share:
//                        the common options, the help layout, usage errors, the program's help
//                        and exit table (the codes from platform/exit_codes.h), the
//                        `quillet LIST DIR` guess.
//   each command file    its options struct and its CommandEntry: its registration (options,
//                        help text, exit table), its usage checks and its run.
//   convert.cpp          `quillet convert`: one area; batch.cpp: `quillet batch`, every area of
//                        a manifest (manifest.cpp reads it, TOML through toml++).
//   unattended.cpp       one conversion without a screen: the listing (replaced whole by
//                        platform/listing_replacement.h, which keeps the previous file as
//                        FILE~ with --backup) and the guard; streamed_conversion.cpp streams
//                        the list through the listing model into it.
//   area_guard.cpp       what refuses such a run: a directory of files that is not there, a
//                        listing whose files are all (or too many) NotFound.
//   check.cpp            `quillet check`'s findings; check_command.cpp runs it for one area or
//                        a manifest and prints them (text or JSON); listed_names.cpp holds the
//                        names listed so far, for the duplicate finding.
//   add.cpp              `quillet add`: the new uploads of an area into its list.
//   host_names.cpp       the host paths the commands' messages name, and why a list is not
//                        found.
//   report.cpp           the summary line, the progress line and --report's JSON
//                        (nlohmann-json).
//   run_files.cpp        whether two files of one run are one file; directory_locks.cpp the
//                        lock on each directory a listing goes to; private_dir.cpp the clean-up
//                        of work directories left by killed runs of earlier versions.
//
// CLI11, toml++ and nlohmann-json are used here and nowhere below (scripts/check-layers).
#pragma once
