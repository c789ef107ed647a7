#pragma once

#include <boost/json/value.hpp>
#include <string>
#include <vector>

#include "markdown_parser/Node.hpp"

namespace nerix::markdown {

// JSON form of parsed nodes: one object per node with the node model's field names; fields that
// do not apply to a node's type (or are absent) are left out.
boost::json::value nodeToJson(const Node& node);
boost::json::array nodesToJsonArray(const std::vector<Node>& nodes);
// One JSON document: the array of nodes.
std::string nodesToJson(const std::vector<Node>& nodes);

}  // namespace nerix::markdown
