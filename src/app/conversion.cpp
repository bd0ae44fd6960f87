// The two phases of the conversion. The import phase loads the list into FILES.DBF, splits each
// line into the file name and six 44-character description blocks, looks the file up in the
// typed directory and appends one record per line to FILES2.DBF. The listing phase writes every
// record with a non-blank first block to FILES.LST by positioned output on the print device.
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
#include "platform/clock.h"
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

// The summary's counts of one entry of the listing.
void count_listed(SessionResult& counts, std::string_view name, std::string_view size) {
  ++counts.files_listed;
  if (size != "NotFound") return;
  if (++counts.not_found <= 5) counts.first_not_found.emplace_back(values::trim_view(name));
}

}  // namespace

void import_phase(Session& s) {
  auto& run = s.runner();
  auto& areas = s.work_areas();
  auto& vars = s.variables();
  auto& lookup = s.lookup();

  // Set up once, beside the commands, so that the loop costs no more per list line than its
  // commands: the variables resolved to slots; the directory as the operator typed it
  // substituted once ("&pfad", with the rescanning of the operator's own references), since
  // nothing in the loop changes it; the lookup's parameter and the search text reused from line
  // to line; and the plain-name decision: a listed name that would leave the typed directory is
  // not looked up at all. The directory as typed and the listed name are data from outside:
  // their values are inserted without scanning them again for "&" references.
  const auto var_alles = vars.slot("VAR_ALLES");
  const auto var_datei = vars.slot("VAR_DATEI");
  const auto var_bez_1 = vars.slot("VAR_BEZ_1");
  const auto var_bez_2 = vars.slot("VAR_BEZ_2");
  const auto var_bez_3 = vars.slot("VAR_BEZ_3");
  const auto var_bez_4 = vars.slot("VAR_BEZ_4");
  const auto var_bez_5 = vars.slot("VAR_BEZ_5");
  const auto var_bez_6 = vars.slot("VAR_BEZ_6");
  const auto var_such = vars.slot("VAR_SUCH");
  const auto var_file = vars.slot("VAR_FILE");
  const auto var_groe = vars.slot("VAR_GROE");
  const std::string pfad_text = values::substitute(vars, "&pfad");
  ListedFileLookup listed_lookup(lookup);
  std::string such;
  bool found = false;
  auto alles = [&] { return vars.get(var_alles).text(); };
  auto datei = [&] { return values::trim_view(vars.get(var_datei).text()); };
  const bool from_utf8 = s.list_from_utf8();
  auto plain = [&] {
    return listed_name_is_plain(datei()) &&
           !(from_utf8 && datei().find('?') != std::string_view::npos);
  };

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
  run(57, [&] { areas.append_blank(); });
  run(58, [&] { areas.replace("FIELD_NAME", Value::character("feld")); });
  run(59, [&] { areas.replace("FIELD_TYPE", Value::character("c")); });
  run(60, [&] { areas.replace("FIELD_LEN", Value::whole(12)); });
  run(61, [&] { areas.replace("FIELD_DEC", Value::whole(0)); });
  run(62, [&] { areas.append_blank(); });
  run(63, [&] { areas.replace("FIELD_NAME", Value::character("feld2")); });
  run(64, [&] { areas.replace("FIELD_TYPE", Value::character("c")); });
  run(65, [&] { areas.replace("FIELD_LEN", Value::whole(44)); });
  run(66, [&] { areas.replace("FIELD_DEC", Value::whole(0)); });
  run(67, [&] { areas.append_blank(); });
  run(68, [&] { areas.replace("FIELD_NAME", Value::character("feld3")); });
  run(69, [&] { areas.replace("FIELD_TYPE", Value::character("c")); });
  run(70, [&] { areas.replace("FIELD_LEN", Value::whole(44)); });
  run(71, [&] { areas.replace("FIELD_DEC", Value::whole(0)); });
  run(72, [&] { areas.append_blank(); });
  run(73, [&] { areas.replace("FIELD_NAME", Value::character("feld4")); });
  run(74, [&] { areas.replace("FIELD_TYPE", Value::character("c")); });
  run(75, [&] { areas.replace("FIELD_LEN", Value::whole(44)); });
  run(76, [&] { areas.replace("FIELD_DEC", Value::whole(0)); });
  run(77, [&] { areas.append_blank(); });
  run(78, [&] { areas.replace("FIELD_NAME", Value::character("feld5")); });
  run(79, [&] { areas.replace("FIELD_TYPE", Value::character("c")); });
  run(80, [&] { areas.replace("FIELD_LEN", Value::whole(44)); });
  run(81, [&] { areas.replace("FIELD_DEC", Value::whole(0)); });
  run(82, [&] { areas.append_blank(); });
  run(83, [&] { areas.replace("FIELD_NAME", Value::character("feld6")); });
  run(84, [&] { areas.replace("FIELD_TYPE", Value::character("c")); });
  run(85, [&] { areas.replace("FIELD_LEN", Value::whole(44)); });
  run(86, [&] { areas.replace("FIELD_DEC", Value::whole(0)); });
  run(87, [&] { areas.append_blank(); });
  run(88, [&] { areas.replace("FIELD_NAME", Value::character("feld7")); });
  run(89, [&] { areas.replace("FIELD_TYPE", Value::character("c")); });
  run(90, [&] { areas.replace("FIELD_LEN", Value::whole(44)); });
  run(91, [&] { areas.replace("FIELD_DEC", Value::whole(0)); });
  run(92, [&] { areas.append_blank(); });
  run(93, [&] { areas.replace("FIELD_NAME", Value::character("groesse")); });
  run(94, [&] { areas.replace("FIELD_TYPE", Value::character("c")); });
  run(95, [&] { areas.replace("FIELD_LEN", Value::whole(8)); });
  run(96, [&] { areas.replace("FIELD_DEC", Value::whole(0)); });
  run(97, [&] { areas.create_from("FILES2", "$$TEMP"); });
  run(98, [&] { areas.erase("$$TEMP.DBF"); });
  run(99, [&] { areas.open("FILES2.DBF"); });
  run(100, [&] { areas.delete_all(); });
  run(101, [&] { areas.pack(); });

  run(104, [&] { areas.select('A'); });
  run(105, [&] { areas.go_top(); });
  while (run.test(107, [&] { return !areas.eof(); })) {
    run(108, [&] { vars.assign(var_alles, values::read_name(&areas, vars, "FELD")); });
    run(109, [&] { vars.assign_text(var_datei, listed_name(alles())); });
    run(110, [&] { vars.assign_text(var_bez_1, description_block(alles(), 1)); });
    run(111, [&] { vars.assign_text(var_bez_2, description_block(alles(), 2)); });
    run(112, [&] { vars.assign_text(var_bez_3, description_block(alles(), 3)); });
    run(113, [&] { vars.assign_text(var_bez_4, description_block(alles(), 4)); });
    run(114, [&] { vars.assign_text(var_bez_5, description_block(alles(), 5)); });
    run(115, [&] { vars.assign_text(var_bez_6, description_block(alles(), 6)); });
    run(116, [&] {
      such = search_text(values::trim_view(pfad_text), datei());
      vars.assign_text(var_such, such);
    });
    run(117,
        [&] { vars.assign(var_file, listed_lookup.find(vars.get(var_such).text(), plain())); });
    run(118, [&] { found = listed_file_found(vars.get(var_file), datei(), plain()); });
    if (found) {
      run(119, [&] {
        const Value size = lookup.FILE_SIZE({});
        vars.assign_text(var_groe, size_text(static_cast<std::uint64_t>(size.number())));
      });
    } else {
      run(121, [&] { vars.assign_text(var_groe, "NotFound"); });
    }
    if (s.date_from_files()) s.file_dates().push_back(found ? lookup.match_date_word() : 0);
    run(129, [&] { areas.select('B'); });
    run(130, [&] { areas.append_blank(); });
    run(131, [&] { areas.replace("FELD", vars.get(var_datei)); });
    run(132, [&] { areas.replace("FELD2", vars.get(var_bez_1)); });
    run(133, [&] { areas.replace("FELD3", vars.get(var_bez_2)); });
    run(134, [&] { areas.replace("FELD4", vars.get(var_bez_3)); });
    run(135, [&] { areas.replace("FELD5", vars.get(var_bez_4)); });
    run(136, [&] { areas.replace("FELD6", vars.get(var_bez_5)); });
    run(137, [&] { areas.replace("FELD7", vars.get(var_bez_6)); });
    run(138, [&] { areas.replace("GROESSE", vars.get(var_groe)); });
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

  // Set up once, beside the commands: the variables resolved to slots and the fields of
  // FILES2.DBF (area B, where the loop reads) resolved to indexes, so that a listed record costs
  // no name look-up.
  const auto datum = vars.slot("DATUM");
  const auto monat = vars.slot("MONAT");
  const auto tag = vars.slot("TAG");
  const auto jahr = vars.slot("JAHR");
  const tables::Table* files2 = areas.table(2);
  auto field = [&](std::string_view name) { return files2 ? files2->field_index(name) : -1; };
  const int feld = field("FELD");
  const int feld2 = field("FELD2");
  const int feld3 = field("FELD3");
  const int feld4 = field("FELD4");
  const int feld5 = field("FELD5");
  const int feld6 = field("FELD6");
  const int feld7 = field("FELD7");
  const int groesse = field("GROESSE");
  auto text = [&](int index) { return areas.field_text(index); };
  auto blank = [&](int index) {
    return text(index).find_first_not_of(' ') == std::string_view::npos;
  };
  // With file dates: the current record's file date as the listing shows it, "" for the run's.
  std::string file_date_text;
  const auto record_file_date = [&]() -> std::string_view {
    if (!s.date_from_files() || files2 == nullptr) return {};
    const std::size_t at = files2->record_number() - 1;
    const std::vector<std::uint16_t>& dates = s.file_dates();
    if (at >= dates.size() || dates[at] == 0) return {};
    file_date_text = platform::listing_date_text(platform::date_of_dos_word(dates[at]));
    return file_date_text;
  };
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
  while (run.test(159, [&] { return !areas.eof(); })) {
    while (run.test(160, [&] { return !blank(feld2); })) {
      run(161, [&] { at_say(z, 0, text(feld)); });
      if (!blank(feld)) {  // line 162
        count_listed(s.counts(), text(feld), text(groesse));
        // MONAT, TAG and JAHR, or with file dates the found file's own "MM-DD-YY".
        const std::string_view file_date = record_file_date();
        const auto part = [&](values::Variables::Slot slot, std::size_t at) -> std::string_view {
          return file_date.empty() ? vars.get(slot).text() : file_date.substr(at, 2);
        };
        run(163, [&] { at_say(z, 13, text(groesse)); });
        run(164, [&] { at_say(z, 22, part(monat, 0)); });
        run(165, [&] { at_say(z, 24, "-"); });
        run(166, [&] { at_say(z, 25, part(tag, 3)); });
        run(167, [&] { at_say(z, 27, "-"); });
        run(168, [&] { at_say(z, 28, part(jahr, 6)); });
      }
      run(170, [&] { at_say(z, 31, text(feld2)); });
      if (!blank(feld3)) {  // line 171
        run(172, [&] { ++z; });
        run(173, [&] { at_say(z, 31, text(feld3)); });
        if (!blank(feld4)) {  // line 174
          run(175, [&] { ++z; });
          run(176, [&] { at_say(z, 31, text(feld4)); });
          if (!blank(feld5)) {  // line 177
            run(178, [&] { ++z; });
            run(179, [&] { at_say(z, 31, text(feld5)); });
            if (!blank(feld6)) {  // line 180
              run(181, [&] { ++z; });
              run(182, [&] { at_say(z, 31, text(feld6)); });
              if (!blank(feld7)) {  // line 183
                run(184, [&] { ++z; });
                run(185, [&] { at_say(z, 31, text(feld7)); });
              }
            }
          }
        }
      }
      run(191, [&] { ++z; });
      run(192, [&] { areas.skip(1); });
    }
    if (!areas.eof() && !blank(feld)) ++s.counts().left_out;  // a named line the loop skips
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
