// The hand-off name of a print job: "x&PRINTER&COPIES&name.pdf".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandel::helper {

// A print folder entry is a job when it is no directory and ends in ".pdf"
// exactly (lower case).
bool isJobName(std::string_view name, bool isDir);
// The name cut at every "&".
std::vector<std::string> splitFields(std::string_view name);
// An optional sign and decimal digits, greater than 0 and within a signed
// 32-bit integer; anything else gives 1.
int parseCopies(std::string_view field);

}  // namespace tandel::helper
