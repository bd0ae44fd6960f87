// Our tables read back by an independent DBF reader (Debian's python3-dbfread), so the files
// are proven readable by others, not only by this code. A missing reader fails the test.
#include <cstdio>
#include <string>

#include "tables/table_fixture.h"

namespace quillet::tables::testing {
namespace {

constexpr const char* kScript = R"(import sys
import dbfread
for name in sys.argv[1:]:
    t = dbfread.DBF(name, encoding="cp437", load=True)
    print(name, t.header.dbversion, t.date, len(t.records), len(t.deleted))
    for f in t.fields:
        print(" ", f.name, f.type, f.length, f.decimal_count)
    for r in t.records:
        print(" ", list(r.values()))
)";

// Runs the reader over `names` in the test directory; its output and exit status.
std::string run_reader(const std::string& dir, const std::string& names, int* status) {
  const std::string script = dir + "/read.py";
  std::FILE* f = std::fopen(script.c_str(), "w");
  std::fputs(kScript, f);
  std::fclose(f);
  const std::string command = "cd '" + dir + "' && /usr/bin/python3 read.py " + names + " 2>&1";
  std::FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  *status = pclose(p);
  return out;
}

TEST_F(TablesTest, IndependentReaderSeesOurFieldsAndRecords) {
  make_structure({{"feld", "c", 12, 0}, {"groesse", "c", 8, 0}, {"anzahl", "n", 5, 0}});
  auto& wa = work_areas();
  wa.create_from("FILES2", "$$TEMP");  // $$TEMP.DBF stays, closed with its three records
  for (const char* name : {"TOOLS.ZIP", "GONE.ZIP", "\x84RGER.TXT"}) {
    wa.append_blank();
    wa.replace("FELD", Value::character(name));
    wa.replace("GROESSE", Value::character("   12345"));
    wa.replace("ANZAHL", Value::whole(-42));
  }
  wa.go_top();
  wa.skip(1);
  wa.delete_record();
  wa.close_area();

  int status = -1;
  const std::string out = run_reader(dir_, "'$$TEMP.DBF' FILES2.DBF", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "$$TEMP.DBF 3 2026-03-14 3 0\n"
            "  FIELD_NAME C 10 0\n"
            "  FIELD_TYPE C 1 0\n"
            "  FIELD_LEN N 3 0\n"
            "  FIELD_DEC N 3 0\n"
            "  ['feld', 'c', 12, 0]\n"
            "  ['groesse', 'c', 8, 0]\n"
            "  ['anzahl', 'n', 5, 0]\n"
            "FILES2.DBF 3 2026-03-14 2 1\n"
            "  FELD C 12 0\n"
            "  GROESSE C 8 0\n"
            "  ANZAHL N 5 0\n"
            "  ['TOOLS.ZIP', '   12345', -42]\n"
            "  ['\xC3\xA4RGER.TXT', '   12345', -42]\n");
}

}  // namespace
}  // namespace quillet::tables::testing
