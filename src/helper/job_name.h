// Which print folder entries are jobs, and the copy count a job's name
// carries ("x&PRINTER&COPIES&name.pdf", common/handoff_name.h).
#pragma once

#include <string_view>

namespace tandel::helper {

// A print folder entry is a job when it is no directory and ends in ".pdf"
// exactly (lower case).
bool isJobName(std::string_view name, bool isDir);
// An optional sign and decimal digits, greater than 0 and within a signed
// 32-bit integer; anything else gives 1.
int parseCopies(std::string_view field);

}  // namespace tandel::helper
