// The two phases of the conversion. The import phase loads the list into FILES.DBF, splits each
// line into the file name and six 44-character description blocks, looks the file up in the
// typed directory and appends one record per line to FILES2.DBF. The listing phase writes every
// record with a non-blank first block to FILES.LST by positioned output on the print device.
#include <array>
#include <string>

#include "app/app.h"
#include "app/list_line.h"
#include "app/procedure_support.h"
#include "app/session.h"
#include "console/output.h"
#include "console/print_device.h"
#include "console/screen.h"
#include "errors/errors.h"
#include "lookup/lookup.h"
#include "tables/file_name.h"
#include "tables/tables.h"
#include "values/functions.h"
#include "values/names.h"
#include "values/settings.h"
#include "values/substitution.h"
#include "values/variables.h"

namespace quillet::app {

namespace {

using values::Value;

struct StructureRecord {
  std::string_view name;
  std::string_view type;
  int len;
  int dec;
};

constexpr StructureRecord kFiles2[] = {
    {"feld", "c", 12, 0},  {"feld2", "c", 44, 0}, {"feld3", "c", 44, 0}, {"feld4", "c", 44, 0},
    {"feld5", "c", 44, 0}, {"feld6", "c", 44, 0}, {"feld7", "c", 44, 0}, {"groesse", "c", 8, 0},
};

// The four replaces of one structure record, one source line each.
void fill_structure_record(Session& s, int first_line, const StructureRecord& r) {
  auto& areas = s.work_areas();
  auto& run = s.runner();
  run(first_line, [&] { areas.append_blank(); });
  run(first_line + 1, [&] { areas.replace("FIELD_NAME", Value::character(r.name)); });
  run(first_line + 2, [&] { areas.replace("FIELD_TYPE", Value::character(r.type)); });
  run(first_line + 3, [&] { areas.replace("FIELD_LEN", Value::whole(r.len)); });
  run(first_line + 4, [&] { areas.replace("FIELD_DEC", Value::whole(r.dec)); });
}

}  // namespace

void import_phase(Session& s) {
  auto& run = s.runner();
  auto& areas = s.work_areas();
  auto& vars = s.variables();
  auto& lookup = s.lookup();

  run(41, [&] { areas.select('A'); });
  run(42, [&] { areas.create_structure("$$TEMP"); });
  run(43, [&] { areas.append_blank(); });
  run(44, [&] { areas.replace("FIELD_NAME", Value::character("feld")); });
  run(45, [&] { areas.replace("FIELD_TYPE", Value::character("c")); });
  run(46, [&] { areas.replace("FIELD_LEN", Value::whole(kListLineWidth)); });
  run(47, [&] { areas.replace("FIELD_DEC", Value::whole(0)); });
  run(48, [&] { areas.create_from("FILES", "$$TEMP"); });
  run(49, [&] { areas.erase("$$TEMP.DBF"); });
  run(50, [&] { areas.open("FILES.DBF"); });
  run(51, [&] { areas.delete_all(); });
  run(52, [&] { areas.pack(); });
  run(53, [&] { areas.append_from_text(values::substitute(vars, "&FILES_BBS")); });
  s.counts().list_records = areas.record_count();

  run(55, [&] { areas.select('B'); });
  run(56, [&] { areas.create_structure("$$TEMP"); });
  for (int i = 0; i < 8; ++i) fill_structure_record(s, 57 + 5 * i, kFiles2[i]);
  run(97, [&] { areas.create_from("FILES2", "$$TEMP"); });
  run(98, [&] { areas.erase("$$TEMP.DBF"); });
  run(99, [&] { areas.open("FILES2.DBF"); });
  run(100, [&] { areas.delete_all(); });
  run(101, [&] { areas.pack(); });

  // Names are resolved once; the loop below runs once per list line.
  const auto var_alles = vars.slot("VAR_ALLES");
  const auto var_datei = vars.slot("VAR_DATEI");
  const std::array<values::Variables::Slot, 6> var_bez = {
      vars.slot("VAR_BEZ_1"), vars.slot("VAR_BEZ_2"), vars.slot("VAR_BEZ_3"),
      vars.slot("VAR_BEZ_4"), vars.slot("VAR_BEZ_5"), vars.slot("VAR_BEZ_6")};
  const auto var_such = vars.slot("VAR_SUCH");
  const auto var_file = vars.slot("VAR_FILE");
  const auto var_groe = vars.slot("VAR_GROE");
  static constexpr std::string_view kFiles2Fields[8] = {"FELD",  "FELD2", "FELD3", "FELD4",
                                                        "FELD5", "FELD6", "FELD7", "GROESSE"};
  ListedFileLookup listed_lookup(lookup);
  std::string such;
  // The directory as the operator typed it ("&pfad", with the rescanning of the operator's own
  // references); nothing in the loop changes it, so it is substituted once.
  const std::string pfad_text = values::substitute(vars, "&pfad");

  run(104, [&] { areas.select('A'); });
  run(105, [&] { areas.go_top(); });
  while (run.test(107, [&] { return !areas.eof(); })) {
    run(108, [&] { vars.assign(var_alles, values::read_name(&areas, vars, "FELD")); });
    const std::string_view alles = vars.get(var_alles).text();
    run(109, [&] { vars.assign_text(var_datei, listed_name(alles)); });
    for (int i = 0; i < 6; ++i) {
      run(110 + i, [&] { vars.assign_text(var_bez[i], description_block(alles, i + 1)); });
    }
    // The directory as typed and the listed name are data from outside: their values are
    // inserted without scanning them again for "&" references.
    const std::string_view datei = values::trim_view(vars.get(var_datei).text());
    run(116, [&] {
      such = search_text(values::trim_view(pfad_text), datei);
      vars.assign_text(var_such, such);
    });
    // A name that would leave the typed directory is not looked up at all.
    const bool plain = listed_name_is_plain(datei);
    run(117, [&] { vars.assign(var_file, listed_lookup.find(vars.get(var_such).text(), plain)); });
    bool found = false;
    run(118, [&] { found = listed_file_found(vars.get(var_file), datei, plain); });
    if (found) {
      run(119, [&] {
        const Value size = lookup.FILE_SIZE({});
        vars.assign_text(var_groe, size_text(static_cast<std::uint64_t>(size.number())));
      });
    } else {
      run(121, [&] { vars.assign_text(var_groe, "NotFound"); });
    }
    run(129, [&] { areas.select('B'); });
    run(130, [&] { areas.append_blank(); });
    run(131, [&] { areas.replace(kFiles2Fields[0], vars.get(var_datei)); });
    for (int i = 0; i < 6; ++i) {
      run(132 + i, [&] { areas.replace(kFiles2Fields[1 + i], vars.get(var_bez[i])); });
    }
    run(138, [&] { areas.replace(kFiles2Fields[7], vars.get(var_groe)); });
    run(139, [&] { areas.select('A'); });
    run(140, [&] { areas.skip(1); });
  }
  // A directory that is there but may not be read makes every file NotFound, which the listing
  // cannot tell from files that are missing; a run without a screen says so once.
  if (lookup.take_unreadable_directory()) {
    s.notice("quillet: the directory of the files (" + std::string(values::trim_view(pfad_text)) +
             ") cannot be read; its files are listed as NotFound\n");
  }
}

void listing_phase(Session& s) {
  auto& run = s.runner();
  const auto at_say = [&s](std::int64_t row, std::int64_t col, std::string_view text) {
    s.output().at_say(row, col, text);
  };
  auto& areas = s.work_areas();
  auto& vars = s.variables();
  auto& set = s.settings();

  const auto datum = vars.slot("DATUM");
  const auto monat = vars.slot("MONAT");
  const auto tag = vars.slot("TAG");
  const auto jahr = vars.slot("JAHR");
  // Z, the print row of the next line: wider than 16 bits, so no listing wraps into a page eject.
  std::int64_t z = 0;

  run(142, [&] { areas.select('B'); });
  run(143, [&] { areas.go_top(); });
  run(144, [&] { z = 0; });
  run(145, [&] { clear_screen_and_fields(s); });
  run(146, [&] { LOGO(s); });
  run(147, [&] { at_say(10, 5, "Please wait..."); });
  run(149, [&] { s.printer().redirect(tables::complete_file_name("FILES.LST", ".PRN").name); });
  run(150, [&] { set.print = true; });
  run(151, [&] { set.console = false; });
  run(152, [&] { set.device = values::Device::kPrinter; });
  run(153, [&] { set.date_format = 1; });
  run(154, [&] { vars.assign(datum, values::DTOC(values::DATE(s.clock()), set)); });
  run(155, [&] { vars.assign_text(monat, values::substr_view(vars.get(datum).text(), 1, 2)); });
  run(156, [&] { vars.assign_text(tag, values::substr_view(vars.get(datum).text(), 4, 2)); });
  run(157, [&] { vars.assign_text(jahr, values::substr_view(vars.get(datum).text(), 7, 2)); });

  const int feld = areas.field_index("FELD");
  const int groesse = areas.field_index("GROESSE");
  const int feld_n[6] = {areas.field_index("FELD2"), areas.field_index("FELD3"),
                         areas.field_index("FELD4"), areas.field_index("FELD5"),
                         areas.field_index("FELD6"), areas.field_index("FELD7")};
  auto text = [&](int index) { return areas.field_text(index); };
  auto blank = [](std::string_view t) {
    return t.find_first_not_of(' ') == std::string_view::npos;
  };

  while (run.test(159, [&] { return !areas.eof(); })) {
    while (run.test(160, [&] { return !blank(text(feld_n[0])); })) {
      run(161, [&] { at_say(z, 0, text(feld)); });
      if (!blank(text(feld))) {  // line 162
        run(163, [&] { at_say(z, 13, text(groesse)); });
        run(164, [&] { at_say(z, 22, vars.get(monat).text()); });
        run(165, [&] { at_say(z, 24, "-"); });
        run(166, [&] { at_say(z, 25, vars.get(tag).text()); });
        run(167, [&] { at_say(z, 27, "-"); });
        run(168, [&] { at_say(z, 28, vars.get(jahr).text()); });
      }
      run(170, [&] { at_say(z, 31, text(feld_n[0])); });
      // Continuation blocks, nested: the first blank block ends the chain.
      for (int block = 1; block < 6; ++block) {
        if (blank(text(feld_n[block]))) break;  // lines 171, 174, 177, 180, 183
        const int line = 172 + 3 * (block - 1);
        run(line, [&] { ++z; });
        run(line + 1, [&] { at_say(z, 31, text(feld_n[block])); });
      }
      run(191, [&] { ++z; });
      run(192, [&] { areas.skip(1); });
    }
    run(194, [&] { areas.skip(1); });
  }

  run(196, [&] { areas.select('A'); });
  run(197, [&] { areas.close_area(); });
  run(198, [&] { areas.erase("FILES.DBF"); });
  run(200, [&] { areas.select('B'); });
  run(201, [&] { areas.close_area(); });
  run(202, [&] { areas.erase("FILES2.DBF"); });
  run(203, [&] { set.print = false; });
  run(204, [&] { set.console = true; });
  run(205, [&] { set.device = values::Device::kScreen; });
  s.counts().listing_rows = z;
}

}  // namespace quillet::app
