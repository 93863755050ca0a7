// The name of a file the browser leaves in a hand-off folder: four fields
// separated by "&" (exactly three "&"), any of them may be empty. The host's
// save queue suggests the fourth field; the print helper prints on the
// second with the copies of the third.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tandel {

struct HandoffName {
  std::string tag;       // field 1: read by neither program
  std::string printer;   // field 2: a printer name, or a key of the printer table
  std::string copies;    // field 3: the copy count as written
  std::string fileName;  // field 4: the file's own name, extension included
};

// The four fields; nothing for a name with any other number of "&".
std::optional<HandoffName> parseHandoffName(std::string_view name);

}  // namespace tandel
