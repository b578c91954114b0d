// The legal documents the loopback server publishes ("terms", "privacy") in the four languages,
// in the shape the client draws: a lead, the date of the last change and sections of paragraphs,
// bullet points and closing paragraphs, with bold passages and links.
#pragma once

#include <boost/json.hpp>

#include <optional>
#include <string>

namespace zunt::testserver {

// None for an unknown kind; an unknown language gets the French text.
std::optional<boost::json::object> legalDocument(const std::string& kind, const std::string& language);

}  // namespace zunt::testserver
