// The request base name: sessionId "_" appKey "_" request. It names every
// file of one request in req/ and csv/, and must never lead out of them.
#pragma once

#include <string>

namespace tandel {

// Whether a session id, app key or request can be one field of the base
// name (no "/" or NUL, not "." or "..").
bool isSafeNameField(const std::string& field);

std::string requestBaseName(const std::string& sessionId, const std::string& appKey,
                            const std::string& request);

}  // namespace tandel
