// JSON for people to read: members in their order, two spaces per level.
#pragma once

#include <boost/json/value.hpp>

#include <string>

namespace zunt::state {

std::string prettyJson(const boost::json::value& value);

}  // namespace zunt::state
