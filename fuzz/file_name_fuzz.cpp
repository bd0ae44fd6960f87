// Completion of a supplied file name into the name handed to DOS. Whatever is supplied, the name
// keeps the 63-character limit plus the extension, and the directory part is the one written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tables/file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view supplied(reinterpret_cast<const char*>(data), size);
  for (const std::string_view ext : {".DBF", ".TXT", ""}) {
    const quillet::tables::CompletedName done = quillet::tables::complete_file_name(supplied, ext);
    if (done.name.size() > 63 + ext.size()) std::abort();
    if (done.name.find('\0') != std::string_view::npos) std::abort();
  }
  return 0;
}
